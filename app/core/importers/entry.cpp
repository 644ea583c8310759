#include "core/importers/readers.h"
#include "core/otpauth_uri.h"

#include <QUrl>

namespace zendari {

using namespace Qt::StringLiterals;

namespace importers {

namespace {

// A number or text as a link parameter would carry it; nothing for a value no link could hold.
std::optional<QString> parameterText(const Json& value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>())
                                          : QString::number(value.get<std::int64_t>());
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>());
    return std::nullopt;
}

// The account for an entry, or nothing when the entry can't be used here.
AccountPtr checkedAccount(const Entry& entry) {
    const QString type = entry.type.toLower();
    if (type != u"totp" && type != u"hotp")
        return nullptr;
    if (!entry.secret || !entry.secret->is_string())
        return nullptr;

    // The entry becomes the query of a setup link and goes through the link reader, so that an import
    // accepts exactly what pasting the account's link would (secret, algorithm, digits, period, counter).
    QString link = u"otpauth://"_s + type + u"/?secret="_s +
                   QString::fromLatin1(QUrl::toPercentEncoding(*parameterText(*entry.secret)));
    const std::pair<const char*, const Json*> parameters[] = {
        {"algorithm", entry.algorithm},
        {"digits", entry.digits},
        {"period", entry.period},
        {"counter", entry.counter},
    };
    for (const auto& [name, value] : parameters) {
        if (!value || value->is_null())
            continue; // the link's default
        const std::optional<QString> text = parameterText(*value);
        if (!text)
            return nullptr;
        link += u'&' + QLatin1StringView(name) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*text));
    }

    try {
        auto account = std::make_shared<Account>(parseOtpauthUri(link));
        account->issuer = entry.issuer.trimmed();
        account->label = entry.label.trimmed();
        return account;
    } catch (const FormatError&) {
        return nullptr;
    }
}

} // namespace

void addEntry(ImportResult& result, const Entry& entry) {
    if (AccountPtr account = checkedAccount(entry))
        result.accounts.append(std::move(account));
    else
        ++result.skipped;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString textMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? fromUtf8(value->get_ref<const std::string&>()) : QString();
}

} // namespace importers

} // namespace zendari
