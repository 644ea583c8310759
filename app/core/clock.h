#pragma once
// "Now", behind an interface so that tests can move time instead of waiting for it.

#include "timestamp.h"

namespace zendari {

class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
};

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return nowUtc(); }
};

} // namespace zendari
