#pragma once
// Crash-safe file replacement and the errors of file access.

#include <QByteArray>
#include <QString>
#include <stdexcept>

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` to `path + ".tmp"`, flushes it to the disk, renames it over `path` and (on POSIX) flushes
// the directory, so that `path` holds either its old contents or the new ones, whatever happens. Creates
// the directory with any missing parents. Throws FileError.
void replaceFileDurably(const QString& path, QByteArrayView bytes);

// The whole file. Throws FileError.
QByteArray readWholeFile(const QString& path);
