#pragma once
// The passphrase-protected backup file: every account, sealed with AES-256-GCM under a key derived with
// PBKDF2-HMAC-SHA256, in a small pretty-printed JSON envelope.

#include "account.h"
#include "format_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>

namespace zendari {

// The one error of reading a backup; its message is written for the user.
class BackupException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A backup file's bytes as text: strict UTF-8 with any byte-order mark kept, so that the reader refuses it
// as the format demands; none when the bytes are not UTF-8 text (malformed, or holding a NUL, as UTF-16
// does).
std::optional<QString> backupTextFromBytes(QByteArrayView bytes);

// The file text for the accounts. Every export has its own salt and nonce.
QCoro::Task<QString> exportBackup(QList<AccountPtr> accounts, QString passphrase);

// The clear text a backup seals: {"accounts":[...]}, every account in list order.
std::string backupClearText(const QList<AccountPtr>& accounts);
// The file text of a backup sealed under a key already derived from its passphrase with `salt` and
// kBackupIterations, with a fresh nonce. `clear` is encrypted in place, so no clear copy stays behind.
QByteArray sealBackup(QByteArrayView key, QByteArrayView salt, std::string& clear);

// The accounts of a backup file, in file order, as new records (ids, dates and orders kept).
// Throws BackupException with one of four messages.
QCoro::Task<QList<AccountPtr>> importBackup(QString text, QString passphrase);

// The text of a backup file (UTF-8), read with the size bound of file_io. A file that is too large or not a
// regular file throws BackupException "That file isn't a Zendari Auth backup."; other read errors throw
// FileError.
QString readBackupFile(const QString& path);
// The same from standard input (the command line's "-"), with the same bound and message.
QString readBackupStdin();

// PBKDF2-HMAC-SHA256 to 32 bytes, on a worker thread so that the UI thread keeps running.
QCoro::Task<QByteArray> _deriveKey(QString passphrase, QByteArray salt, int iterations);

struct MergeResult {
    int added = 0;
    int skipped = 0;
};

// Appends the incoming accounts that `existing` does not hold yet (by id or by secret, exactly),
// checking each against what came before it in this merge too.
MergeResult mergeAccounts(QList<AccountPtr>& existing, const QList<AccountPtr>& incoming);

// The iteration counts a backup may ask for. A larger count is refused before any work, so that a
// hostile file can't keep the program busy for hours.
constexpr int kBackupIterations = 600000;
constexpr int kMaxBackupIterations = 10000000;

} // namespace zendari
