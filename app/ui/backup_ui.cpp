#include "ui/backup_ui.h"

#include "core/auto_backup.h"
#include "core/backup.h"
#include "core/backup_status.h"
#include "core/file_io.h"
#include "core/format_error.h"
#include "core/otpauth_uri.h"
#include "core/vault.h"
#include "ui/busy.h"
#include "ui/file_delivery.h"
#include "ui/file_dialogs.h"
#include "ui/icons.h"
#include "ui/import_flows.h"
#include "ui/overlay.h"
#include "ui/passphrase_dialog.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

const QString kNotABackupFile = u"That file isn't a Zendari Auth backup."_s;

// The file's text, read once for every passphrase attempt; none when it can't be a backup (too large, not
// a regular file, not UTF-8 text) or can't be read at all.
std::optional<QString> readBackupText(const QString& path) {
    try {
        return readBackupFile(path);
    } catch (const BackupException&) {
    } catch (const FileError&) {
    }
    return std::nullopt;
}

// A backup of the accounts as they were after `changesHeld` changes is on the disk: the reminder goes.
QCoro::Task<> noteSaved(Vault& vault, qint64 changesHeld) {
    noteBackedUp(vault.settings, changesHeld, nowUtc());
    co_await vault.saveChange(); // a failure is the vault's own notice
}

} // namespace

QCoro::Task<> exportBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault) {
    const QPointer<QWidget> host(overlayHost);
    if (vault.accounts.isEmpty()) {
        _say(overlayHost, u"There are no accounts to back up yet."_s);
        co_return;
    }
    const std::optional<QString> passphrase = co_await _askPassphrase(overlayHost, true);
    if (!screen || !host || !passphrase)
        co_return;
    // The busy overlay keeps the list from changing while the key is derived.
    const qint64 held = BackupStatus::read(vault.settings).changes;
    QCoro::Task<QString> sealing = exportBackup(vault.accounts, *passphrase);
    const QString text = co_await _busy(host.data(), u"Encrypting backup…"_s, std::move(sealing));
    if (!screen || !host)
        co_return;
    const QString name = u"Zendari Auth backup "_s + _today() + u".zendariauth"_s;
    const bool saved = co_await _deliver(host.data(), files, name, text.toUtf8());
    if (saved)
        co_await noteSaved(vault, held);
    if (!screen || !host || !saved)
        co_return;
    _say(host, u"Backup of %1 accounts saved."_s.arg(vault.accounts.size()));
}

QCoro::Task<std::optional<QList<AccountPtr>>>
pickAndOpenBackup(QPointer<QWidget> screen, QWidget* overlayHost, std::shared_ptr<FileDialogs> files) {
    const QPointer<QWidget> host(overlayHost);
    const std::optional<QString> path = co_await files->openFile(overlayHost, u"Open backup"_s, QString());
    if (!screen || !host || !path)
        co_return std::nullopt;
    const std::optional<QString> text = readBackupText(*path); // read once for every attempt
    if (!text) {
        _say(host, kNotABackupFile);
        co_return std::nullopt;
    }
    std::optional<QList<AccountPtr>> accounts = co_await openBackupText(screen, host.data(), *text);
    co_return accounts;
}

QCoro::Task<std::optional<QList<AccountPtr>>> openBackupText(QPointer<QWidget> screen, QWidget* overlayHost,
                                                             QString text) {
    const QPointer<QWidget> host(overlayHost);
    for (;;) {
        const std::optional<QString> passphrase = co_await _askPassphrase(host, false);
        if (!screen || !host || !passphrase)
            co_return std::nullopt;
        QString refusal;
        try {
            QCoro::Task<QList<AccountPtr>> unlocking = importBackup(text, *passphrase);
            QList<AccountPtr> accounts =
                co_await _busy(host.data(), u"Unlocking backup…"_s, std::move(unlocking));
            if (!screen)
                co_return std::nullopt;
            co_return accounts;
        } catch (const BackupException& e) {
            refusal = e.message();
        }
        if (!screen || !host)
            co_return std::nullopt;
        _say(host, refusal);
        if (!refusal.startsWith(u"Wrong passphrase"_s))
            co_return std::nullopt;
    }
}

QCoro::Task<> importBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault) {
    const QPointer<QWidget> host(overlayHost);
    const std::optional<QList<AccountPtr>> accounts = co_await pickAndOpenBackup(screen, overlayHost, files);
    if (!accounts || !screen || !host)
        co_return;
    co_await _mergeAndReport(screen, host.data(), vault, *accounts);
}

