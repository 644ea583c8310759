// The QR reader module: ZXing behind one plain entry point, loaded by the program on the first picture it
// reads, so that the library is neither mapped nor relocated at start.

#include "qr_reader_module.h"

#include "qr_image.h"

#include <QtGlobal>

namespace zendari {

extern "C" Q_DECL_EXPORT bool zendari_read_qr(const GreyPlane* plane, QString* text) {
    std::optional<QString> found = readQrCode(*plane);
    if (!found)
        return false;
    *text = std::move(*found);
    return true;
}

} // namespace zendari
