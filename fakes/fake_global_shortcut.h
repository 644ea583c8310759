#pragma once
// A global shortcut the test presses, and whose keys it can say another program holds.

#include "ui/global_shortcut.h"

#include <QList>

namespace zendari {

class FakeGlobalShortcut : public GlobalShortcut {
public:
    Status set(const QKeySequence& keys) override {
        sets << keys;
        held = keys;
        if (keys.isEmpty())
            _status = Status::off;
        else if (!acceptable(keys[0]))
            _status = Status::invalid;
        else
            _status = takenByOthers.contains(keys) ? Status::taken : Status::active;
        return _status;
    }
    Status status() const override { return _status; }
    void press() {
        if (_status == Status::active)
            Q_EMIT activated();
    }

    QList<QKeySequence> sets;
    QList<QKeySequence> takenByOthers;
    QKeySequence held;

private:
    Status _status = Status::off;
};

} // namespace zendari
