#include "qr_image.h"

#include "file_io.h"
#include "format_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string_view>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

const QString kNotAPicture = u"That file is not a picture this app can read."_s;

// How large a picture may be. A QR code needs only a few pixels a module, so large pictures are read at a
// reduced size where the format decodes scaled for less (JPEG through libjpeg's scaled decoding, WebP),
// and whole otherwise.
//
// Decoded whole: up to 50 megapixels, which covers an 8K screenshot (33 MP) and a 48-megapixel photo saved
// in a lossless format. At 4 bytes a pixel that is 200 MB for the picture, plus a quarter of that for the
// grey plane, which a desktop can spare for the moment of a read; Qt's default limit of 128 MB stopped at
// about 5,700 x 5,700.
constexpr qint64 kMaxWholePixels = 50'000'000;
constexpr int kAllocationLimitMb = int(kMaxWholePixels * 4 / (1024 * 1024)) + 1;
// Decoded scaled: up to 16,384 x 16,384 (268 MP, beyond the largest phone sensors), brought down by
// halving until it is at most 16 MP, which is still 4,096 pixels across for the code to sit in.
constexpr qint64 kMaxScaledPixels = qint64(16384) * 16384;
constexpr qint64 kScaledTargetPixels = qint64(4096) * 4096;

// Set while this thread decodes a picture; the message handler drops what the plug-ins print meanwhile.
thread_local bool tDecodingPicture = false;
// Set by silenceImagePluginWarnings(): libpng's error handler writes "libpng error: ..." straight to the
// standard error stream, past any Qt handler, so the entry points also have that stream point at the null
// device for the moment of a decode. The program keeps no log, so nothing of ours is lost meanwhile.
std::atomic<bool> gMuteStderrWhileDecoding = false;

#ifdef Q_OS_WIN
int dupFd(int fd) {
    return _dup(fd);
}
int dup2Fd(int from, int to) {
    return _dup2(from, to);
}
int closeFd(int fd) {
    return _close(fd);
}
int openNull() {
    return _open("NUL", _O_WRONLY);
}
#else
int dupFd(int fd) {
    return ::dup(fd);
}
int dup2Fd(int from, int to) {
    return ::dup2(from, to);
}
int closeFd(int fd) {
    return ::close(fd);
}
int openNull() {
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}
#endif

class DecodingScope {
public:
    DecodingScope() {
        tDecodingPicture = true;
        if (!gMuteStderrWhileDecoding)
            return;
        std::fflush(stderr);
        const int null = openNull();
        if (null < 0)
            return;
        _savedStderr = dupFd(2);
        if (_savedStderr >= 0 && dup2Fd(null, 2) < 0) {
            closeFd(_savedStderr);
            _savedStderr = -1;
        }
        closeFd(null);
    }
    ~DecodingScope() {
        tDecodingPicture = false;
        if (_savedStderr < 0)
            return;
        std::fflush(stderr);
        dup2Fd(_savedStderr, 2);
        closeFd(_savedStderr);
    }
    DecodingScope(const DecodingScope&) = delete;
    DecodingScope& operator=(const DecodingScope&) = delete;

private:
    int _savedStderr = -1;
};

QtMessageHandler previousHandler = nullptr;

bool isImagePluginCategory(const char* category) {
    const std::string_view c = category ? category : "";
    return c.starts_with("qt.gui.imageio") || c.starts_with("qt.imageformats");
}

void imageWarningFilter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Fatal messages always get through; so does everything said outside a decode, except the image
    // plug-ins' own categories.
    const bool fromImagePlugin = tDecodingPicture || isImagePluginCategory(context.category);
    if (type != QtFatalMsg && fromImagePlugin)
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        qt_message_output(type, context, text); // unreachable in practice: Qt always has a handler
}

} // namespace

void silenceImagePluginWarnings() {
    gMuteStderrWhileDecoding = true;
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(imageWarningFilter);
        return true;
    }();
    (void)installed;
}

bool pictureChunksFit(const QByteArray& bytes) {
    // A signature, then chunks: 4 bytes of length (big-endian), 4 of type, the data, 4 of checksum.
    static constexpr std::array<std::string_view, 3> signatures = {std::string_view("\x89PNG\r\n\x1a\n", 8),
                                                                   std::string_view("\x8aMNG\r\n\x1a\n", 8),
                                                                   std::string_view("\x8bJNG\r\n\x1a\n", 8)};
    const std::string_view all(bytes.constData(), std::size_t(bytes.size()));
    if (std::none_of(signatures.begin(), signatures.end(),
                     [&](std::string_view s) { return all.starts_with(s); }))
        return true;
    std::size_t at = 8;
    // Fewer than a chunk's 12 bytes left is a cut file, which the decoder refuses by itself.
    while (all.size() - at >= 12) {
        const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(all[at + i])); };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (length > all.size() - at - 12)
            return false;
        const std::string_view type = all.substr(at + 4, 4);
        at += 12 + length;
        if (type == "IEND" || type == "MEND")
            break;
    }
    return true;
}

QImage decodePicture(const QByteArray& bytes) {
    if (!pictureChunksFit(bytes))
        throw FormatError(kNotAPicture);
    const DecodingScope quiet;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format given: the reader recognises it from the content. read() gives the first frame.
    QImageReader reader(&buffer);
    // The size from the header alone, for the formats that state it there: a picture that claims to be
    // enormous is refused before a single pixel is allocated.
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = qint64(size.width()) * qint64(size.height());
        const bool scalable = reader.supportsOption(QImageIOHandler::ScaledSize);
        if (pixels > (scalable ? kMaxScaledPixels : kMaxWholePixels))
            throw FormatError(u"That picture is too large to read."_s);
        if (scalable && pixels > kScaledTargetPixels) {
            // Halvings, so that libjpeg's scaled decoding gives exactly this size with no further scaling.
            int shift = 0;
            while (shift < 3 && (pixels >> (2 * shift)) > kScaledTargetPixels)
                ++shift;
            const int round = (1 << shift) - 1;
            reader.setScaledSize(QSize((size.width() + round) >> shift, (size.height() + round) >> shift));
        }
    }
    // Process-wide in Qt; the value only ever raises the default, so other images are not affected.
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(kNotAPicture);
    return image;
}

QByteArray readPictureFile(const QString& path) {
    try {
        return readFileBounded(path);
    } catch (const FileRefused&) {
        throw FormatError(kNotAPicture);
    }
}

QByteArray readPictureStdin() {
    try {
        return readStandardInputBounded();
    } catch (const FileRefused&) {
        throw FormatError(kNotAPicture);
    }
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

QString decodeQrImage(const QByteArray& bytes) {
    return decodeQrPicture(decodePicture(bytes));
}

QString decodeQrPicture(const QImage& picture) {
    const std::optional<QString> text = readQrCode(greyPlane(picture));
    if (!text)
        throw FormatError(u"No QR code found in that picture."_s);
    return *text;
}

} // namespace zendari
