#pragma once
// QR codes read from picture files: decoded with QImage and its format plug-ins, read with ZXing.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QImage;

// The text of the QR code in the picture, exactly as the reader gives it. Throws FormatError with
// "That file is not a picture this app can read." or "No QR code found in that picture."
QString decodeQrImage(const QByteArray& bytes);
// The same for a picture already decoded (one on the clipboard, a capture of the screen). Throws FormatError
// with "No QR code found in that picture."
QString decodeQrPicture(const QImage& picture);

// The steps of decodeQrImage, exposed for the benchmarks.
struct GreyPlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height, one byte a pixel, rows unpadded
};

// The first frame, recognised by content. Throws FormatError when no format claims the data.
QImage decodePicture(const QByteArray& bytes);
// Composites the picture onto white and takes its luminance.
GreyPlane greyPlane(const QImage& picture);
// Tries the hybrid binarizer, then the global-histogram one.
std::optional<QString> readQrCode(const GreyPlane& plane);
