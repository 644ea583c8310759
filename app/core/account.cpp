/*
 * Converts account records to JSON in two ways, as a document object and as text appended straight
 * to a string, and reads them back from a parsed object. Both writers take the algorithm's name
 * from one switch, and the reader compares against that same switch, so the spellings can't drift
 * apart. Reading goes through small helpers that turn a missing or mistyped member into a
 * FormatError naming it. A change to the member set has to be made in both writers and the reader
 * together.
 */
#include "account.h"

#include "crypto.h"
#include "format_error.h"
#include "json_writer.h"

namespace zendari {

using namespace Qt::StringLiterals;

QString typeName(OtpType type) {
    return type == OtpType::hotp ? u"hotp"_s : u"totp"_s;
}

namespace {

const char* algorithmText(OtpAlgorithm algorithm) {
    switch (algorithm) {
    case OtpAlgorithm::sha256:
        return "sha256";
    case OtpAlgorithm::sha512:
        return "sha512";
    case OtpAlgorithm::sha1:
        // SHA-1 leaves the switch to share the final return, so a value outside the enumeration
        // also yields "sha1".
        break;
    }
    return "sha1";
}

} // namespace

QString algorithmName(OtpAlgorithm algorithm) {
    return QString::fromLatin1(algorithmText(algorithm));
}

std::optional<OtpType> otpTypeFromName(QStringView name) {
    // The match is exact and case-sensitive: "TOTP" gives no type.
    if (name == u"totp")
        return OtpType::totp;
    if (name == u"hotp")
        return OtpType::hotp;
    return std::nullopt;
}

std::optional<OtpAlgorithm> otpAlgorithmFromName(QStringView name) {
    // An algorithm added to the enumeration must join this list as well as the switch, or records
    // written with it can't be read back.
    for (const OtpAlgorithm a : {OtpAlgorithm::sha1, OtpAlgorithm::sha256, OtpAlgorithm::sha512})
        if (name == QLatin1StringView(algorithmText(a)))
            return a;
    return std::nullopt;
}

// Inside the parentheses each name means the parameter, not the field. Without a creation time the
// record gets the current one.
Account::Account(QString id, QString issuer, QString label, QString secret, OtpType type,
                 OtpAlgorithm algorithm, qint64 digits, qint64 period, qint64 counter, QStringList domains,
                 std::optional<Timestamp> createdAt, qint64 order)
    : id(std::move(id)), type(type), issuer(std::move(issuer)), label(std::move(label)),
      secret(std::move(secret)), algorithm(algorithm), digits(digits), period(period), counter(counter),
      domains(std::move(domains)), createdAt(createdAt.value_or(nowUtc())), order(order) {}

Json Account::toJson() const {
    // Starts as an explicit array because a default Json is null: an account without domains must
    // still write [], which fromJson requires.
    Json domainList = Json::array();
    for (const QString& d : domains)
        domainList.push_back(toUtf8(d));
    return Json{
        {"id", toUtf8(id)},
        {"type", toUtf8(typeName(type))},
        {"issuer", toUtf8(issuer)},
        {"label", toUtf8(label)},
        {"secret", toUtf8(secret)},
        {"algorithm", algorithmText(algorithm)},
        {"digits", digits},
        {"period", period},
        {"counter", counter},
        {"domains", std::move(domainList)},
        {"createdAt", toUtf8(formatIso8601Utc(createdAt))},
        {"order", order},
    };
}

void Account::appendJson(std::string& out) const {
    out += R"({"id":)";
    appendJsonString(out, id);
    out += R"(,"type":)";
    out += type == OtpType::hotp ? R"("hotp")" : R"("totp")";
    out += R"(,"issuer":)";
    appendJsonString(out, issuer);
    out += R"(,"label":)";
    appendJsonString(out, label);
    out += R"(,"secret":)";
    appendJsonString(out, secret);
    // The quotes around the algorithm sit in the literals before and after it, as they do for
    // createdAt; appendJsonString is relied on to add them for the other strings.
    out += R"(,"algorithm":")";
    out += algorithmText(algorithm);
    out += R"(","digits":)";
    appendJsonInt(out, digits);
    out += R"(,"period":)";
    appendJsonInt(out, period);
    out += R"(,"counter":)";
    appendJsonInt(out, counter);
    out += R"(,"domains":[)";
    for (qsizetype i = 0; i < domains.size(); ++i) {
        // The comma goes before every element but the first: two domains give ["a","b"], none
        // gives [].
        if (i > 0)
            out += ',';
        appendJsonString(out, domains[i]);
    }
    out += R"(],"createdAt":")";
    appendIso8601Utc(out, createdAt);
    out += R"(","order":)";
    appendJsonInt(out, order);
    out += '}';
}

namespace {

// Returns a reference into `object`, which must therefore outlive the result.
const Json& member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw FormatError(u"The account has no \"%1\"."_s.arg(QLatin1StringView(key)));
    return *it;
}

QString stringMember(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_string())
        throw FormatError(u"The account's \"%1\" is not text."_s.arg(QLatin1StringView(key)));
    return fromUtf8(v.get_ref<const std::string&>());
}

qint64 integerMember(const Json& object, const char* key) {
    // A fraction is refused even when whole, such as 30.0, and 9223372036854775808 is refused
    // instead of wrapping negative. Negative integers pass, since no range is checked here.
    const Json& v = member(object, key);
    // Unsigned values above the signed range do not fit the record.
    if (v.is_number_integer() && (!v.is_number_unsigned() || v.get<std::uint64_t>() <= INT64_MAX))
        return v.get<qint64>();
    throw FormatError(u"The account's \"%1\" is not a whole number."_s.arg(QLatin1StringView(key)));
}

} // namespace

Account Account::fromJson(const Json& object) {
    if (!object.is_object())
        throw FormatError(u"An account is not a JSON object."_s);

    const std::optional<OtpType> type = otpTypeFromName(stringMember(object, "type"));
    if (!type)
        throw FormatError(u"The account's type is not known."_s);
    const std::optional<OtpAlgorithm> algorithm = otpAlgorithmFromName(stringMember(object, "algorithm"));
    if (!algorithm)
        throw FormatError(u"The account's algorithm is not known."_s);

    const Json& domainList = member(object, "domains");
    if (!domainList.is_array())
        throw FormatError(u"The account's \"domains\" is not a list."_s);
    QStringList domains;
    domains.reserve(qsizetype(domainList.size()));
    for (const Json& d : domainList) {
        if (!d.is_string())
            throw FormatError(u"The account's \"domains\" holds something that is not text."_s);
        domains.append(fromUtf8(d.get_ref<const std::string&>()));
    }

    // The date is required: passing an empty optional on would make the constructor stamp the
    // record with the time of loading.
    const auto createdAt = parseIso8601(stringMember(object, "createdAt"));
    if (!createdAt)
        throw FormatError(u"The account's \"createdAt\" is not a date."_s);

    return Account(stringMember(object, "id"), stringMember(object, "issuer"), stringMember(object, "label"),
                   stringMember(object, "secret"), *type, *algorithm, integerMember(object, "digits"),
                   integerMember(object, "period"), integerMember(object, "counter"), std::move(domains),
                   *createdAt, integerMember(object, "order"));
}

QString newId() {
    return QString::fromLatin1(crypto::randomBytes(16).toHex());
}

} // namespace zendari
