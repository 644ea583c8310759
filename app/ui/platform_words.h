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
