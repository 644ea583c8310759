// readQrCode for the program: ZXing and everything it pulls in stay out of the process until a picture is
// read, then come in once through the QR reader module in the data folder. Built into app.so itself,
// where this definition stands in for the one of qr_read.cpp in the core library, so the program never
// links ZXing.

#include "qr_image.h"
#include "qr_reader_module.h"

#include <QCoreApplication>
#include <QLibrary>
#include <atomic>
#include <stdexcept>

namespace zendari {

namespace {

QrReaderEntry loadReader() {
    // The module lives beside app.so, in the data folder beside the program. Loaded for good: the second
    // picture costs nothing more.
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/data/") +
                    QLatin1StringView(kQrReaderModuleName));
    module.setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<QrReaderEntry>(module.resolve(kQrReaderEntrySymbol));
    if (!entry)
        throw std::runtime_error("the QR reader module is missing or damaged");
    return entry;
}

} // namespace

std::optional<QString> readQrCode(const GreyPlane& plane) {
    // Resolved once; a failed load is tried again on the next read.
    static std::atomic<QrReaderEntry> entry = nullptr;
    QrReaderEntry reader = entry.load();
    if (!reader) {
        reader = loadReader();
        entry = reader;
    }
    QString text;
    if (!reader(&plane, &text))
        return std::nullopt;
    return text;
}

} // namespace zendari
