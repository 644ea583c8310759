/*
 * Reads the vault's two JSON texts in a single pass: the sealed envelope into its nonce,
 * ciphertext and mac bytes, and the clear text into account records and a settings tree. A Scanner
 * cursor moves forward only and hands each member or element to a callback, which has to consume
 * exactly that value before returning. Broken JSON throws VaultTextError at once through refuse().
 * A well-formed value of the wrong kind is instead passed over and remembered, because a later
 * duplicate key may still replace it, and it is judged after its object has been read.
 */
#include "vault_reader.h"

#include "base64.h"

#include <charconv>
#include <cstring>

namespace zendari {

namespace {

[[noreturn]] void refuse(const char* why) {
    throw VaultTextError(why);
}

// Multiplying kOnes by a byte value repeats that byte across the word, so kOnes * 0x20 is
// 0x2020202020202020 and eight bytes can be compared at once.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when any byte of the word is below 0x20, is '"' or '\\', or has its high bit set: the bytes a string
// can't be copied over without a closer look.
inline bool hasSpecialByte(std::uint64_t w) {
    // Nonzero exactly when some byte of v is zero. A borrow out of a zero byte can also flag the
    // byte above it, which does no harm because only "any or none" is asked.
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // The same trick with 0x20 as the bound: 0x1F - 0x20 wraps to 0xFF and sets the high bit,
    // while 0x20 - 0x20 gives 0 and does not. `~w` drops bytes that had the high bit set already;
    // the last term of the result catches those.
    const std::uint64_t below20 = (w - kOnes * 0x20) & ~w & kHighs;
    return (below20 | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) | (w & kHighs)) != 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which escape() ensures. U+00E9
// becomes C3 A9, and U+1F600 becomes F0 9F 98 80.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Whether a number that isn't a 64-bit integer still is a finite double: nlohmann refuses the rest as
// "number overflow". std::from_chars says out of range for both overflow and underflow, so the decimal
// magnitude tells them apart.
bool isFiniteNumber(const char* begin, const char* end) {
    // The text has already passed the grammar in number(), so it isn't empty and the hand-written
    // scan below needs no syntax checks of its own.
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc())
        return true;
    if (ec != std::errc::result_out_of_range)
        return false;
    const char* p = begin;
    if (*p == '-')
        ++p;
    // Leading zeros don't count as integer digits: 007.5 would have one, not three. For a number
    // below one, the zeros between the point and the first nonzero digit are counted instead.
    qint64 intDigits = 0, leadingFractionZeros = 0;
    bool sawNonZero = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (sawNonZero || *p != '0') {
            sawNonZero = true;
            ++intDigits;
        }
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (*p != '0')
                sawNonZero = true;
            if (!sawNonZero)
                ++leadingFractionZeros;
        }
    // Decided before the exponent is looked at, since zero stays zero whatever power of ten
    // follows.
    if (!sawNonZero)
        return true; // zero
    qint64 exponent = 0;
    bool negativeExponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        // The cap at 2^40 keeps exponent * 10 + 9 well inside 64 bits however many exponent digits
        // the text has, and is still far beyond what a double can hold.
        for (; p < end; ++p)
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
    }
    if (negativeExponent)
        exponent = -exponent;
    // The power of ten of the first nonzero digit. 123e400 gives 3 - 1 + 400 = 402, an overflow;
    // 0.001e-400 gives -400 - (2 + 1) = -403, an underflow.
    const qint64 magnitude = intDigits > 0 ? intDigits - 1 + exponent : exponent - (leadingFractionZeros + 1);
    return magnitude < 0; // out of range below: underflow to zero, which is finite
}

// A cursor over JSON text with exactly the grammar nlohmann's parser accepts (strict UTF-8 in strings, no
// trailing commas, a byte-order mark skipped at the start), and the nesting bound of parseJsonBounded.
class Scanner {
public:
    // Keeps pointers into `text` and copies nothing, so the text must outlive the scanner and the
    // views string() returns.
    explicit Scanner(std::string_view text) : _p(text.data()), _end(text.data() + text.size()) {
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            _p += 3;
    }

    // Where the cursor stands, white space included. Call peek() first to get the start of the
    // next value.
    const char* position() const { return _p; }

    // The next byte that is not white space; refuses the end of the text.
    char peek() {
        // Skips the white space for good but leaves the byte itself unread, so peeking twice gives
        // the same byte.
        skipSpace();
        if (_p == _end)
            refuse("unexpected end");
        return *_p;
    }

