#pragma once
// Account records at the edges of their stored form, shared by the tests of every place that writes or
// reads that form (Account::toJson, Account::appendJson, Account::fromJson and the vault's streaming
// reader), so that all four are held to the same cases.

#include "core/account.h"

#include <QList>
#include <QString>
#include <chrono>
#include <limits>

namespace zendari {

struct AccountRecordCase {
    const char* name;
    Account account;
};

inline QList<AccountRecordCase> accountRecordCases() {
    using namespace Qt::StringLiterals;
    using std::chrono::microseconds;
    const Timestamp created = fromUnixSeconds(1714558830) + microseconds(123456);
    // A record whose texts are all `text`, and otherwise ordinary.
    auto texts = [&](const char* name, const QString& text) {
        return AccountRecordCase{name, Account(u"0123456789abcdef0123456789abcdef"_s, text, text,
                                               u"JBSWY3DP"_s, OtpType::hotp, OtpAlgorithm::sha512, 8, 60, -5,
                                               {text, u"x.com"_s}, created, 42)};
    };
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    return {
        texts("plain", u"alice@example.com"_s),
        texts("quotes and backslashes", u"a\"b\\c/d"_s),
        texts("control characters", QString::fromUtf16(u"\b\f\n\r\t\x01\x1f\x7f")),
        texts("non-ASCII", u"Zoë 日本 Société"_s),
        texts("surrogate pair", QString::fromUtf16(u"key \U0001F511")),
        texts("long, past one chunk", QString(700, u'é') + u"\"end"_s),
        texts("empty texts", QString()),
        {"time-based with the defaults", Account(u"id"_s, u"ACME"_s, u"alice"_s, u"JBSWY3DP"_s)},
        {"whole numbers at the bottom of their range",
         Account(u"id"_s, u"i"_s, u"l"_s, u"S"_s, OtpType::totp, OtpAlgorithm::sha256, min, min, min, {},
                 created, min)},
        {"whole numbers at the top of their range",
         Account(u"id"_s, u"i"_s, u"l"_s, u"S"_s, OtpType::hotp, OtpAlgorithm::sha1, max, max, max, {},
                 created, max)},
        {"created in year 1, to the microsecond",
         Account(u"id"_s, u"i"_s, u"l"_s, u"S"_s, OtpType::totp, OtpAlgorithm::sha1, 6, 30, 0, {u"a.b"_s},
                 Timestamp{microseconds{-62135596800000000LL + 7}}, 0)},
        {"created on a whole second", Account(u"id"_s, u"i"_s, u"l"_s, u"S"_s, OtpType::totp,
                                              OtpAlgorithm::sha1, 6, 30, 0, {}, fromUnixSeconds(0), 1)},
    };
}

} // namespace zendari
