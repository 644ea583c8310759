#pragma once
// What every fuzz target shares: one Qt application object for the process, Qt's own messages kept
// quiet, and a way to stop on a broken promise that a sanitizer would not see.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void startQt() {
    static int argc = 1;
    static char name[] = "zendari-fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives as long as the process
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// A property the code under test promises does not hold: report it as a crash, so libFuzzer keeps the
// input. The text names the property, never the data.
[[noreturn]] inline void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// A template for a scratch folder; in shared memory when there is some, since targets write a file for
// every input.
inline QString scratchTemplate() {
    return QDir(QStringLiteral("/dev/shm")).exists()
               ? QStringLiteral("/dev/shm/zendari-fuzz-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/zendari-fuzz-XXXXXX");
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
