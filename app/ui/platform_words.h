#pragma once
// The words for the operating system in the few sentences that name it, chosen here once: the Windows
// build names Windows and Windows Hello, the Linux build names what Linux uses instead.

#include <QString>

namespace zendari {

inline QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

// Why "Unlock" can't ask for verification on this computer.
inline QString noVerificationReason() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows Hello isn't set up");
#else
    return QStringLiteral("no polkit authentication agent is running");
#endif
}

// The settings screen's app-lock row.
inline QString lockSubtitle() {
#ifdef Q_OS_WIN
    return QStringLiteral("Ask for Windows Hello when the app opens");
#else
    return QStringLiteral("Ask for your system password when the app opens");
#endif
}

// Turning the lock on where the system can't confirm who the user is.
inline QString lockUnavailableMessage() {
#ifdef Q_OS_WIN
    return QStringLiteral(
        "This device has no Windows Hello set up, so the app can't be locked. Set one up in "
        "your system settings first.");
#else
    return QStringLiteral("This computer can't ask for your system password, so the app can't be locked. "
                          "Make sure your desktop's authentication agent (polkit) is running first.");
#endif
}

// What to do when the system's secure storage, which holds the key to the accounts, can't be reached.
inline QString secureStorageAdvice() {
#ifdef Q_OS_WIN
    return QStringLiteral("Make sure Windows Credential Manager is running, then try again.");
#else
    return QStringLiteral("Make sure your keyring is running and unlocked, then try again.");
#endif
}

} // namespace zendari
