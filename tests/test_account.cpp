// The account record: defaults, its JSON object form and what reading that form refuses, and the four
// places that write or read that form agreeing on one table of records.

#include "core/account.h"
#include "core/format_error.h"
#include "core/vault_reader.h"
#include "support/account_records.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

Json validObject() {
    return Json::parse(R"({"id":"0123456789abcdef0123456789abcdef","type":"hotp","issuer":"ACME",
        "label":"alice","secret":"jbsw y3dp","algorithm":"sha256","digits":8,"period":60,"counter":7,
        "domains":["acme.com","login.acme.com"],"createdAt":"2024-05-01T10:20:30.123456Z","order":3})");
}

constexpr std::int64_t micros(Timestamp t) {
    return t.time_since_epoch().count();
}

} // namespace

class TestAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A zone away from UTC, so that "local time" can't pass by accident on a UTC machine.
        qputenv("TZ", "America/New_York");
        tzset();
    }

    void defaultsOfAMinimalRecord() {
        const Timestamp before = nowUtc();
        const Account a(u"id"_s, u"Issuer"_s, u"name"_s, u"JBSWY3DP"_s);
        const Timestamp after = nowUtc();
        QCOMPARE(a.type, OtpType::totp);
        QCOMPARE(a.algorithm, OtpAlgorithm::sha1);
        QCOMPARE(a.digits, 6);
        QCOMPARE(a.period, 30);
        QCOMPARE(a.counter, 0);
        QVERIFY(a.domains.isEmpty());
        QCOMPARE(a.order, 0);
        QVERIFY(a.createdAt >= before && a.createdAt <= after);
    }

    void jsonRoundTripKeepsEveryField() {
        const Account a = Account::fromJson(validObject());
        QCOMPARE(a.id, u"0123456789abcdef0123456789abcdef"_s);
        QCOMPARE(a.type, OtpType::hotp);
        QCOMPARE(a.secret, u"jbsw y3dp"_s); // stored exactly as received
        QCOMPARE(a.algorithm, OtpAlgorithm::sha256);
        QCOMPARE(a.domains, (QStringList{u"acme.com"_s, u"login.acme.com"_s}));
        QCOMPARE(micros(a.createdAt) % 1000000, 123456);

        const Json written = a.toJson();
        QCOMPARE(written.dump(), validObject().dump()); // same members, same order, same text
        const Account b = Account::fromJson(written);
        QCOMPARE(b.createdAt, a.createdAt);
        QCOMPARE(b.counter, 7);
        QCOMPARE(b.order, 3);
    }

    void emptyNamesAndUnknownMembers() {
        Json o = validObject();
        o["issuer"] = "";
        o["label"] = "";
        o["domains"] = Json::array();
        o["addedLater"] = true;
        const Account a = Account::fromJson(o);
        QVERIFY(a.issuer.isEmpty() && a.label.isEmpty() && a.domains.isEmpty());
        const Json written = a.toJson();
        QCOMPARE(written.size(), 12u);
        QVERIFY(!written.contains("addedLater"));
    }

    void fromJsonRefuses_data() {
        QTest::addColumn<QString>("removed"); // a member taken out of the valid object
        QTest::addColumn<QString>("patch");   // members replaced in it
        for (const char* key : {"id", "type", "issuer", "label", "secret", "algorithm", "digits", "period",
                                "counter", "domains", "createdAt", "order"})
            QTest::addRow("missing %s", key) << QString::fromLatin1(key) << u"{}"_s;
        const std::pair<const char*, const char*> rows[] = {
            {"type in capitals", R"({"type":"TOTP"})"},
            {"type unknown", R"({"type":"steam"})"},
            {"algorithm in capitals", R"({"algorithm":"SHA1"})"},
            {"digits as a float", R"({"digits":6.0})"},
            {"digits as text", R"({"digits":"6"})"},
            {"order with exponent", R"({"order":1e2})"},
            {"counter past 64 bits", R"({"counter":18446744073709551615})"},
            {"id as a number", R"({"id":12})"},
            {"issuer null", R"({"issuer":null})"},
            {"period null", R"({"period":null})"},
            {"label as a list", R"({"label":["a"]})"},
            {"domains holding a number", R"({"domains":["a.com",1]})"},
            {"domains as text", R"({"domains":"a.com"})"},
            {"createdAt not a date", R"({"createdAt":"yesterday"})"},
            {"createdAt month 13", R"({"createdAt":"2024-13-01T00:00:00Z"})"},
            {"createdAt 30 February", R"({"createdAt":"2024-02-30T00:00:00Z"})"},
            {"createdAt as a number", R"({"createdAt":1714557630})"},
        };
        for (const auto& [name, patch] : rows)
            QTest::newRow(name) << QString() << QString::fromUtf8(patch);
    }
    void fromJsonRefuses() {
        QFETCH(QString, removed);
        QFETCH(QString, patch);
        Json o = validObject();
        o.erase(removed.toStdString());
        const Json replacements = Json::parse(patch.toStdString());
        for (const auto& [k, v] : replacements.items())
            o[k] = v;
        QVERIFY_THROWS_EXCEPTION(FormatError, Account::fromJson(o));
    }

    void createdAtFractionDigits_data() {
        QTest::addColumn<qint64>("microsSinceEpoch");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole ms") << qint64(1714558830'123000) << u"2024-05-01T10:20:30.123Z"_s;
        QTest::newRow("micros") << qint64(1714558830'123456) << u"2024-05-01T10:20:30.123456Z"_s;
        QTest::newRow("one micro") << qint64(1714558830'000001) << u"2024-05-01T10:20:30.000001Z"_s;
        QTest::newRow("epoch") << qint64(0) << u"1970-01-01T00:00:00.000Z"_s;
        QTest::newRow("before epoch") << qint64(-1) << u"1969-12-31T23:59:59.999999Z"_s;
    }
    void createdAtFractionDigits() {
        QFETCH(qint64, microsSinceEpoch);
        QFETCH(QString, text);
        const Timestamp t{microseconds{microsSinceEpoch}};
        QCOMPARE(formatIso8601Utc(t), text);
        QCOMPARE(parseIso8601(text), std::optional(t));
    }

    void iso8601Forms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("utcMicros");
        const qint64 base = 1714558830LL * 1000000; // 2024-05-01T10:20:30Z
        QTest::newRow("Z") << u"2024-05-01T10:20:30Z"_s << base;
        QTest::newRow("lower z") << u"2024-05-01T10:20:30z"_s << base;
        QTest::newRow("offset") << u"2024-05-01T12:20:30+02:00"_s << base;
        QTest::newRow("offset no colon") << u"2024-05-01T05:20:30-0500"_s << base;
        QTest::newRow("offset hours") << u"2024-05-01T12:20:30+02"_s << base;
        QTest::newRow("space and comma") << u"2024-05-01 10:20:30,5Z"_s << base + 500000;
        QTest::newRow("basic form") << u"20240501T102030Z"_s << base;
        QTest::newRow("nanoseconds dropped") << u"2024-05-01T10:20:30.123456789Z"_s << base + 123456;
        QTest::newRow("minutes only") << u"2024-05-01T10:20Z"_s << base - 30000000;
        // Local time is New York's here (see initTestCase): four hours behind UTC in May, five in January.
        QTest::newRow("no zone is local") << u"2024-05-01T10:20:30.25"_s << base + 4 * 3600000000LL + 250000;
        QTest::newRow("date only is local midnight") << u"2024-01-15"_s << 1705294800LL * 1000000;
    }
    void iso8601Forms() {
        QFETCH(QString, text);
        QFETCH(qint64, utcMicros);
        const auto t = parseIso8601(text);
        QVERIFY(t.has_value());
        QCOMPARE(micros(*t), utcMicros);
    }

    void iso8601Refuses_data() {
        QTest::addColumn<QString>("text");
        for (const char* s : {"", "2024", "2024-5-1", "2024-05-01T", "2024-05-01T25:00:00Z",
                              "2024-05-01T10:61Z", "2024-05-01T10:20:30.Z", "2024-05-01T10:20:30+2",
                              "2024-05-01T10:20:30Zjunk", "2024-05-01X10:20:30", "2023-02-29"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void iso8601Refuses() {
        QFETCH(QString, text);
        QVERIFY(!parseIso8601(text).has_value());
    }

    void storedFormsAgree_data() {
        QTest::addColumn<int>("index");
        const QList<AccountRecordCase> cases = accountRecordCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }
    // The four places that write or read an account's stored form: the DOM writer, the hand writer the vault
    // saves with, the DOM reader, and the vault's streaming reader.
    void storedFormsAgree() {
        QFETCH(int, index);
        const QList<AccountRecordCase> cases = accountRecordCases();
        const Account& a = cases[index].account;
        const std::string dom = a.toJson().dump();
        std::string written;
        a.appendJson(written);
        QCOMPARE(written, dom);
        QCOMPARE(Account::fromJson(Json::parse(written)).toJson().dump(), dom);
        const VaultContents streamed = readVaultContents(R"({"accounts":[)" + written + "]}");
        QCOMPARE(streamed.accounts.size(), 1);
        QCOMPARE(streamed.accounts[0]->toJson().dump(), dom);
    }

    void loneSurrogatesBecomeReplacementCharacters() {
        const Account a(u"id"_s, QString(QChar(0xD800)), u"x"_s + QChar(0xDC00), u"JBSWY3DP"_s);
        std::string written;
        a.appendJson(written);
        const Json parsed = Json::parse(written); // valid UTF-8, so it parses
        QCOMPARE(parsed["issuer"].get<std::string>(), std::string("\xEF\xBF\xBD"));
        QCOMPARE(parsed["label"].get<std::string>(), std::string("x\xEF\xBF\xBD"));
    }

    void newIdIs32LowerHexDigits() {
        static const QRegularExpression form(u"^[0-9a-f]{32}$"_s);
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = newId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestAccount)
#include "test_account.moc"
