#pragma once
// QR codes read from picture files: decoded with QImage and its format plug-ins, read with ZXing.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QImage;

namespace zendari {

// The text of the QR code in the picture, exactly as the reader gives it. Throws FormatError with
// "That file is not a picture this app can read.", "That picture is too large to read." or
// "No QR code found in that picture."
QString decodeQrImage(const QByteArray& bytes);
// The same for a picture already decoded (one on the clipboard, a capture of the screen). Throws FormatError
// with "No QR code found in that picture."
QString decodeQrPicture(const QImage& picture);

// The bytes of a picture file, read with the size bound of file_io. A file that is too large or not a
// regular file throws FormatError "That file is not a picture this app can read."; other read errors
// throw FileError.
QByteArray readPictureFile(const QString& path);
// The same from standard input (the command line's "-"), with the same bound and message.
QByteArray readPictureStdin();

// Installs a Qt message handler that drops what the image plug-ins (libpng, libjpeg, Qt's image I/O) print
// while a picture is decoded, so that the program's own message stands alone. Everything else goes on to
// the handler that was there before. For the entry points of the program and of the command line.
void silenceImagePluginWarnings();

// The steps of decodeQrImage, exposed for the benchmarks.
struct GreyPlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height, one byte a pixel, rows unpadded
};

// Whether every chunk of a PNG, MNG or JNG file fits in what is left of the file (true for other formats).
// libpng allocates a chunk's stated length before reading it, so a file of a few hundred bytes claiming a
// 2 GB chunk would cost 2 GB; decodePicture refuses such a file first.
bool pictureChunksFit(const QByteArray& bytes);
// The first frame, recognised by content. Large pictures are read at a reduced size where the format can
// do that cheaply. Throws FormatError when no format claims the data, or when the picture is too large.
QImage decodePicture(const QByteArray& bytes);
// Composites the picture onto white and takes its luminance.
GreyPlane greyPlane(const QImage& picture);
// Tries the hybrid binarizer, then the global-histogram one.
std::optional<QString> readQrCode(const GreyPlane& plane);

} // namespace zendari
