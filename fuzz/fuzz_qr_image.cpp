// QR codes from picture files: any bytes give the code's text or one of the two format errors.

#include "core/format_error.h"
#include "core/qr_image.h"
#include "fuzz_support.h"

using namespace zendari;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)decodeQrImage(fuzz::bytes(data, size));
    } catch (const FormatError&) {
    }
    return 0;
}
