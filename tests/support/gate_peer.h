#pragma once
// The tests' door into the Gate's private steps, under their names without the underscore.

#include "ui/gate.h"

namespace zendari {

class GateTestPeer {
public:
    explicit GateTestPeer(Gate* gate) : _gate(*gate) {}

    // What the platform's lifecycle signal delivers.
    void onLifecycle(zengine::Lifecycle state) { _gate._onLifecycle(state); }

private:
    Gate& _gate;
};

} // namespace zendari