QCoro::Task<> exportPlainFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                              std::shared_ptr<FileDialogs> files, Vault& vault) {
    const QPointer<QWidget> host(overlayHost);
    if (vault.accounts.isEmpty()) {
        _say(overlayHost, u"There are no accounts to export yet."_s);
        co_return;
    }
    auto* dialog = new OverlayDialog(overlayHost, u"Export unencrypted?"_s);
    dialog->setObjectName(u"plainExportDialog"_s);
    auto* warning = new IconView(u"warning"_s, 32, &Palette::red);
    warning->setObjectName(u"warningIcon"_s);
    warning->setAccessibleName(u"Warning"_s);
    dialog->body()->addWidget(warning);
    dialog->addText(
        u"This saves every setup key as plain text, for moving to another authenticator app. Anyone "
        u"who gets this file can make your login codes. Import it, then delete it straight away. For "
        u"a normal backup, use \"Export backup\" instead."_s);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"I understand, export"_s, OverlayDialog::ButtonKind::danger, u"exportButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    if (answer != 1 || !screen || !host)
        co_return;
    const qint64 held = BackupStatus::read(vault.settings).changes;
    QByteArray text;
    for (const AccountPtr& a : std::as_const(vault.accounts)) {
        text += toOtpauthUri(*a).toUtf8();
        text += '\n';
    }
    // The setup keys in the clear: the file is for its owner only.
    const QString name = u"Zendari Auth setup links "_s + _today() + u".txt"_s;
    const bool saved = co_await _deliver(host.data(), files, name, text, /*ownerOnly=*/true);
    if (saved)
        co_await noteSaved(vault, held);
}

namespace {

// turnOn as a task with a value, for the busy overlay.
QCoro::Task<bool> turnOnAutoBackup(QPointer<AutoBackup> automatic, QString folder, QString passphrase) {
    if (automatic)
        co_await automatic->turnOn(std::move(folder), std::move(passphrase));
    co_return true;
}

} // namespace

QCoro::Task<> setUpAutoBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                  std::shared_ptr<FileDialogs> files, QPointer<AutoBackup> automatic) {
    const QPointer<QWidget> host(overlayHost);
    if (!automatic)
        co_return;
    // The folder dialog can only open on a folder that exists: the proposed one is made for it, and taken
    // away again when the user picks another or cancels (only while it is still empty).
    const QString proposed = automatic->isOn() ? automatic->folder() : AutoBackup::proposedFolder();
    const bool made = !QFileInfo::exists(proposed) && QDir().mkpath(proposed);
    const std::optional<QString> folder =
        co_await files->chooseFolder(overlayHost, u"Folder for automatic backups"_s, proposed);
    if (made && (!folder || QFileInfo(*folder) != QFileInfo(proposed)))
        QDir().rmdir(proposed); // fails, harmlessly, when something was put there meanwhile
    if (!folder || !screen || !host || !automatic)
        co_return;
    const std::optional<QString> passphrase = co_await _askPassphrase(host, true);
    if (!passphrase || !screen || !host || !automatic)
        co_return;
    QCoro::Task<bool> turningOn = turnOnAutoBackup(automatic, QDir::cleanPath(*folder), *passphrase);
    co_await _busy(host.data(), u"Setting up automatic backups…"_s, std::move(turningOn));
}

QCoro::Task<> turnOffAutoBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                    QPointer<AutoBackup> automatic) {
    if (!automatic)
        co_return;
    co_await automatic->turnOff();
    if (screen && overlayHost)
        _say(overlayHost, u"Automatic backups are off. The files already written stay where they are."_s);
}

QCoro::Task<> backUpNowFlow(QPointer<QWidget> screen, QWidget* overlayHost, std::shared_ptr<FileDialogs> files,
                            Vault& vault, QPointer<AutoBackup> automatic) {
    const QPointer<QWidget> host(overlayHost);
    if (!automatic || !automatic->isOn()) {
        co_await exportBackupFlow(screen, overlayHost, std::move(files), vault);
        co_return;
    }
    // A failure is told by the automatic backups themselves, once.
    const bool written = co_await automatic->backUpNow();
    if (written && screen && host && automatic)
        _say(host, u"Backed up to %1."_s.arg(QDir::toNativeSeparators(automatic->folder())));
}

} // namespace zendari
