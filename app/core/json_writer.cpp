#include "json_writer.h"

#include <charconv>

namespace zendari {

namespace {

// Encodes one UTF-16 unit (or a surrogate pair) at text[i] into p; returns the new p and advances i.
char* encodeUnit(char* p, QStringView text, qsizetype& i) {
    static constexpr char hex[] = "0123456789abcdef";
    char32_t c = text[i].unicode();
    if (c < 0x80) {
        switch (c) {
        case u'"':
            *p++ = '\\';
            *p++ = '"';
            return p;
        case u'\\':
            *p++ = '\\';
            *p++ = '\\';
            return p;
        case u'\b':
            *p++ = '\\';
            *p++ = 'b';
            return p;
        case u'\f':
            *p++ = '\\';
            *p++ = 'f';
            return p;
        case u'\n':
            *p++ = '\\';
            *p++ = 'n';
            return p;
        case u'\r':
            *p++ = '\\';
            *p++ = 'r';
            return p;
        case u'\t':
            *p++ = '\\';
            *p++ = 't';
            return p;
        default:
            break;
        }
        if (c < 0x20) {
            *p++ = '\\';
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        } else {
            *p++ = char(c);
        }
        return p;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
    else if (QChar::isSurrogate(c))
        c = 0xFFFD;
    if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
    } else {
        *p++ = char(0xF0 | (c >> 18));
        *p++ = char(0x80 | ((c >> 12) & 0x3F));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = char(0x80 | (c & 0x3F));
    return p;
}

} // namespace

void appendJsonString(std::string& out, QStringView text) {
    // Encoded a chunk at a time into a stack buffer: one append per chunk instead of one per character.
    constexpr qsizetype kChunk = 256;
    char buf[kChunk * 6 + 8]; // an escape takes at most 6 bytes per unit
    char* p = buf;
    *p++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (p - buf > kChunk * 6) {
            out.append(buf, std::size_t(p - buf));
            p = buf;
        }
        p = encodeUnit(p, text, i);
    }
    *p++ = '"';
    out.append(buf, std::size_t(p - buf));
}

void appendJsonInt(std::string& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace zendari
