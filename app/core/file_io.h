#pragma once
// Crash-safe file replacement, reading files from outside with a size bound, and the errors of file access.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace zendari {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Who may read a file the program writes.
enum class FileAccess {
    usual,    // as the system's defaults have it
    ownerOnly // its owner alone, from the moment it exists: for files that hold secrets in the clear
};

// Writes `bytes` to `path + ".tmp"`, flushes it to the disk, renames it over `path` and (on POSIX) flushes
// the directory, so that `path` holds either its old contents or the new ones, whatever happens. Creates
// the directory with any missing parents. A failure removes what it wrote of the temporary file and
// throws FileError; `path` is then as it was.
void replaceFileDurably(const QString& path, QByteArrayView bytes, FileAccess access = FileAccess::usual);

// The most the program reads of any file that comes from outside: pictures, backups, the vault file and
// imports. A backup of 10,000 accounts is about 4 MB and a 48-megapixel JPEG photo about 20 MB, so 64 MiB
// leaves room for any real file, while a wrong pick (a disk image, /dev/zero) is turned away at once
// instead of filling the memory.
inline constexpr qint64 kMaxInputFileBytes = 64 * 1024 * 1024;

// A file turned away for its size or its kind. Readers answer it with their own "not a ..." message.
class FileRefused : public FileError {
public:
    using FileError::FileError;
};

// The whole of a regular file of at most `maxBytes`. Anything larger, and anything that isn't a regular
// file (a folder, a device, a fifo), throws FileRefused without being read; a file that grows past the
// bound while it is read is refused too. Other failures to read throw FileError.
QByteArray readFileBounded(const QString& path, qint64 maxBytes = kMaxInputFileBytes);

// All of standard input, for the command line's "-" in place of a file, with the same kind of bound: more
// than `maxBytes` throws FileRefused as soon as the bound is passed, without reading on (standard input may
// be endless, as /dev/zero is). A failure to read throws FileError. Read as bytes on every platform.
QByteArray readStandardInputBounded(qint64 maxBytes = kMaxInputFileBytes);

// The whole file, with the same bound: no file the program reads is ever larger. Throws FileError (and
// FileRefused). Readers of pictures and backups have their own helpers that answer with their message.
QByteArray readWholeFile(const QString& path);

} // namespace zendari
