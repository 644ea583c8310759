// Setup links: what is read, what is refused with which message, and what survives a write and a read.

#include "core/format_error.h"
#include "core/otpauth_uri.h"
#include "test_support.h"

#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

constexpr auto kKey = u"JBSWY3DPEHPK3PXP";

} // namespace

class TestOtpauthUri : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accepts_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<qint64>("counter");

        const QString k = QString::fromUtf16(kKey);
        auto row = [&](const char* name, const QString& link, const char* type, const QString& issuer,
                       const QString& label, const QString& secret = QString::fromUtf16(kKey),
                       const char* algorithm = "sha1", qint64 digits = 6, qint64 period = 30,
                       qint64 counter = 0) {
            QTest::newRow(name) << link << QString::fromLatin1(type) << issuer << label << secret
                                << QString::fromLatin1(algorithm) << digits << period << counter;
        };
        row("plain", u"otpauth://totp/ACME:alice?secret="_s + k, "totp", u"ACME"_s, u"alice"_s);
        row("capital scheme and host", u"OTPAUTH://TOTP/ACME:alice?secret="_s + k, "totp", u"ACME"_s,
            u"alice"_s);
        row("surrounding white space", u"  \totpauth://hotp/a?secret="_s + k + u"\n"_s, "hotp", QString(),
            u"a"_s);
        row("escaped colon", u"otpauth://totp/ACME%3Aalice?secret="_s + k, "totp", u"ACME"_s, u"alice"_s);
        row("escaped colon, lower case", u"otpauth://totp/ACME%3aalice?secret="_s + k, "totp", u"ACME"_s,
            u"alice"_s);
        row("two colons split at the first", u"otpauth://totp/A:b:c?secret="_s + k, "totp", u"A"_s, u"b:c"_s);
        row("no colon, no issuer", u"otpauth://totp/alice?secret="_s + k, "totp", QString(), u"alice"_s);
        row("blank issuer parameter ignored", u"otpauth://totp/ACME:alice?issuer=%20+&secret="_s + k, "totp",
            u"ACME"_s, u"alice"_s);
        row("issuer parameter wins", u"otpauth://totp/ACME:alice?issuer=Acme+Corp&secret="_s + k, "totp",
            u"Acme Corp"_s, u"alice"_s);
        row("label trimmed and decoded, plus kept",
            u"otpauth://totp/%20My%20Bank%20:%20a+b%40c.com?secret="_s + k, "totp", u"My Bank"_s,
            u"a+b@c.com"_s);
        row("raw spaces and non-ASCII in the label", u"otpauth://totp/My Bank:Zoë?secret="_s + k, "totp",
            u"My Bank"_s, u"Zoë"_s);
        row("no label", u"otpauth://totp?secret="_s + k, "totp", QString(), QString());
        row("secret cleaned for storage", u"otpauth://totp/a?secret=jbsw+y3dp-ehpk%203pxp%3D%3D"_s, "totp",
            QString(), u"a"_s, k);
        row("last occurrence counts", u"otpauth://totp/a?secret=AAAA&secret="_s + k, "totp", QString(),
            u"a"_s);
        row("sha256 in lower case", u"otpauth://totp/a?algorithm=sha256&secret="_s + k, "totp", QString(),
            u"a"_s, k, "sha256");
        row("sha512", u"otpauth://totp/a?algorithm=SHA512&secret="_s + k, "totp", QString(), u"a"_s, k,
            "sha512");
        row("digits 0x8", u"otpauth://totp/a?digits=0x8&secret="_s + k, "totp", QString(), u"a"_s, k, "sha1",
            8);
        row("digits with spaces and sign", u"otpauth://totp/a?digits=+%207%20&secret="_s + k, "totp",
            QString(), u"a"_s, k, "sha1", 7);
        row("hotp with counter", u"otpauth://hotp/a?counter=42&secret="_s + k, "hotp", QString(), u"a"_s, k,
            "sha1", 6, 30, 42);
        row("hotp keeps its period", u"otpauth://hotp/a?period=60&secret="_s + k, "hotp", QString(), u"a"_s,
            k, "sha1", 6, 60, 0);
        row("totp keeps its counter", u"otpauth://totp/a?counter=5&period=0x3C&secret="_s + k, "totp",
            QString(), u"a"_s, k, "sha1", 6, 60, 5);
        row("period of a day, the longest", u"otpauth://totp/a?period=86400&secret="_s + k, "totp", QString(),
            u"a"_s, k, "sha1", 6, 86400);
        row("counter 2^53-1, the largest", u"otpauth://hotp/a?counter=9007199254740991&secret="_s + k, "hotp",
            QString(), u"a"_s, k, "sha1", 6, 30, kMaxCounter);
        row("parameter without equals is empty", u"otpauth://totp/a?issuer&secret="_s + k, "totp", QString(),
            u"a"_s);
    }
    void accepts() {
        QFETCH(QString, link);
        const Account a = parseOtpauthUri(link);
        QTEST(typeName(a.type), "type");
        QTEST(a.issuer, "issuer");
        QTEST(a.label, "label");
        QTEST(a.secret, "secret");
        QTEST(algorithmName(a.algorithm), "algorithm");
        QTEST(a.digits, "digits");
        QTEST(a.period, "period");
        QTEST(a.counter, "counter");
        QCOMPARE(a.id.size(), 32);
        QVERIFY(a.domains.isEmpty());
        QCOMPARE(a.order, 0);
    }

    void refuses_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        const QString k = QString::fromUtf16(kKey);
        const QString notLink = u"That is not an otpauth:// link."_s;
        QTest::newRow("empty") << QString() << notLink;
        QTest::newRow("plain words") << u"hello there"_s << notLink;
        QTest::newRow("web address") << u"https://example.com/?secret="_s + k << notLink;
        QTest::newRow("migration link") << u"otpauth-migration://offline?data=abc"_s << notLink;
        QTest::newRow("bad port") << u"otpauth://totp:x1/a?secret="_s + k << notLink;
        QTest::newRow("unclosed IPv6 host") << u"otpauth://[::1/a?secret="_s + k << notLink;
        QTest::newRow("steam") << u"otpauth://Steam/a?secret="_s + k << u"Unsupported code type \"steam\"."_s;
        QTest::newRow("no host") << u"otpauth:totp/a?secret="_s + k << u"Unsupported code type \"\"."_s;
        QTest::newRow("no secret") << u"otpauth://totp/a?issuer=x"_s << u"The link has no secret."_s;
        QTest::newRow("empty secret") << u"otpauth://totp/a?secret="_s << u"The link has no secret."_s;
        QTest::newRow("secret of one letter") << u"otpauth://totp/a?secret=A"_s << u"Secret is empty"_s;
        QTest::newRow("secret with 1")
            << u"otpauth://totp/a?secret=AB1C"_s << u"Not a valid base32 secret (bad character \"1\")"_s;
        QTest::newRow("md5") << u"otpauth://totp/a?algorithm=md5&secret="_s + k
                             << u"Unsupported algorithm \"MD5\"."_s;
        for (const char* d : {"5", "9", "six", "", "6.0"})
            QTest::addRow("digits '%s'", d)
                << u"otpauth://totp/a?digits=%1&secret=%2"_s.arg(QLatin1StringView(d), k)
                << u"Digits must be 6, 7 or 8."_s;
        QTest::newRow("period 0") << u"otpauth://hotp/a?period=0&secret="_s + k
                                  << u"Period must be a positive number."_s;
        QTest::newRow("period past 64 bits") << u"otpauth://totp/a?period=9223372036854775808&secret="_s + k
                                             << u"Period must be a positive number."_s;
        QTest::newRow("period a day and a second")
            << u"otpauth://totp/a?period=86401&secret="_s + k << u"Period must be a day or less."_s;
        QTest::newRow("period int64 max") << u"otpauth://totp/a?period=9223372036854775807&secret="_s + k
                                          << u"Period must be a day or less."_s;
        QTest::newRow("counter 2^53")
            << u"otpauth://hotp/a?counter=9007199254740992&secret="_s + k << u"Counter is too large."_s;
        QTest::newRow("counter int64 max")
            << u"otpauth://hotp/a?counter=0x7fffffffffffffff&secret="_s + k << u"Counter is too large."_s;
        QTest::newRow("counter -1") << u"otpauth://totp/a?counter=-1&secret="_s + k
                                    << u"Counter must be zero or more."_s;
        QTest::newRow("checks run in order") << u"otpauth://totp/a?algorithm=md5&digits=5&secret=A1"_s
                                             << u"Not a valid base32 secret (bad character \"1\")"_s;
    }
    void refuses() {
        QFETCH(QString, link);
        QFETCH(QString, message);
        QCOMPARE(formatErrorOf([&] { parseOtpauthUri(link); }), message);
    }

    void writes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("link");
        QTest::newRow("totp, no issuer") << 0 << QString() << u"alice"_s
                                         << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1"
                                            u"&digits=6&period=30"_s;
        QTest::newRow("hotp with issuer") << 1 << u"ACME Co"_s << u"a&b"_s
                                          << u"otpauth://hotp/ACME%20Co:a&b?secret=JBSWY3DPEHPK3PXP&issuer="
                                             u"ACME+Co&algorithm=SHA1&digits=6&counter=0"_s;
        QTest::newRow("reserved and non-ASCII")
            << 0 << u"é=:"_s << u"#?%zz %41"_s
            << u"otpauth://totp/%C3%A9=::%23%3F%25zz%20%41?secret=JBSWY3DPEHPK3PXP&issuer=%C3%A9%3D%3A"
               u"&algorithm=SHA1&digits=6&period=30"_s;
    }
    void writes() {
        QFETCH(int, type);
        QFETCH(QString, issuer);
        QFETCH(QString, label);
        const Account a(u"id"_s, issuer, label, QString::fromUtf16(kKey), OtpType(type));
        QTEST(toOtpauthUri(a), "link");
    }

    void roundTrips_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("periodOrCounter");
        QTest::newRow("plain totp") << 0 << u"GitHub"_s << u"alice"_s << u"JBSWY3DPEHPK3PXP"_s << 0
                                    << qint64(6) << qint64(30);
        QTest::newRow("hotp sha512") << 1 << u"Bank"_s << u"bob"_s << u"GEZDGNBV"_s << 2 << qint64(8)
                                     << qint64(123456789);
        QTest::newRow("spaces and ampersand")
            << 0 << u"Tom & Jerry Inc"_s << u"t & j"_s << u"GEZDGNBV"_s << 1 << qint64(7) << qint64(60);
        QTest::newRow("non-ASCII") << 0 << u"Société Générale"_s << u"Zoë 日本"_s << u"GEZDGNBV"_s << 0
                                   << qint64(6) << qint64(30);
        QTest::newRow("reserved characters")
            << 1 << u"a/b?c#d"_s << u"x@y.z+%;,=!"_s << u"GEZDGNBV"_s << 0 << qint64(6) << qint64(0);
        QTest::newRow("secret with spaces, stored clean")
            << 0 << u"x"_s << u"y"_s << u"gezd gnbv=="_s << 0 << qint64(6) << qint64(30);
        QTest::newRow("empty names") << 0 << QString() << QString() << u"GEZDGNBV"_s << 0 << qint64(6)
                                     << qint64(30);
    }
    void roundTrips() {
        QFETCH(int, type);
        QFETCH(QString, issuer);
        QFETCH(QString, label);
        QFETCH(QString, secret);
        QFETCH(int, algorithm);
        QFETCH(qint64, digits);
        QFETCH(qint64, periodOrCounter);
        const bool hotp = type == 1;
        const Account a(newId(), issuer, label, secret, OtpType(type), OtpAlgorithm(algorithm), digits,
                        hotp ? 30 : periodOrCounter, hotp ? periodOrCounter : 0);
        const QString link = toOtpauthUri(a);
        const Account b = parseOtpauthUri(link);
        QCOMPARE(b.type, a.type);
        QCOMPARE(b.issuer, a.issuer);
        QCOMPARE(b.label, a.label);
        QCOMPARE(b.secret, cleanSecret(secret));
        QCOMPARE(b.algorithm, a.algorithm);
        QCOMPARE(b.digits, a.digits);
        QCOMPARE(hotp ? b.counter : b.period, periodOrCounter);
        QVERIFY(b.id != a.id);
    }

    void colonInLabelWithoutIssuerBecomesTheIssuer() {
        const Account a(u"id"_s, QString(), u"ACME:alice"_s, QString::fromUtf16(kKey));
        const QString link = toOtpauthUri(a);
        QVERIFY(!link.contains(u"issuer="_s));
        const Account b = parseOtpauthUri(link);
        QCOMPARE(b.issuer, u"ACME"_s);
        QCOMPARE(b.label, u"alice"_s);
    }

private:
    static QString cleanSecret(const QString& s) { return s.toUpper().remove(u' ').remove(u'='); }
};

QTEST_GUILESS_MAIN(TestOtpauthUri)
#include "test_otpauth_uri.moc"
