// The QR reading itself, with zbar: the reader of the Windows program, whose libraries have no ZXing. Built
// into the QR reader module like qr_read.cpp, which it stands in for, and loaded the same way on the first
// picture read (qr_reader_loader.cpp).
//
// zbar scans the grey plane as it is and, where it finds nothing, the plane with light and dark swapped (a
// light code on a dark background). It is asked for the bytes of the code rather than for text, because its
// own guess puts ISO-8859-1 before UTF-8 and would turn a setup link's "é" into "Ã©": the text is read as
// UTF-8 when the bytes are well-formed UTF-8 and as ISO-8859-1, the QR default, when they are not.

#include "qr_image.h"

#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <new>
#include <zbar.h>

namespace zendari {

// zbar.h declares its C interface in namespace zbar when read as C++.
using namespace zbar;

namespace {

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

QString textOf(const char* data, unsigned int length) {
    const QByteArrayView bytes(data, qsizetype(length));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

// The text of the first QR code zbar finds in the plane.
std::optional<QString> scan(zbar_image_scanner_t* scanner, const GreyPlane& plane) {
    const std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    if (!image)
        throw std::bad_alloc();
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(plane.width), unsigned(plane.height));
    // zbar only reads the plane; it stays ours (no cleanup handler).
    zbar_image_set_data(image.get(), plane.pixels.data(), static_cast<unsigned long>(plane.pixels.size()),
                        nullptr);
    if (zbar_scan_image(scanner, image.get()) <= 0)
        return std::nullopt;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) == ZBAR_QRCODE)
            return textOf(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    return std::nullopt;
}

// Up to a 4K screenshot (3840 x 2160) is read again at twice its size.
constexpr qint64 kMaxEnlargedPixels = qint64(3840 * 2) * (2160 * 2);

// The plane at twice its width and height, each pixel made four.
GreyPlane doubled(const GreyPlane& plane) {
    GreyPlane big;
    big.width = plane.width * 2;
    big.height = plane.height * 2;
    big.pixels.resize(std::size_t(big.width) * std::size_t(big.height));
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* from = plane.pixels.data() + std::size_t(y) * std::size_t(plane.width);
        std::uint8_t* to = big.pixels.data() + std::size_t(2 * y) * std::size_t(big.width);
        for (int x = 0; x < plane.width; ++x)
            to[2 * x] = to[2 * x + 1] = from[x];
        std::copy_n(to, big.width, to + big.width);
    }
    return big;
}

} // namespace

std::optional<QString> readQrCode(const GreyPlane& plane) {
    // zbar reads width x height bytes, whatever the vector holds.
    if (plane.width <= 0 || plane.height <= 0 ||
        plane.pixels.size() < std::size_t(plane.width) * std::size_t(plane.height))
        return std::nullopt;
    const std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    if (!scanner)
        throw std::bad_alloc();
    // QR codes only, as bytes; every row and column scanned; inverted when the plane as given has none.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_X_DENSITY, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_TEST_INVERTED, 1);

    if (std::optional<QString> text = scan(scanner.get(), plane))
        return text;
    // zbar's finder needs a module to be at least two pixels wide, where ZXing reads one pixel: a code drawn
    // at one pixel a module (a small code in a screenshot) is read from the plane at twice its size. Pictures
    // larger than a 4K screenshot are not enlarged, to keep what a picture without a code costs bounded.
    if (qint64(plane.width) * plane.height > kMaxEnlargedPixels / 4)
        return std::nullopt;
    return scan(scanner.get(), doubled(plane));
}

} // namespace zendari
