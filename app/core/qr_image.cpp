#include "qr_image.h"

#include "format_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

// ZXing 1.4 returns UTF-8 text only with this defined.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
// ZXing's Error.h defines FormatError as a macro; ours is a class.
#undef FormatError
#undef ChecksumError

using namespace Qt::StringLiterals;

QImage decodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format given: the reader recognises it from the content. read() gives the first frame.
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(u"That file is not a picture this app can read."_s);
    return image;
}

GreyPlane greyPlane(const QImage& picture) {
    // Four 8-bit channels whatever the source: palette, 1-bit, grey and 16-bit pictures are converted;
    // the 32-bit formats most decoders give are read as they are, sparing a copy of a large picture.
    QImage argb = picture;
    const QImage::Format f = argb.format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        argb = argb.convertToFormat(QImage::Format_ARGB32);
    const bool premultiplied = argb.format() == QImage::Format_ARGB32_Premultiplied;

    GreyPlane plane{argb.width(), argb.height(), {}};
    plane.pixels.resize(std::size_t(plane.width) * std::size_t(plane.height));
    std::uint8_t* out = plane.pixels.data();
    for (int y = 0; y < plane.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < plane.width; ++x) {
            const QRgb c = line[x];
            // Rec. 601 luminance, then composited onto white: a code drawn on a transparent background
            // must not read as inverted.
            const unsigned luma =
                (unsigned(qRed(c)) * 77u + unsigned(qGreen(c)) * 150u + unsigned(qBlue(c)) * 29u) >> 8;
            const unsigned alpha = unsigned(qAlpha(c));
            const unsigned grey = premultiplied ? std::min(255u, luma + 255u - alpha)
                                                : (luma * alpha + 255u * (255u - alpha) + 127u) / 255u;
            *out++ = std::uint8_t(grey);
        }
    }
    return plane;
}

std::optional<QString> readQrCode(const GreyPlane& plane) {
    if (plane.width == 0 || plane.height == 0)
        return std::nullopt;
    const ZXing::ImageView view(plane.pixels.data(), plane.width, plane.height, ZXing::ImageFormat::Lum);
    for (const auto binarizer : {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram}) {
        ZXing::DecodeHints hints;
        hints.setTryHarder(true);
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(binarizer);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (result.isValid())
            return QString::fromStdString(result.text());
    }
    return std::nullopt;
}

QString decodeQrImage(const QByteArray& bytes) {
    return decodeQrPicture(decodePicture(bytes));
}

QString decodeQrPicture(const QImage& picture) {
    const std::optional<QString> text = readQrCode(greyPlane(picture));
    if (!text)
        throw FormatError(u"No QR code found in that picture."_s);
    return *text;
}