    // To be called after the outermost value; without it, trailing text such as a second object
    // would go unnoticed.
    void finish() {
        skipSpace();
        if (_p != _end)
            refuse("text after the value");
    }

    // Calls onMember(key) with the scanner on each member's value, which onMember must consume.
    template <typename F> void object(F&& onMember) {
        if (peek() != '{')
            refuse("not an object");
        ++_p;
        // Counts this level before any member is read, so the recursion through skipValue() is
        // stopped at the bound. Both ways out of the function take the level off again.
        enter();
        if (peek() == '}') {
            ++_p;
            --_depth;
            return;
        }
        // Local to this call, so an object nested in a member's value can't overwrite the key that
        // onMember is still looking at.
        std::string keyScratch;
        for (;;) {
            // Also what refuses a trailing comma: in {"a":1,} the loop comes round, finds '}' and
            // not a quote.
            if (peek() != '"')
                refuse("member without a name");
            const std::string_view key = string(keyScratch);
            if (peek() != ':')
                refuse("member without a colon");
            ++_p;
            onMember(key);
            const char c = peek();
            ++_p;
            if (c == '}')
                break;
            if (c != ',')
                refuse("bad separator in an object");
        }
        --_depth;
    }

    // Calls onElement() with the scanner on each element, which onElement must consume.
    template <typename F> void array(F&& onElement) {
        if (peek() != '[')
            refuse("not an array");
        ++_p;
        enter();
        if (peek() == ']') {
            ++_p;
            --_depth;
            return;
        }
        for (;;) {
            // A trailing comma is left to the callback to refuse. With [1,] it is called at ']',
            // where skipValue() ends in number(), which refuses that byte.
            onElement();
            const char c = peek();
            ++_p;
            if (c == ']')
                break;
            if (c != ',')
                refuse("bad separator in an array");
        }
        --_depth;
    }

    // A string's content as UTF-8. Points into the text when the string has no escapes, else into scratch.
    std::string_view string(std::string& scratch) {
        if (peek() != '"')
            refuse("not a string");
        const char* start = ++_p;
        scanPlain();
        // The common case: the closing quote was reached without a backslash, so nothing is
        // copied. The cursor moves past the quote, which the length leaves out.
        if (_p < _end && *_p == '"')
            return {start, std::size_t(_p++ - start)};
        // The scan stopped at a backslash or at the end of the text. The plain part so far is
        // copied, replacing whatever scratch held, and the rest is appended piece by piece.
        scratch.assign(start, std::size_t(_p - start));
        for (;;) {
            if (_p == _end)
                refuse("unterminated string");
            const char c = *_p;
            if (c == '"') {
                ++_p;
                return scratch;
            }
            if (c == '\\') {
                escape(scratch);
            } else {
                // This byte is neither a quote nor a backslash, so scanPlain() either moves
                // forward or throws, and the loop can't stall.
                const char* from = _p;
                scanPlain();
                scratch.append(from, std::size_t(_p - from));
            }
        }
    }

    // A number; `integer` holds it when it is an integer literal within 64 bits (what the account record
    // takes), otherwise the number is only checked.
    std::optional<qint64> number() {
        skipSpace();
        const char* start = _p;
        if (_p < _end && *_p == '-')
            ++_p;
        if (_p == _end)
            refuse("bad number");
        // A leading zero stands alone. In 01 the number ends after the 0, and the caller then
        // refuses the 1 as a bad separator.
        if (*_p == '0')
            ++_p;
        else if (*_p >= '1' && *_p <= '9')
            skipDigits();
        else
            refuse("bad number");
        bool integer = true;
        if (_p < _end && *_p == '.') {
            ++_p;
            if (!skipDigits())
                refuse("bad fraction");
            integer = false;
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-'))
                ++_p;
            if (!skipDigits())
                refuse("bad exponent");
            integer = false;
        }
        // An integer too large for qint64 falls through to the check below: 9223372036854775808 is
        // a finite double, so the result is empty and nothing is refused. 1.0 and 1e3 also give an
        // empty result, since they aren't integer literals.
        if (integer) {
            qint64 value = 0;
            const auto [ptr, ec] = std::from_chars(start, _p, value);
            if (ec == std::errc() && ptr == _p)
                return value;
        }
        if (!isFiniteNumber(start, _p))
            refuse("number overflow");
        return std::nullopt;
    }

