#include "base64.h"

#include <array>
#include <limits>
#include <openssl/evp.h>
#include <stdexcept>

namespace zendari {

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
    // The canonical form only: the standard alphabet, whole groups of four, "=" only as the padding of the
    // last group, and the bits that padding leaves over all zero (so the text encodes back the same).
    // Written out rather than through QByteArray::fromBase64, which forgives more and is slow on the
    // megabytes of a vault.
    static constexpr auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::size_t(static_cast<unsigned char>(alphabet[i]))] = static_cast<signed char>(i);
        return t;
    }();
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    qsizetype padding = 0;
    if (n > 0 && in[n - 1] == '=')
        padding = in[n - 2] == '=' ? 2 : 1;
    QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const qsizetype full = padding ? n - 4 : n;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    if (padding) {
        const unsigned char* g = in + n - 4;
        const int a = table[g[0]], b = table[g[1]];
        const int c = padding == 1 ? table[g[2]] : 0;
        if (a < 0 || b < 0 || c < 0)
            return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        // Left-over bits must be zero: 4 of them with two "=", 2 with one.
        if ((padding == 2 ? (v & 0xFFFF) : (v & 0xFF)) != 0)
            return std::nullopt;
        *o++ = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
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

} // namespace zendari
