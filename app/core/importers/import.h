#pragma once
// Bringing accounts across from other authenticator apps: Aegis, 2FAS and andOTP exports and text files of
// setup links, recognised from their content. Every entry passes the checks a pasted setup link gets and
// becomes a new account with a fresh id.

#include "core/account.h"
#include "core/format_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace zendari {

enum class ImportFormat {
    aegis,
    twoFas,
    andOtp,
    setupLinks,
    zendariBackup, // our own backup: recognised here, read by the backup import
};

// The app's name as users know it ("Aegis", "2FAS", "andOTP"), or a plain description for the others.
QString importFormatName(ImportFormat format);

struct ImportResult {
    ImportFormat format = ImportFormat::setupLinks;
    QList<AccountPtr> accounts; // new records in file order; empty for our own backup
    int skipped = 0;            // entries that can't be used here (Steam codes, unusable secrets, ...)
};

// The file is encrypted and no password was given: ask for one and try again.
class ImportPasswordNeeded : public UserFacingError {
public:
    explicit ImportPasswordNeeded(ImportFormat format);
    ImportFormat format() const noexcept { return _format; }

private:
    ImportFormat _format;
};

// The password doesn't open the file, the file was changed, or its parameters are refused. Carries the
// backup import's wrong-passphrase message, so the flows ask again the same way.
class ImportWrongPassword : public UserFacingError {
public:
    ImportWrongPassword();
};

// Exports are small; anything larger than this is refused before it is read.
inline constexpr qint64 kMaxImportBytes = 64 * 1024 * 1024;

// The bytes of a file to import, read only when it is no larger than kMaxImportBytes. Throws
// UserFacingError for a larger file, FileError when it can't be read.
QByteArray readImportFile(const QString& path);
// The same from standard input (the command line's "-"), with the same bound and message.
QByteArray readImportStdin();

// Reads an export. `password` is used only when the file is encrypted. Throws ImportPasswordNeeded,
// ImportWrongPassword, or UserFacingError for a file it can't read. Slow for encrypted files (scrypt or
// PBKDF2): the async form below runs it off the UI thread.
ImportResult readImport(QByteArrayView bytes, const std::optional<QString>& password);

// readImport on a worker thread.
QCoro::Task<ImportResult> importAccounts(QByteArray bytes, std::optional<QString> password);

} // namespace zendari
