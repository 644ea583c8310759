/*
 * Brings in accounts from a file the user picks. importFromAppFlow reads the bytes once, and
 * readExport tries them, asking for a password until they open, the user gives up or the file is
 * refused. Accounts in another format are then confirmed and merged; the app's own backup format
 * leaves that path for openBackupText and is merged without the confirmation here. The screen or
 * the host can go away during a wait, so both are checked after it before anything is shown or
 * merged.
 */
#include "ui/import_ui.h"

#include "core/backup.h"
#include "core/file_io.h"
#include "core/importers/import.h"
#include "ui/backup_ui.h"
#include "ui/busy.h"
#include "ui/file_dialogs.h"
#include "ui/import_flows.h"
#include "ui/passphrase_dialog.h"

#include <QWidget>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

QString confirmationTitle(const ImportResult& result) {
    if (result.format == ImportFormat::setupLinks)
        return u"Import %1 from that list of setup links?"_s.arg(result.accounts.size());
    // The count goes in first: digits hold no place marker that the second arg could fill by
    // mistake.
    return u"Import %1 from %2?"_s.arg(result.accounts.size()).arg(importFormatName(result.format));
}

QString skippedNote(int skipped) {
    // An empty note makes confirmImport leave the note label out.
    if (skipped == 0)
        return {};
    return skipped == 1 ? u"1 entry was left out: Zendari Auth can't make its codes (a Steam code, say, or a "
                          u"setup key that doesn't read)."_s
                        : u"%1 entries were left out: Zendari Auth can't make their codes (Steam codes, say, "
                          u"or setup keys that don't read)."_s.arg(skipped);
}

// Reads the export, asking for its password while it is encrypted and the password given doesn't open it.
// Nothing when the user gave up, the file was refused (the reason is shown) or the screen went away.
QCoro::Task<std::optional<ImportResult>> readExport(QPointer<QWidget> screen, QWidget* overlayHost,
                                                    QByteArray bytes) {
    const QPointer<QWidget> host(overlayHost);
    std::optional<QString> password;
    // Set when an attempt reports that a password is needed, and kept for the title of later
    // prompts: after a wrong password the next round asks under the same title.
    std::optional<ImportFormat> encrypted;
    for (;;) {
        QString refusal;
        try {
            QCoro::Task<ImportResult> reading = importAccounts(bytes, password);
            const QString label = password ? u"Unlocking…"_s : u"Reading the file…"_s;
            ImportResult result = co_await _busy(host.data(), label, std::move(reading));
            if (!screen || !host)
                co_return std::nullopt;
            co_return result;
        } catch (const ImportPasswordNeeded& e) {
            encrypted = e.format();
        } catch (const ImportWrongPassword& e) {
            refusal = e.message();
        } catch (const UserFacingError& e) {
            if (screen && host)
                _say(host, e.message());
            co_return std::nullopt;
        }
        // The prompt waits until here because co_await is not allowed inside a catch handler; the
        // two password handlers above only note what happened. Without a known format there is no
        // title to ask with, so the loop ends.
        if (!screen || !host || !encrypted)
            co_return std::nullopt;
        if (!refusal.isEmpty())
            _say(host, refusal);
        const QString title = u"%1 password"_s.arg(importFormatName(*encrypted));
        password = co_await _askPassphrase(host.data(), false, title);
        if (!screen || !host || !password)
            co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<> importFromAppFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                std::shared_ptr<FileDialogs> files, Vault& vault) {
    const QPointer<QWidget> host(overlayHost);
    const QString dialogTitle = u"Move from another app"_s;
    // The coroutine's own shared_ptr keeps the file dialogs alive while this waits.
    const std::optional<QString> path = co_await files->openFile(overlayHost, dialogTitle, QString());
    if (!screen || !host || !path)
        co_return;
    QByteArray bytes;
    try {
        bytes = readImportFile(*path); // read once for every password attempt
    } catch (const FileError&) {
        _say(host, u"That file couldn't be read."_s);
        co_return;
    }

    const std::optional<ImportResult> result = co_await readExport(screen, host.data(), bytes);
    // Nothing to say here: readExport has already shown the reason for a refusal.
    if (!result || !screen || !host)
        co_return;

    QList<AccountPtr> accounts = result->accounts;
    if (result->format == ImportFormat::zendariBackup) {
        // Our own backup: unlocked and reported exactly as the backup import does it.
        const std::optional<QString> text = backupTextFromBytes(bytes);
        if (!text) {
            _say(host, u"That file isn't a Zendari Auth backup."_s);
            co_return;
        }
        const std::optional<QList<AccountPtr>> backup = co_await openBackupText(screen, host.data(), *text);
        if (!backup || !screen || !host)
            co_return;
        co_await _mergeAndReport(screen, host.data(), vault, *backup);
        co_return;
    }

    // With nothing to merge there is no question to ask; skipped tells an empty file (0) from one
    // whose entries were all left out.
    if (accounts.isEmpty()) {
        _say(host, result->skipped == 0 ? u"There are no accounts in that file."_s
                                        : u"None of the accounts in that file can be used here."_s);
        co_return;
    }
    QStringList lines;
    for (const AccountPtr& a : accounts)
        lines << googleImportLine(*a);
    const QString title = confirmationTitle(*result);
    const QString note = skippedNote(result->skipped);
    const bool confirmed = co_await confirmImport(host.data(), u"appImport"_s, title, lines, note);
    if (!confirmed || !screen || !host)
        co_return;
    co_await _mergeAndReport(screen, host.data(), vault, accounts);
}

} // namespace zendari
