/*
 * Converts setup keys between base32 text and bytes by passing bits through a small accumulator,
 * five per character and eight per byte. Decoding and cleaning read the text through the same
 * upper-casing view and drop the same separators, so a key that decodes gives the same bytes after
 * cleaning.
 */
#include "base32.h"

#include "format_error.h"

#include <algorithm>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int alphabetIndex(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'2' && c <= u'7')
        return 26 + (c - u'2');
    return -1;
}

bool removedFromKey(char16_t c) {
    return c == u'=' || c == u'-' || isKeySpace(c);
}

// Upper-casing ASCII by hand keeps the common case free of allocations; anything else gets Qt's full
// Unicode mapping (which may change the length, as with ß).
struct Upper {
    // Owns the mapped text when there is any. For pure ASCII it stays empty and `view` points into
    // the caller's text, which must outlive this object.
    QString storage;
    QStringView view;
    bool ascii = true;

    explicit Upper(QStringView text) : view(text) {
        ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii) {
            storage = text.toString().toUpper();
            view = storage;
        }
    }
    char16_t at(qsizetype i) const {
        char16_t c = view[i].unicode();
        return (ascii && c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    }
};

} // namespace

bool isKeySpace(char16_t c) {
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // The range holds the typographic spaces of fixed and narrow width.
        return c >= 0x2000 && c <= 0x200A;
    }
}

QByteArray base32Decode(QStringView text) {
    const Upper upper(text);
    QByteArray out;
    out.reserve(text.size() * 5 / 8 + 1);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (qsizetype i = 0; i < upper.view.size(); ++i) {
        const char16_t c = upper.at(i);
        // Padding is skipped wherever it stands, so "MZ==XW" reads as "MZXW".
        if (removedFromKey(c))
            continue;
        const int value = alphabetIndex(c);
        if (value < 0)
            throw FormatError(u"Not a valid base32 secret (bad character \""_s + QChar(c) + u"\")"_s);
        accumulator = (accumulator << 5) | std::uint32_t(value);
        pending += 5;
        // For "MY", 12 and 24 make the ten bits 408; the upper eight are 102, the letter f, and
        // two bits stay pending. Bits still pending at the end of the text are dropped unchecked.
        if (pending >= 8) {
            pending -= 8;
            out.append(char((accumulator >> pending) & 0xFF));
        }
        accumulator &= (1u << pending) - 1; // only the pending bits matter
    }
    // Also reached by a single character, whose five bits don't fill a byte.
    if (out.isEmpty())
        throw FormatError(u"Secret is empty"_s);
    return out;
}

QString base32Encode(QByteArrayView bytes) {
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (const char b : bytes) {
        accumulator = (accumulator << 8) | std::uint8_t(b);
        pending += 8;
        // At most four bits wait from before, so a byte yields one or two characters.
        while (pending >= 5) {
            pending -= 5;
            out += QLatin1Char(kAlphabet[(accumulator >> pending) & 31]);
        }
        accumulator &= (1u << pending) - 1;
    }
    // Fills the last group with zero bits on the right: the byte 0x66 gives 12 (M), leaves 6 in
    // three bits, and 6 << 2 = 24 gives Y.
    if (pending > 0)
        out += QLatin1Char(kAlphabet[(accumulator << (5 - pending)) & 31]);
    return out;
}

QString cleanBase32(QStringView text) {
    const Upper upper(text);
    QString out;
    out.reserve(upper.view.size());
    for (qsizetype i = 0; i < upper.view.size(); ++i) {
        const char16_t c = upper.at(i);
        if (!removedFromKey(c))
            out += QChar(c);
    }
    return out;
}

} // namespace zendari
