/*
 * Turns a setup link into an account and an account back into a link. Reading goes from scheme and
 * code type through the secret and the label to the numeric parameters, and the first part that
 * fails throws FormatError, so an account is built only once everything has passed. Writing
 * assembles label and query with two different escapers, because a space and a plus sign mean
 * different things in a path and in a query. The functions share no state.
 */
#include "otpauth_uri.h"

#include "base32.h"
#include "format_error.h"
#include "url_query.h"

#include <QUrl>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Percent escapes only; a plus sign stays a plus sign.
QString percentDecode(QStringView encoded) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
}

// Takes an unsigned byte, so the bytes of a non-ASCII character fall outside each range and get
// escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Works on one UTF-8 byte, so a character of several bytes becomes several escapes: é is C3 A9 and
// gives %C3%A9.
void appendEscape(QString& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(hex[c >> 4]);
    out += QLatin1Char(hex[c & 15]);
}

// The label keeps what a path may hold as it is: unreserved characters, sub-delimiters, ":", "@" and "/",
// and escapes that are already valid.
QString encodeLabel(const QString& text) {
    static constexpr std::string_view keep = "!$&'()*+,;=:@/";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Characters such as ? and # are not in the kept set: left bare they would end the path
        // early. A percent sign stays only when two hex digits follow, so "a%20b" is kept while
        // "5%" becomes "5%25".
        if (isUnreserved(c) || keep.find(char(c)) != std::string_view::npos)
            out += QLatin1Char(char(c));
        else if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2]))
            out += u'%';
        else
            appendEscape(out, c);
    }
    return out;
}

// A space is written as a plus sign, so a real plus has to be escaped as %2B to stay distinct from
// it.
QString encodeQueryComponent(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out += QLatin1Char(ch);
        else if (c == ' ')
            out += u'+';
        else
            appendEscape(out, c);
    }
    return out;
}

} // namespace

std::optional<qint64> parseIntegerLiteral(QStringView text) {
    QStringView s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal and is then refused
    // at the x.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value still fits.
    qint64 value = 0;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = 10 + (c - u'a');
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = 10 + (c - u'A');
        if (d < 0 || d >= base)
            return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined. Division rounds towards
        // zero, which makes the limit exact: with value -922337203685477580 in base 10, a next
        // digit of 8 lands on the minimum and passes, while 9 is refused.
        if (value < (std::numeric_limits<qint64>::min() + d) / base)
            return std::nullopt;
        value = value * base - d;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
        // minus sign.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

Account parseOtpauthUri(const QString& text) {
    const QString notALink = u"That is not an otpauth:// link."_s;

    // Tolerant parsing escapes stray spaces and non-ASCII characters, the way an address bar does, so a
    // pasted link with "My Bank" in its label still reads.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(u"otpauth", Qt::CaseInsensitive) != 0)
        throw FormatError(notALink);

    const QString host = url.host().toLower();
    const std::optional<OtpType> type = otpTypeFromName(host);
    if (!type)
        throw FormatError(u"Unsupported code type \"%1\"."_s.arg(host));

    const QHash<QString, QString> params = formQueryParameters(url);
    const QString secret = params.value(u"secret"_s);
    if (secret.isEmpty())
        throw FormatError(u"The link has no secret."_s);
    // Called only for its check and the result is dropped; the account stores the text from
    // cleanBase32 below.
    base32Decode(secret); // its message passes through unchanged

    // The label comes from the encoded path, so an escaped colon splits like a plain one and an escaped
    // slash stays part of the name.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    // Only the colon is unescaped before the split; the rest is decoded afterwards, part by part.
    // "Acme%3Abob%2Fwork" gives issuer "Acme" and label "bob/work". Later colons stay in the
    // label.
    path.replace(u"%3A"_s, u":"_s, Qt::CaseInsensitive);
    const qsizetype colon = path.indexOf(u':');
    const QString issuerPart = colon < 0 ? QString() : percentDecode(QStringView(path).left(colon)).trimmed();
    const QString label =
        percentDecode(colon < 0 ? QStringView(path) : QStringView(path).mid(colon + 1)).trimmed();

    const QString algorithmName = params.value(u"algorithm"_s, u"SHA1"_s).toUpper();
    const std::optional<OtpAlgorithm> algorithm = otpAlgorithmFromName(algorithmName.toLower());
    if (!algorithm)
        throw FormatError(u"Unsupported algorithm \"%1\"."_s.arg(algorithmName));

    // The defaults here and below stand in only for a missing key; an empty value doesn't parse
    // and is refused. Period and counter are both checked whatever the code type, so a bad period
    // also fails an hotp link.
    const auto digits = parseIntegerLiteral(params.value(u"digits"_s, u"6"_s));
    if (!digits || *digits < 6 || *digits > 8)
        throw FormatError(u"Digits must be 6, 7 or 8."_s);
    const auto period = parseIntegerLiteral(params.value(u"period"_s, u"30"_s));
    if (!period || *period < kMinPeriod)
        throw FormatError(u"Period must be a positive number."_s);
    if (*period > kMaxPeriod)
        throw FormatError(u"Period must be a day or less."_s);
    const auto counter = parseIntegerLiteral(params.value(u"counter"_s, u"0"_s));
    if (!counter || *counter < 0)
        throw FormatError(u"Counter must be zero or more."_s);
    if (*counter > kMaxCounter)
        throw FormatError(u"Counter is too large."_s);

    const QString issuerParam = params.value(u"issuer"_s).trimmed();
    // The issuer parameter wins over the label's prefix, which is used when the parameter is
    // absent or blank.
    const QString issuer = issuerParam.isEmpty() ? issuerPart : issuerParam;

    return Account(newId(), issuer, label, cleanBase32(secret), *type, *algorithm, *digits, *period,
                   *counter);
}

QString toOtpauthUri(const Account& account) {
    const QString labelText =
        account.issuer.isEmpty() ? account.label : account.issuer + u':' + account.label;

    QString query = u"secret="_s + encodeQueryComponent(account.secret);
    if (!account.issuer.isEmpty())
        query += u"&issuer="_s + encodeQueryComponent(account.issuer);
    query += u"&algorithm="_s + algorithmName(account.algorithm).toUpper();
    query += u"&digits="_s + QString::number(account.digits);
    // Only the value that the code type uses is written; reading the link back gives the other its
    // default, 30 for the period or 0 for the counter.
    if (account.type == OtpType::totp)
        query += u"&period="_s + QString::number(account.period);
    else
        query += u"&counter="_s + QString::number(account.counter);

    return u"otpauth://"_s + typeName(account.type) + u'/' + encodeLabel(labelText) + u'?' + query;
}

} // namespace zendari
