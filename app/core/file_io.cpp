#include "file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zendari {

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

void replaceFileDurably(const QString& path, QByteArrayView bytes, FileAccess access) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("Could not create the folder"), dir,
             QStringLiteral("permission denied or not a folder"));

    const QString tmpPath = path + QStringLiteral(".tmp");
    QFile tmp(tmpPath);
    bool opened = false;
    if (access == FileAccess::ownerOnly) {
        // Made anew with the owner's permissions alone: a stale file's permissions would stay.
        QFile::remove(tmpPath);
        opened = tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        opened = tmp.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // A file that is replaced keeps its permissions.
        if (opened && QFileInfo::exists(path))
            tmp.setPermissions(QFile::permissions(path));
    }
    if (!opened)
        fail(QStringLiteral("Could not write"), tmpPath, tmp.errorString());
    try {
        if (tmp.write(bytes.data(), bytes.size()) != bytes.size() || !tmp.flush())
            fail(QStringLiteral("Could not write"), tmpPath, tmp.errorString());
        syncToDisk(tmp);
        tmp.close();

        std::error_code ec;
        // Replaces an existing file atomically (rename(2); MoveFileEx with MOVEFILE_REPLACE_EXISTING on
        // Windows).
        std::filesystem::rename(std::filesystem::path(tmpPath.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), ec);
        if (ec)
            fail(QStringLiteral("Could not replace"), path, QString::fromLocal8Bit(ec.message()));
    } catch (const FileError&) {
        // By name: QFile::remove leaves a file whose closing failed (the rest of a write that can't go on).
        tmp.close();
        QFile::remove(tmpPath);
        throw;
    }
    syncDirectory(dir);
}

namespace {

[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw FileRefused(
        QStringLiteral("Refused %1: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
}

const QString kNotRegular = QStringLiteral("not a regular file");
const QString kTooLarge = QStringLiteral("larger than the program reads");

} // namespace

QByteArray readFileBounded(const QString& path, qint64 maxBytes) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        refuse(path, kNotRegular);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read"), path, f.errorString());
    if (f.isSequential())
        refuse(path, kNotRegular);
    if (f.size() > maxBytes)
        refuse(path, kTooLarge);
    QByteArray data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError)
        fail(QStringLiteral("Could not read"), path, f.errorString());
    if (data.size() > maxBytes)
        refuse(path, kTooLarge);
    return data;
#else
    // Opened without waiting, so that a fifo with no writer can't hold us; its kind is then checked on the
    // open descriptor, so nothing can be swapped in between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        fail(QStringLiteral("Could not read"), path, QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(QStringLiteral("Could not read"), path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        refuse(path, kNotRegular);
    if (st.st_size > maxBytes)
        refuse(path, kTooLarge);

    // One byte more than allowed is asked for, to notice a file that grew since fstat.
    QByteArray data(qsizetype(std::min<qint64>(st.st_size, maxBytes) + 1), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes)
                refuse(path, kTooLarge);
            data.resize(std::min<qsizetype>(data.size() * 2, qsizetype(maxBytes) + 1));
        }
        const ssize_t n = ::read(fd, data.data() + got, std::size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Could not read"), path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        refuse(path, kTooLarge);
    data.resize(got);
    return data;
#endif
}

QByteArray readStandardInputBounded(qint64 maxBytes) {
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY); // a picture's bytes, not text with its line ends translated
#endif
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        data.append(buffer, qsizetype(n));
        if (data.size() > maxBytes)
            throw FileRefused(QStringLiteral("Refused standard input: %1").arg(kTooLarge).toStdString());
        if (n < sizeof buffer) {
            if (std::ferror(stdin))
                fail(QStringLiteral("Could not read"), QStringLiteral("standard input"),
                     QString::fromLocal8Bit(std::strerror(errno)));
            return data;
        }
    }
}

QByteArray readWholeFile(const QString& path) {
    return readFileBounded(path);
}

} // namespace zendari
