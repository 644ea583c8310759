#pragma once
// Handing a file the program made (a backup, the plain export) to the user: where to save it, and saving it.

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

class FileDialogs;

// The local date, YYYY-MM-DD, for proposed file names.
QString _today();

// Offers `bytes` under the proposed `name` in the save-file dialog and writes them where the user chose,
// replacing a file there only once the new one is complete. False when the user cancelled. A file that
// can't be written throws a UserFacingError, with the old file (if any) left as it was.
QCoro::Task<bool> _deliver(QWidget* overlayHost, std::shared_ptr<FileDialogs> files, QString name,
                           QByteArray bytes, bool ownerOnly = false);

} // namespace zendari
