#include "base64.h"

#include <limits>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

int base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return 26 + (c - u'a');
    if (c >= u'0' && c <= u'9')
        return 52 + (c - u'0');
    if (c == u'+' || c == u'-')
        return 62;
    if (c == u'/' || c == u'_')
        return 63;
    return -1;
}

} // namespace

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

std::optional<QByteArray> decodeBase64Lenient(QStringView text) {
    // First undo percent escapes of base64 characters ("%2B", "%2F", "%3D").
    QString chars;
    chars.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size()) {
            const QString hex = text.mid(i + 1, 2).toString().toUpper();
            const char16_t decoded = hex == u"2B" ? u'+' : hex == u"2F" ? u'/' : hex == u"3D" ? u'=' : 0;
            if (decoded) {
                chars += QChar(decoded);
                i += 2;
                continue;
            }
        }
        chars += text[i];
    }

    qsizetype dataLen = chars.size();
    while (dataLen > 0 && chars[dataLen - 1] == u'=')
        --dataLen;
    const qsizetype pads = chars.size() - dataLen;
    // Pads only at the end, at most two, and only as many as complete the last group.
    if (dataLen % 4 == 1 || pads > 2 || (pads > 0 && (dataLen + pads) % 4 != 0))
        return std::nullopt;

    QByteArray out;
    out.reserve(dataLen * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataLen; ++i) {
        const int v = base64Value(chars[i].unicode());
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
        acc &= (1u << bits) - 1;
    }
    return out;
}
