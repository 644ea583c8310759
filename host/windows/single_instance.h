#pragma once
// One running copy of the program per user: two processes on one accounts file would each overwrite the
// other's saves. The first start holds a named mutex for its whole life; a later start finds the first's
// window, asks it to come forward and ends.

#include <windows.h>

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first of its user; it then holds the claim until it ends. When the
    // claim can't be made at all the program runs unguarded rather than not at all, so that is true too.
    bool claim();

private:
    HANDLE _mutex = nullptr;
};

// The message a later start posts to the running copy's window to bring it forward.
UINT activationMessage();

// Asks the running copy's window to come forward, waiting a while for it to appear when that copy is still
// starting. False when no window of the program answered.
bool activateRunningCopy();