    // Any value, checked and passed over.
    void skipValue() {
        switch (peek()) {
        case '{':
            object([this](std::string_view) { skipValue(); });
            return;
        case '[':
            array([this] { skipValue(); });
            return;
        case '"':
            string(_scratch);
            return;
        case 't':
            literal("true");
            return;
        case 'f':
            literal("false");
            return;
        case 'n':
            literal("null");
            return;
        default:
            // Takes every byte that starts no other value, so a stray ']' or letter is refused
            // here as a bad number.
            number();
        }
    }

    bool skipNull() {
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }

private:
    void skipSpace() {
        while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    bool skipDigits() {
        const char* from = _p;
        while (_p < _end && *_p >= '0' && *_p <= '9')
            ++_p;
        return _p != from;
    }

    void enter() {
        if (++_depth > kMaxJsonDepth)
            refuse("nested too deeply");
    }

    // Doesn't look at what follows the word: in `truex` the x is refused by the caller's separator
    // check or by finish().
    void literal(std::string_view word) {
        if (std::size_t(_end - _p) < word.size() || std::string_view(_p, word.size()) != word)
            refuse("bad literal");
        _p += word.size();
    }

    // Passes over plain characters and well-formed UTF-8 sequences; stops at '"', '\\' or the end, and
    // refuses control characters and malformed UTF-8.
    void scanPlain() {
        for (;;) {
            // Fast path, eight plain ASCII bytes at a time. A word with a special byte is walked
            // byte by byte below, and after each plain byte the fast path is tried again.
            while (_end - _p >= 8) {
                std::uint64_t w;
                // Copied with memcpy because the cursor may stand at any address, and reading a
                // word through a cast pointer would need alignment.
                std::memcpy(&w, _p, 8);
                if (hasSpecialByte(w))
                    break;
                _p += 8;
            }
            if (_p == _end)
                return;
            const auto c = static_cast<unsigned char>(*_p);
            if (c == '"' || c == '\\')
                return;
            if (c < 0x20)
                refuse("control character in a string");
            if (c < 0x80) {
                ++_p;
                continue;
            }
            utf8Sequence();
        }
    }

    // One multi-byte UTF-8 sequence, with the ranges of RFC 3629 (no overlong forms, no surrogates).
    void utf8Sequence() {
        const auto at = [this](std::ptrdiff_t i) {
            // Past the end it gives 0, which lies in none of the ranges below, so a sequence cut
            // off by the end of the text is refused without reading beyond it.
            return _end - _p > i ? static_cast<unsigned char>(_p[i]) : 0u;
        };
        const unsigned c = at(0);
        const auto inRange = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
        int length = 0;
        bool ok = false;
        // Lead bytes 0x80 to 0xC1 and 0xF5 upward match no branch and leave `ok` false: they are
        // stray continuation bytes, overlong two-byte forms, or above U+10FFFF.
        if (inRange(c, 0xC2, 0xDF)) {
            length = 2;
            ok = inRange(at(1), 0x80, 0xBF);
        } else if (c == 0xE0) {
            length = 3;
            // A second byte below 0xA0 would spell a code point under U+0800, which has a shorter
            // form.
            ok = inRange(at(1), 0xA0, 0xBF) && inRange(at(2), 0x80, 0xBF);
        } else if (inRange(c, 0xE1, 0xEC) || c == 0xEE || c == 0xEF) {
            length = 3;
            ok = inRange(at(1), 0x80, 0xBF) && inRange(at(2), 0x80, 0xBF);
        } else if (c == 0xED) {
            length = 3;
            // A second byte above 0x9F would spell a surrogate, U+D800 to U+DFFF.
            ok = inRange(at(1), 0x80, 0x9F) && inRange(at(2), 0x80, 0xBF);
        } else if (c == 0xF0) {
            length = 4;
            // A second byte below 0x90 would spell a code point under U+10000, which fits in three
            // bytes.
            ok = inRange(at(1), 0x90, 0xBF) && inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF);
        } else if (inRange(c, 0xF1, 0xF3)) {
            length = 4;
            ok = inRange(at(1), 0x80, 0xBF) && inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF);
        } else if (c == 0xF4) {
            length = 4;
            // A second byte above 0x8F would go past U+10FFFF, the last code point.
            ok = inRange(at(1), 0x80, 0x8F) && inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF);
        }
        if (!ok)
            refuse("malformed UTF-8");
        _p += length;
    }

    char32_t hex4() {
        if (_end - _p < 4)
            refuse("short escape");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexValue(_p[i]);
            if (d < 0)
                refuse("bad escape");
            v = v * 16 + char32_t(d);
        }
        _p += 4;
        return v;
    }

    // Expects the cursor on a backslash and leaves it after the whole escape, both halves of a
    // surrogate pair included. The decoded character goes straight to `out`, so an escaped quote
    // doesn't end the string.
    void escape(std::string& out) {
        ++_p; // the backslash
        if (_p == _end)
            refuse("unterminated escape");
        const char c = *_p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            refuse("bad escape");
        }
        char32_t code = hex4();
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate must be followed at once by an escaped low one.
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u')
                refuse("lone surrogate");
            _p += 2;
            const char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                refuse("lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            refuse("lone surrogate");
        }
        appendUtf8(out, code);
    }

    const char* _p;
    const char* _end;
    // Objects and arrays open at the cursor. It isn't wound back when refuse() throws, so a
    // scanner is of no use after a failure.
    int _depth = 0;
    // Holds only strings that skipValue() throws away, so overwriting it at any depth does no
    // harm.
    std::string _scratch;
};

