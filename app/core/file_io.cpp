#include "file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& why) {
    throw FileError(QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), why).toStdString());
}

void syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
    const int rc = _commit(file.handle());
#else
    const int rc = ::fsync(file.handle());
#endif
    if (rc != 0)
        fail(QStringLiteral("Could not flush"), file.fileName(),
             QString::fromLocal8Bit(std::strerror(errno)));
}

void syncDirectory([[maybe_unused]] const QString& dir) {
#ifndef Q_OS_WIN
    // The rename itself is only durable once the directory entry is.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

} // namespace

void replaceFileDurably(const QString& path, QByteArrayView bytes) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("Could not create the folder"), dir,
             QStringLiteral("permission denied or not a folder"));

    const QString tmpPath = path + QStringLiteral(".tmp");
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("Could not write"), tmpPath, tmp.errorString());
    if (tmp.write(bytes.data(), bytes.size()) != bytes.size() || !tmp.flush())
        fail(QStringLiteral("Could not write"), tmpPath, tmp.errorString());
    syncToDisk(tmp);
    tmp.close();

    std::error_code ec;
    // Replaces an existing file atomically (rename(2); MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
    std::filesystem::rename(std::filesystem::path(tmpPath.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec)
        fail(QStringLiteral("Could not replace"), path, QString::fromLocal8Bit(ec.message()));
    syncDirectory(dir);
}

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read"), path, f.errorString());
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        fail(QStringLiteral("Could not read"), path, f.errorString());
    return data;
}
