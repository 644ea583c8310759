#pragma once
// The tests' door into the Gate's private steps, under their names without the underscore.

#include "fakes/manual_clock.h"
#include "ui/gate.h"

#include <chrono>

namespace zendari {

class GateTestPeer {
public:
    explicit GateTestPeer(Gate* gate) : _gate(*gate) {}

    // What the platform's lifecycle signal delivers.
    void onLifecycle(zengine::Lifecycle state) { _gate._onLifecycle(state); }

    // The window away for `time` by `clock`, then back, as the platform's lifecycle tells it.
    void awayFor(ManualClock& clock, std::chrono::microseconds time) {
        onLifecycle(zengine::Lifecycle::hidden);
        clock.current += time;
        onLifecycle(zengine::Lifecycle::resumed);
    }

private:
    Gate& _gate;
};

} // namespace zendari
