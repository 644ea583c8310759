#pragma once
// Moving from another authenticator app: pick its export, unlock it when it is encrypted, confirm the
// accounts found, and merge them into the vault like a backup.

#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

class FileDialogs;
class Vault;

// The add screen's "Move from another app". Our own backups go to the backup import.
QCoro::Task<> importFromAppFlow(QPointer<QWidget> screen, QWidget* overlayHost,
                                std::shared_ptr<FileDialogs> files, Vault& vault);

} // namespace zendari
