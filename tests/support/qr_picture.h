#pragma once
// QR pictures made on the spot, for any text a test needs to put in front of the reader.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
// ZXing may define these as macros; ours are classes.
#undef FormatError
#undef ChecksumError

// Dark modules on white, with a quiet zone, about `size` pixels square.
inline QImage qrPicture(const QString& text, int size = 360) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(size / 12);
    const ZXing::BitMatrix m = writer.encode(text.toStdWString(), size, size);
    QImage picture(m.width(), m.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < m.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < m.width(); ++x)
            line[x] = m.get(x, y) ? 0 : 255;
    }
    return picture;
}

inline QByteArray pngOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}
