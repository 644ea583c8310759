#pragma once
// The words for the operating system in the few sentences that name it, chosen here once: the Windows
// build names Windows, the Linux build names Linux.

#include <QString>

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
