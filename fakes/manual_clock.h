#pragma once
// A clock that stands still until the test moves it.

#include "core/clock.h"

namespace zendari {

class ManualClock : public Clock {
public:
    Timestamp now() const override { return current; }
    Timestamp current = fromUnixSeconds(1700000000);
};

} // namespace zendari
