#pragma once
// The settings screen's backup tasks (export a backup, import one, export the setup links in the clear),
// and opening a backup for the Gate's recovery.

#include "core/account.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

class AutoBackup;
class FileDialogs;
class Vault;

// The settings screen's three backup tasks. `screen` is the screen they were started from: when it is gone
// after a wait, the flow ends quietly.
QCoro::Task<> exportBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault);
QCoro::Task<> importBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                               std::shared_ptr<FileDialogs> files, Vault& vault);
QCoro::Task<> exportPlainFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                              std::shared_ptr<FileDialogs> files, Vault& vault);

// "Back up now" of the home screen's reminder: with automatic backups on, a file is written at once;
// otherwise the export of a backup, as from the settings screen.
QCoro::Task<> backUpNowFlow(QPointer<QWidget> screen, QWidget* overlayHost, std::shared_ptr<FileDialogs> files,
                            Vault& vault, QPointer<AutoBackup> automatic);

// Turns automatic backups on, or changes their folder or passphrase: the folder dialog (proposing
// "Zendari Auth backups" in the documents), a new passphrase, then the first file under a busy overlay.
QCoro::Task<> setUpAutoBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                  std::shared_ptr<FileDialogs> files, QPointer<AutoBackup> automatic);
// Turns them off: the kept key leaves secure storage.
QCoro::Task<> turnOffAutoBackupFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                    QPointer<AutoBackup> automatic);

// Lets the user pick a backup file and unlock it; the file is read once, and a wrong passphrase asks again
// as often as the user likes. The accounts, or none when the user gave up or the file was refused (the
// reason is shown).
QCoro::Task<std::optional<QList<AccountPtr>>>
pickAndOpenBackup(QPointer<QWidget> screen, QWidget* overlayHost, std::shared_ptr<FileDialogs> files);

// The unlocking part of pickAndOpenBackup, for a backup's text already read.
QCoro::Task<std::optional<QList<AccountPtr>>> openBackupText(QPointer<QWidget> screen, QWidget* overlayHost,
                                                             QString text);

} // namespace zendari
