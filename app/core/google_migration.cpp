/*
 * Turns the text of an export link into accounts. parseGoogleMigration takes the "data" parameter
 * out of the link, decodes its base64 and walks the outer message with one WireFields reader; the
 * bytes of each account field go to _otp, which walks them with a second reader and builds one
 * Account. The readers hand out views into the decoded payload, so it has to outlive them. A
 * FormatError from either level ends the whole parse, and no partial list comes back.
 */
#include "google_migration.h"

#include "base32.h"
#include "base64.h"
#include "format_error.h"
#include "url_query.h"

#include <QStringDecoder>
#include <QUrl>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

const QString kUnreadable = u"That Google Authenticator code couldn't be read."_s;
const QString kDamaged = u"That Google Authenticator code is damaged."_s;
const QString kNoAccounts = u"That Google Authenticator code has no accounts in it."_s;
const QString kNoSecret = u"An account in that code has no secret."_s;
const QString kMd5 = u"An account in that code uses MD5, which Zendari Auth doesn't support."_s;
const QString kBadText = u"A name in that Google Authenticator code couldn't be read."_s;

QString strictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder call is lazy: the conversion runs when its result becomes a QString. With "auto"
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw FormatError(kBadText);
    return text;
}

} // namespace

// Adds seven bits per byte, lowest group first, until a byte without the top bit: 0x96 0x01 gives
// 22 + (1 << 7) = 150.
std::uint64_t WireFields::_readVarint() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        if (_pos >= _data.size())
            throw FormatError(kDamaged);
        const auto b = std::uint8_t(_data[_pos++]);
        // Bits beyond 64 are dropped, so a varint of any length is accepted.
        if (shift < 64)
            value |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
}

bool WireFields::next(Field& field) {
    while (_pos < _data.size()) {
        const std::uint64_t key = _readVarint();
        // The low three bits of the key are the wire type and the rest is the field number: 0x0A
        // is field 1 with type 2.
        field.number = key >> 3;
        switch (key & 7) {
        case 0:
            field.isBytes = false;
            field.varint = _readVarint();
            field.bytes = {};
            return true;
        case 1: // fixed 64-bit: skipped; one cut short simply ends the message
            _pos += 8;
            continue;
        case 2: {
            const std::uint64_t length = _readVarint();
            // Compared unsigned, before the cast: a length beyond the signed range would turn
            // negative as a qsizetype and slip past a signed check.
            if (length > std::uint64_t(_data.size() - _pos))
                throw FormatError(kDamaged);
            field.isBytes = true;
            field.varint = 0;
            field.bytes = _data.sliced(_pos, qsizetype(length));
            _pos += qsizetype(length);
            return true;
        }
        case 5: // fixed 32-bit
            _pos += 4;
            continue;
        default: // groups and the reserved wire types
            throw FormatError(kDamaged);
        }
    }
    return false;
}

Account _otp(QByteArrayView message) {
    QByteArrayView secret;
    QString name, issuer;
    // What a message that leaves these fields out gets: SHA-1, six digits, TOTP and counter 0.
    std::uint64_t algorithm = 1, digits = 1, type = 2, counter = 0;

    WireFields fields(message);
    WireFields::Field f;
    while (fields.next(f)) {
        if (f.number < 1 || f.number > 7)
            continue;
        // Fields 1 to 3 must be bytes and 4 to 7 varints. A repeated field overwrites the earlier
        // value.
        const bool wantsBytes = f.number <= 3;
        if (f.isBytes != wantsBytes)
            throw FormatError(kDamaged);
        switch (f.number) {
        case 1:
            secret = f.bytes;
            break;
        case 2:
            name = strictUtf8(f.bytes);
            break;
        case 3:
            issuer = strictUtf8(f.bytes);
            break;
        case 4:
            algorithm = f.varint;
            break;
        case 5:
            digits = f.varint;
            break;
        case 6:
            type = f.varint;
            break;
        case 7:
            counter = f.varint;
            break;
        }
    }
    if (secret.isEmpty())
        throw FormatError(kNoSecret);
    // The same bound as a setup link's counter, so no account enters without being able to make a code.
    if (counter > std::uint64_t(kMaxCounter))
        throw FormatError(u"Counter is too large."_s);

    QString label = name;
    // "Example:alice" without an issuer gives issuer "Example" and label "alice". When the issuer
    // is set, the prefix is still cut from the label. Only the first colon splits, so "A:b:c"
    // leaves "b:c".
    if (const qsizetype colon = name.indexOf(u':'); colon >= 0) {
        if (issuer.isEmpty())
            issuer = name.left(colon);
        label = name.mid(colon + 1);
    }

    OtpAlgorithm alg = OtpAlgorithm::sha1;
    if (algorithm == 2)
        alg = OtpAlgorithm::sha256;
    else if (algorithm == 3)
        alg = OtpAlgorithm::sha512;
    else if (algorithm == 4)
        throw FormatError(kMd5);

    return Account(newId(), issuer.trimmed(), label.trimmed(), base32Encode(secret),
                   type == 1 ? OtpType::hotp : OtpType::totp, alg, digits == 2 ? 8 : 6, 30, qint64(counter));
}

QList<AccountPtr> parseGoogleMigration(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        throw FormatError(kUnreadable);
    QString data = formQueryParameters(url).value(u"data"_s);
    data.replace(u' ', u'+'); // a "+" that form decoding turned into a space
    const std::optional<QByteArray> payload = decodeBase64Lenient(data);
    if (!payload)
        throw FormatError(kUnreadable);

    QList<AccountPtr> accounts;
    WireFields fields(*payload);
    WireFields::Field f;
    // Other outer fields are passed over, as is a field 1 that isn't bytes; inside _otp the same
    // mismatch is an error.
    while (fields.next(f))
        if (f.number == 1 && f.isBytes)
            accounts.append(std::make_shared<Account>(_otp(f.bytes)));
    if (accounts.isEmpty())
        throw FormatError(kNoAccounts);
    return accounts;
}

} // namespace zendari