// One member of an account as it was last given: duplicate keys keep the last value, as the DOM does.
struct TextSlot {
    bool present = false;
    bool ok = false;
    // May point into this slot's own `scratch`, so a slot is used in place and not copied.
    // Meaningful only while `ok` is true.
    std::string_view value;
    std::string scratch;

    void read(Scanner& s) {
        present = true;
        // Set anew on each call, so a bad later duplicate spoils a good earlier one:
        // {"id":"a","id":1} leaves `ok` false.
        ok = s.peek() == '"';
        if (ok)
            value = s.string(scratch);
        else
            s.skipValue();
    }
    QString text() const { return QString::fromUtf8(value.data(), qsizetype(value.size())); }
};

struct IntegerSlot {
    bool present = false;
    // Empty for anything but an integer literal within 64 bits; 1.5 and "6" both leave it so, and
    // the account is then refused.
    std::optional<qint64> value;

    void read(Scanner& s) {
        present = true;
        const char c = s.peek();
        if (c == '-' || (c >= '0' && c <= '9')) {
            value = s.number();
        } else {
            value.reset();
            s.skipValue();
        }
    }
};

// An account object, consumed whole; nothing when Account::fromJson would refuse it.
AccountPtr readAccount(Scanner& s) {
    // Nothing is returned early on a bad member: the scanner must end up after the closing brace
    // for the caller's array loop to go on.
    TextSlot id, type, issuer, label, secret, algorithm, createdAt;
    IntegerSlot digits, period, counter, order;
    bool domainsPresent = false, domainsOk = false;
    QStringList domains;
    std::string scratch;

    s.object([&](std::string_view key) {
        if (key == "id")
            id.read(s);
        else if (key == "type")
            type.read(s);
        else if (key == "issuer")
            issuer.read(s);
        else if (key == "label")
            label.read(s);
        else if (key == "secret")
            secret.read(s);
        else if (key == "algorithm")
            algorithm.read(s);
        else if (key == "digits")
            digits.read(s);
        else if (key == "period")
            period.read(s);
        else if (key == "counter")
            counter.read(s);
        else if (key == "createdAt")
            createdAt.read(s);
        else if (key == "order")
            order.read(s);
        else if (key == "domains") {
            domainsPresent = true;
            // A repeated "domains" starts the list over, so entries of the earlier one don't
            // linger.
            domains.clear();
            domainsOk = s.peek() == '[';
            if (!domainsOk) {
                s.skipValue();
                return;
            }
            s.array([&] {
                if (s.peek() == '"') {
                    const std::string_view d = s.string(scratch);
                    domains.append(QString::fromUtf8(d.data(), qsizetype(d.size())));
                } else {
                    // Stays false for the rest of this list, but the remaining elements are still
                    // consumed.
                    domainsOk = false;
                    s.skipValue();
                }
            });
        } else {
            s.skipValue();
        }
    });

    // Walks pointers and not copies, because a copied slot's view would still point into the
    // original's scratch.
    for (const TextSlot* t : {&id, &type, &issuer, &label, &secret, &algorithm, &createdAt})
        if (!t->present || !t->ok)
            return nullptr;
    for (const IntegerSlot* i : {&digits, &period, &counter, &order})
        if (!i->present || !i->value)
            return nullptr;
    if (!domainsPresent || !domainsOk)
        return nullptr;

    // The names must match exactly, in lower case; "TOTP" makes the account unreadable.
    const auto otpType = type.value == "totp"   ? std::optional(OtpType::totp)
                         : type.value == "hotp" ? std::optional(OtpType::hotp)
                                                : std::nullopt;
    const auto otpAlgorithm = algorithm.value == "sha1"     ? std::optional(OtpAlgorithm::sha1)
                              : algorithm.value == "sha256" ? std::optional(OtpAlgorithm::sha256)
                              : algorithm.value == "sha512" ? std::optional(OtpAlgorithm::sha512)
                                                            : std::nullopt;
    if (!otpType || !otpAlgorithm)
        return nullptr;
    const auto created = parseIso8601(createdAt.text());
    if (!created)
        return nullptr;
    return std::make_shared<Account>(id.text(), issuer.text(), label.text(), secret.text(), *otpType,
                                     *otpAlgorithm, *digits.value, *period.value, *counter.value,
                                     std::move(domains), *created, *order.value);
}

} // namespace

