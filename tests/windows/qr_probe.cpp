// Reads the QR code of each picture named on the command line as the Windows program does: the picture
// decoded by the core, the code read by the QR reader module that the program's loader brings in from the
// data folder beside this program (so it runs from the folder of the installed program). One line a
// picture: the text of its code, or the message the program would show, or "error: ..." for anything else.
//   qr_probe.exe PICTURE...

#include "core/format_error.h"
#include "core/qr_image.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    zendari::silenceImagePluginWarnings();
    const QStringList pictures = QCoreApplication::arguments().mid(1);
    for (const QString& path : pictures) {
        QString line;
        try {
            line = zendari::decodeQrImage(zendari::readPictureFile(path));
        } catch (const zendari::UserFacingError& error) {
            line = error.message();
        } catch (const std::exception& error) {
            line = QStringLiteral("error: ") + QString::fromUtf8(error.what());
        }
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }
    return 0;
}
