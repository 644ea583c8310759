#include "ui/file_delivery.h"

#include "core/file_io.h"
#include "core/format_error.h"
#include "ui/file_dialogs.h"

#include <QDateTime>
#include <QFileInfo>

namespace zendari {

using namespace Qt::StringLiterals;

QString _today() {
    return QDateTime::currentDateTime().toString(Qt::ISODate).left(10);
}

QCoro::Task<bool> _deliver(QWidget* overlayHost, std::shared_ptr<FileDialogs> files, QString name,
                           QByteArray bytes, bool ownerOnly) {
    const std::optional<QString> path = co_await files->saveFile(overlayHost, u"Save as"_s, name, QString());
    if (!path)
        co_return false;
    // Written beside the target and renamed over it once complete and on the disk, so that a failure
    // never leaves half a file in place of an older one.
    try {
        replaceFileDurably(*path, bytes, ownerOnly ? FileAccess::ownerOnly : FileAccess::usual);
    } catch (const FileError&) {
        throw UserFacingError(u"Couldn't save \"%1\" there. Choose another folder and try again."_s.arg(
            QFileInfo(*path).fileName()));
    }
    co_return true;
}

} // namespace zendari
