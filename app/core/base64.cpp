#include "base64.h"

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
