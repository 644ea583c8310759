#include "ui/backup_ui.h"

#include "core/backup.h"
#include "core/file_io.h"
#include "core/format_error.h"
#include "core/google_migration.h"
#include "core/otpauth_uri.h"
#include "core/vault.h"
#include "ui/file_dialogs.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

void _say(QWidget* overlayHost, const QString& text) {
    if (overlayHost)
        showSnack(overlayHost, text);
}

QCoro::Task<> _mergeAndReport(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault,
                              QList<AccountPtr> accounts) {
    const QPointer<QWidget> host(overlayHost);
    const MergeResult result = mergeAccounts(vault.accounts, accounts);
    // Saved even when nothing was added: the save renumbers the order, and the user asked for an import.
    co_await vault.save();
    if (!screen || !host)
        co_return;
    _say(host, result.skipped != 0
                   ? u"Imported %1, skipped %2 already in your list."_s.arg(result.added).arg(result.skipped)
                   : u"Imported %1."_s.arg(result.added));
}

QString googleImportLine(const Account& account) {
    if (account.issuer.isEmpty())
        return u"• "_s + account.label;
    if (account.label.isEmpty())
        return u"• "_s + account.issuer;
    return u"• %1 (%2)"_s.arg(account.issuer, account.label);
}

QCoro::Task<bool> _confirmImport(QWidget* overlayHost, QString name, QString title, QStringList lines,
                                 QString note) {
    auto* dialog = new OverlayDialog(overlayHost, title);
    dialog->setObjectName(name + u"Dialog"_s);
    // A long export must not push the buttons off the window: the list scrolls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name + u"Scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(std::max(120, overlayHost->height() / 2));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10); // clear of the edges of its box
    auto* list = new QLabel(lines.join(u'\n'), content);
    list->setObjectName(name + u"Lines"_s);
    list->setTextFormat(Qt::PlainText);
    list->setWordWrap(true);
    column->addWidget(list);
    if (!note.isEmpty()) {
        column->addSpacing(12);
        auto* noteLabel = new QLabel(note, content);
        noteLabel->setObjectName(name + u"Note"_s);
        noteLabel->setTextFormat(Qt::PlainText);
        noteLabel->setWordWrap(true);
        column->addWidget(noteLabel);
    }
    column->addStretch();
    scroll->setWidget(content);
    dialog->body()->addWidget(scroll);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Import"_s, OverlayDialog::ButtonKind::filled, u"importButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    co_return answer == 1;
}

QCoro::Task<> importGoogleFlow(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault, QString text) {
    const QPointer<QWidget> host(overlayHost);
    QList<AccountPtr> accounts;
    try {
        accounts = parseGoogleMigration(text);
    } catch (const FormatError& e) {
        _say(overlayHost, e.message());
        co_return;
    }

    QStringList lines;
    for (const AccountPtr& a : accounts)
        lines << googleImportLine(*a);
    const bool confirmed = co_await _confirmImport(
        overlayHost, u"googleImport"_s, u"Import %1 from Google Authenticator?"_s.arg(accounts.size()), lines,
        u"If Google Authenticator showed more than one QR code, scan each of them."_s);
    if (!confirmed || !screen || !host)
        co_return;
    co_await _mergeAndReport(screen, host, vault, accounts);
}

// ---- Backups and the plain export ------------------------------------------------------------------------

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

QLineEdit* passphraseField(const QString& name, const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(name);
    field->setEchoMode(QLineEdit::Password);
    // The mask character is the same on every platform and style.
    field->setStyleSheet(u"lineedit-password-character: 8226;"_s);
    return field;
}

} // namespace

QString _today() {
    return QDateTime::currentDateTime().toString(Qt::ISODate).left(10);
}

QWidget* _showBusy(QWidget* overlayHost, const QString& label) {
    return overlayHost ? new BusyOverlay(overlayHost, label) : nullptr;
}

void _closeBusy(QPointer<QWidget> busy) {
    // Closed even when the screen that started the work has gone: the overlay sits on the window's root and
    // would otherwise block it for good.
    if (busy) {
        busy->hide();
        busy->deleteLater();
    }
}

QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew) {
    // Not a coroutine: hands the other overload's task on.
    return _askPassphrase(overlayHost, isNew, QString());
}

QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew, QString title) {
    if (title.isEmpty())
        title = isNew ? u"Choose a backup passphrase"_s : u"Backup passphrase"_s;
    auto* dialog = new OverlayDialog(overlayHost, title);
    dialog->setObjectName(u"passphraseDialog"_s);
    if (isNew)
        dialog->addText(
            u"You'll need this to restore the backup. Nobody, including us, can recover it if you "
            u"forget it. Write it down somewhere safe."_s,
            u"passphraseExplanation"_s);
    QWidget* panel = dialog->findChild<QWidget*>(u"dialog"_s);
    auto* label = new QLabel(u"Passphrase"_s, panel);
    dialog->body()->addWidget(label);
    QLineEdit* first = passphraseField(u"Passphrase"_s, u"passphraseField"_s, panel);
    label->setBuddy(first);
    dialog->body()->addWidget(first);
    QLineEdit* second = nullptr;
    if (isNew) {
        auto* againLabel = new QLabel(u"Type it again"_s, panel);
        dialog->body()->addWidget(againLabel);
        second = passphraseField(u"Type it again"_s, u"passphraseAgainField"_s, panel);
        againLabel->setBuddy(second);
        dialog->body()->addWidget(second);
    }
    auto* error = new QLabel(panel);
    error->setObjectName(u"passphraseError"_s);
    error->setProperty("role", u"error"_s);
    error->setWordWrap(true);
    error->hide();
    dialog->body()->addWidget(error);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    QPushButton* ok = dialog->addActionButton(u"OK"_s, OverlayDialog::ButtonKind::filled, u"okButton"_s);
    dialog->setDefaultButton(nullptr);

    auto result = std::make_shared<std::optional<QString>>();
    // Enter in a field does nothing: only "OK" submits, after these checks in this order.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, first, second, error, isNew, result] {
        const QString typed = first->text();
        QString problem;
        if (isNew && typed.size() < 8)
            problem = u"Use at least 8 characters. A few random words works well."_s;
        else if (isNew && typed != second->text())
            problem = u"The two passphrases don't match."_s;
        else if (typed.isEmpty())
            problem = u"Type the passphrase."_s;
        if (problem.isEmpty()) {
            *result = typed; // exactly as typed, not trimmed
            dialog->finish(1);
            return;
        }
        error->setText(problem);
        error->setAccessibleName(problem);
        error->show();
    });

    QCoro::Task<std::optional<int>> shown = dialog->exec();
    first->setFocus();
    const std::optional<int> answer = co_await shown;
    if (answer != 1)
        co_return std::nullopt;
    std::optional<QString> typed = *result;
    co_return typed;
}

QCoro::Task<bool> _deliver(QWidget* overlayHost, std::shared_ptr<FileDialogs> files, QString name,
                           QByteArray bytes, bool ownerOnly) {
    const std::optional<QString> path = co_await files->saveFile(overlayHost, u"Save as"_s, name, QString());
    if (!path)
        co_return false;
    // Written beside the target and renamed over it once complete and on the disk, so that a failure
    // never leaves half a file in place of an older one.
    QSaveFile file(*path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (written && ownerOnly)
        written = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (written)
        written = file.write(bytes) == bytes.size();
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        throw UserFacingError(u"Couldn't save \"%1\" there. Choose another folder and try again."_s.arg(
            QFileInfo(*path).fileName()));
    co_return true;
}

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
    QCoro::Task<QString> sealing = exportBackup(vault.accounts, *passphrase);
    const QString text = co_await _busy(host.data(), u"Encrypting backup…"_s, std::move(sealing));
    if (!screen || !host)
        co_return;
    const QString name = u"Zendari Auth backup "_s + _today() + u".zendariauth"_s;
    const bool saved = co_await _deliver(host.data(), files, name, text.toUtf8());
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
    QByteArray text;
    for (const AccountPtr& a : std::as_const(vault.accounts)) {
        text += toOtpauthUri(*a).toUtf8();
        text += '\n';
    }
    // The setup keys in the clear: the file is for its owner only.
    const QString name = u"Zendari Auth setup links "_s + _today() + u".txt"_s;
    co_await _deliver(host.data(), files, name, text, /*ownerOnly=*/true);
}
