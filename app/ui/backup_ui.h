#pragma once
// The flows that bring accounts in from outside or take them out: importing Google Authenticator's export,
// merging what was read into the vault and telling the user what came of it.

#include "core/account.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Vault;

// Merges, saves (also when nothing was added) and reports "Imported {added}, skipped {skipped} already in
// your list." / "Imported {added}." if `screen` is still open.
QCoro::Task<> _mergeAndReport(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault,
                              QList<AccountPtr> accounts);

// Google Authenticator's export link: read it, ask ("Import {count} from Google Authenticator?" with one line
// per account), then _mergeAndReport. A link that can't be read is reported as a snack message.
QCoro::Task<> importGoogleFlow(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault, QString text);

// Asks "Import …?" over a scrolling list of `lines` and an optional `note` below it, with "Cancel" and
// "Import". True only for "Import". The dialog's parts are named `name` + "Dialog", "Lines", "Note".
QCoro::Task<bool> _confirmImport(QWidget* overlayHost, QString name, QString title, QStringList lines,
                                 QString note);

// One line of that confirmation: "• Shop (alice)", "• Shop" or "• alice".
QString googleImportLine(const Account& account);

// The snack message of these flows (hides the current one first).
void _say(QWidget* overlayHost, const QString& text);

// ---- Backups and the plain export ------------------------------------------------------------------------

class FileDialogs;

// The local date, YYYY-MM-DD, for proposed file names.
QString _today();

// Shows the modal busy overlay with `label` (no cancel; neither Escape nor a click beside it closes it)
// while `work` runs, then closes it, whether the work succeeded or failed, and passes the result or the
// error on unchanged. The window keeps painting meanwhile: the slow part of the work runs on a worker.
QWidget* _showBusy(QWidget* overlayHost, const QString& label);
void _closeBusy(QPointer<QWidget> busy);
template <typename T> QCoro::Task<T> _busy(QWidget* overlayHost, QString label, QCoro::Task<T> work) {
    const QPointer<QWidget> busy(_showBusy(overlayHost, label));
    std::optional<T> result;
    std::exception_ptr error;
    try {
        result = co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    _closeBusy(busy);
    if (error)
        std::rethrow_exception(error);
    T value = std::move(*result);
    co_return value;
}

// Asks for a backup passphrase: a new one (typed twice, at least 8 characters) or the one of a backup.
// Only "OK" submits; Cancel, Escape and a click beside it give none.
QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew);
// The same dialog under another title, for unlocking other apps' exports.
QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew, QString title);

// Offers `bytes` under the proposed `name` in the save-file dialog and writes them where the user chose,
// replacing a file there only once the new one is complete. False when the user cancelled. A file that
// can't be written throws a UserFacingError, with the old file (if any) left as it was.
QCoro::Task<bool> _deliver(QWidget* overlayHost, std::shared_ptr<FileDialogs> files, QString name,
                           QByteArray bytes, bool ownerOnly = false);

// The settings screen's three backup tasks. `screen` is the screen they were started from: when it is gone
// after a wait, the flow ends quietly.
QCoro::Task<> exportBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault);
QCoro::Task<> importBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault);
QCoro::Task<> exportPlainFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                              std::shared_ptr<FileDialogs> files, Vault& vault);

// Lets the user pick a backup file and unlock it; the file is read once, and a wrong passphrase asks again
// as often as the user likes. The accounts, or none when the user gave up or the file was refused (the
// reason is shown).
// The unlocking part of pickAndOpenBackup, for a backup's text already read.
QCoro::Task<std::optional<QList<AccountPtr>>> openBackupText(QPointer<QWidget> screen, QWidget* overlayHost,
                                                             QString text);

QCoro::Task<std::optional<QList<AccountPtr>>>
pickAndOpenBackup(QPointer<QWidget> screen, QWidget* overlayHost, std::shared_ptr<FileDialogs> files);
