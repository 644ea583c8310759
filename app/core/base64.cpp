#include "base64.h"

#include <limits>
#include <openssl/evp.h>
#include <stdexcept>

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Qt forgives some non-canonical forms; only text that encodes back the same is the standard form.
    if (result.decoded.toBase64() != text)
        return std::nullopt;
    return std::move(result.decoded);
}

void appendBase64(std::string& out, const char* bytes, qsizetype size) {
    // OpenSSL's block encoder is several times faster than QByteArray::toBase64 on large inputs.
    constexpr qsizetype chunk = 3 * (1 << 20); // whole groups of three, well inside int
    while (size > 0) {
        const qsizetype n = std::min(size, chunk);
        const std::size_t at = out.size();
        out.resize(at + std::size_t((n + 2) / 3 * 4) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                            reinterpret_cast<const unsigned char*>(bytes), int(n));
        out.resize(at + std::size_t(written));
        bytes += n;
        size -= n;
    }
}
