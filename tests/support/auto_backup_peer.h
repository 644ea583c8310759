#pragma once
// The tests' door into the automatic backups' waiting: tests don't wait ten seconds.

#include "core/auto_backup.h"
#include "core/wait.h"

#include <QTimer>

namespace zendari {

class AutoBackupTestPeer {
public:
    explicit AutoBackupTestPeer(AutoBackup* backups) : _b(*backups) {}

    // A change is waiting for its delay.
    bool waiting() const { return _b._delay->isActive(); }
    // Runs the write the delay would start, now, as if its time had come. False when nothing waited.
    bool fireDelay() {
        if (!_b._delay->isActive())
            return false;
        _b._delay->stop();
        return waitForTask(_b._write());
    }

private:
    AutoBackup& _b;
};

} // namespace zendari
