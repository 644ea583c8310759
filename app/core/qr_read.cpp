// The QR reading itself, with ZXing. Kept apart from the picture decoding so that the program can leave
// ZXing out of its start: it has this file built into a module that it loads on the first picture read
// (qr_reader_loader.cpp), while the command line, the tests and the benchmarks link it directly.

#include "qr_image.h"

// ZXing 1.4 returns UTF-8 text only with this defined.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace zendari {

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

} // namespace zendari