SealedVault readSealedVault(std::string_view fileText) {
    Scanner s(fileText);
    // The slots hold views into fileText where they can, so the base64 isn't copied before it is
    // decoded.
    TextSlot nonce, ct, mac;
    s.object([&](std::string_view key) {
        if (key == "nonce")
            nonce.read(s);
        else if (key == "ct")
            ct.read(s);
        else if (key == "mac")
            mac.read(s);
        else
            s.skipValue();
    });
    // Comes before the decoding, so the three members are judged only once the whole text is known
    // to be well formed.
    s.finish();

    SealedVault sealed;
    const auto decode = [](const TextSlot& slot, QByteArray& out) {
        if (!slot.present || !slot.ok)
            refuse("missing member");
        auto bytes = decodeBase64Strict(QByteArrayView(slot.value.data(), qsizetype(slot.value.size())));
        if (!bytes)
            refuse("not base64");
        out = std::move(*bytes);
    };
    decode(nonce, sealed.nonce);
    decode(ct, sealed.ct);
    decode(mac, sealed.mac);
    return sealed;
}

// Accounts come back in the order of the array; their `order` members are read but not used to
// sort. A single unreadable account refuses the whole text, so a shortened list is not returned.
VaultContents readVaultContents(std::string_view clearText) {
    Scanner s(clearText);
    VaultContents contents;
    bool accountsPresent = false, accountsOk = false;
    const char* settingsBegin = nullptr;
    const char* settingsEnd = nullptr;

    s.object([&](std::string_view key) {
        if (key == "accounts") {
            // A later "accounts" replaces an earlier one, as in the DOM, so a bad list only counts if last.
            accountsPresent = true;
            contents.accounts.clear();
            accountsOk = s.peek() == '[';
            if (!accountsOk) {
                s.skipValue();
                return;
            }
            s.array([&] {
                // After the first bad element the others are only skipped: the list is lost
                // already, but the syntax is still checked and a later "accounts" can still be
                // reached.
                if (!accountsOk || s.peek() != '{') {
                    accountsOk = false;
                    s.skipValue();
                    return;
                }
                AccountPtr account = readAccount(s);
                if (account)
                    contents.accounts.append(std::move(account));
                else
                    accountsOk = false;
            });
        } else if (key == "settings") {
            // Moves the cursor past white space so that settingsBegin lands on the value's first
            // byte. A later "settings" overwrites both pointers, so the last one counts.
            s.peek();
            settingsBegin = s.position();
            s.skipValue();
            settingsEnd = s.position();
        } else {
            s.skipValue();
        }
    });
    s.finish();

    // An empty list passes; a missing one, or one with an unreadable entry, does not.
    if (!accountsPresent || !accountsOk)
        refuse("no list of accounts");
    if (settingsBegin) {
        // Settings are few and free-form: the checked text is handed to the DOM parser, and kept as its tree.
        Json settings = Json::parse(settingsBegin, settingsEnd);
        // A missing or null "settings" leaves contents.settings as it was constructed; an array,
        // string or number is refused.
        if (settings.is_object())
            contents.settings = std::move(settings);
        else if (!settings.is_null())
            refuse("settings not an object");
    }
    return contents;
}

} // namespace zendari
