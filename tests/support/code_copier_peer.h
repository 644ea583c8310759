#pragma once
// The tests' door into the clipboard clearing's private steps, under their names without the underscore.

#include "ui/clipboard.h"

namespace zendari {

class CodeCopierTestPeer {
public:
    explicit CodeCopierTestPeer(CodeCopier* copier) : _copier(*copier) {}

    // Runs the pending clearing now, as if its time had come: tests don't wait 30 seconds.
    QCoro::Task<> fireNow() { return _copier._fireNow(); }

private:
    CodeCopier& _copier;
};

} // namespace zendari
