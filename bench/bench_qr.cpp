// Reading a small QR code from a 3840x2160 screenshot. The steps are timed apart: decoding the PNG,
// building the grey plane, and reading the code, the last next to ZXing's ReadBarcode on the same plane.

#include "bench_main.h"
#include "core/qr_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

using namespace zendari;

namespace {

const char* kLink = "otpauth://totp/ACME%20Co:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co";

// A busy desktop-sized picture with a code of 4-pixel modules somewhere in it, as PNG bytes.
const QByteArray& screenshot() {
    // The lambda runs on the first call only; later calls return the same bytes, so benchmarks
    // calling this in their loops don't time the drawing or encoding.
    static const QByteArray png = [] {
        QImage image(3840, 2160, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0x20, 0x24, 0x2c));
        // Positions, sizes and colours come from the index alone, so the picture is the same in
        // each run. For i = 10 the rectangle is at (370, 110), 490 wide and 270 high.
        for (int i = 0; i < 60; ++i)
            p.fillRect(QRect((i * 397) % 3600, (i * 211) % 2000, 120 + (i * 37) % 600, 40 + (i * 53) % 300),
                       QColor::fromHsv((i * 47) % 360, 60, 90 + (i * 13) % 160));
        // Painted after the rectangles so that it covers them. The code starts 100 pixels inside
        // this square, which gives it a white border of 25 modules on the left and top; the
        // writer's own margin is therefore 0. A code of up to 100 modules a side still fits.
        p.fillRect(QRect(2400, 1200, 500, 500), Qt::white);
        // A requested size of 0 by 0 yields one matrix cell per module, and the loop below scales
        // each to 4 pixels.
        const ZXing::BitMatrix code = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                          .setMargin(0)
                                          .encode(std::string(kLink), 0, 0);
        for (int y = 0; y < code.height(); ++y)
            for (int x = 0; x < code.width(); ++x)
                if (code.get(x, y))
                    p.fillRect(2500 + x * 4, 1300 + y * 4, 4, 4, Qt::black);
        // Finishes painting before the image is saved.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

void decodeQrImageWhole(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeQrImage(screenshot()));
}
BENCHMARK(decodeQrImageWhole)->Unit(benchmark::kMillisecond);

void decodePictureStep(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePicture(screenshot()));
}
BENCHMARK(decodePictureStep)->Unit(benchmark::kMillisecond);

// The PNG is decoded before the loop, so only the conversion to grey is timed.
void greyPlaneStep(benchmark::State& state) {
    const QImage picture = decodePicture(screenshot());
    for (auto _ : state)
        benchmark::DoNotOptimize(greyPlane(picture));
}
BENCHMARK(greyPlaneStep)->Unit(benchmark::kMillisecond);

// The plane is prepared outside the loop. Failing to find the code is reported as an error, so a
// quick miss can't pass for a good time.
void readQrCodeStep(benchmark::State& state) {
    const GreyPlane plane = greyPlane(decodePicture(screenshot()));
    for (auto _ : state)
        if (!readQrCode(plane))
            state.SkipWithError("no code found");
}
BENCHMARK(readQrCodeStep)->Unit(benchmark::kMillisecond);

void zxingReadBarcode(benchmark::State& state) {
    const GreyPlane plane = greyPlane(decodePicture(screenshot()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (auto _ : state) {
        // The view borrows the plane's pixels without copying them, and with no row stride given
        // it takes the rows to be packed, exactly width bytes each.
        const auto result = ZXing::ReadBarcode(
            {plane.pixels.data(), plane.width, plane.height, ZXing::ImageFormat::Lum}, hints);
        if (!result.isValid())
            state.SkipWithError("no code found");
    }
}
BENCHMARK(zxingReadBarcode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    screenshot(); // drawn and encoded once, outside the timings
    // Only the two readers are compared, since both start from a finished grey plane: 6 ms against
    // 5 ms prints 1.200x. The other steps appear only in the usual table.
    return bench::runWithRatios(argc, argv, {{"readQrCodeStep", "zxingReadBarcode", 1.2}});
}
