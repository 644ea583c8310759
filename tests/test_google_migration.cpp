// Google Authenticator export links, built with a small protobuf encoder.

#include "core/base32.h"
#include "core/google_migration.h"
#include "support/migration_link.h"
#include "test_support.h"

#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// The test's short names for the shared link builder.
const QByteArray kSecret = kMigrationSecret;

// A caller can chain more fields onto the result. They come after the ones set here, which the
// "last occurrence counts" row depends on.
Proto otp(const QString& name = u"alice"_s, const QString& issuer = u"ACME"_s) {
    return migrationOtp(name, issuer);
}

// Takes raw payload bytes, so a test can put malformed fields at the top level, which linkOf can't
// do.
QString link(const QByteArray& payload) {
    return migrationLink(payload);
}

QString linkOf(std::initializer_list<Proto> accounts) {
    return migrationLinkOf(accounts);
}

} // namespace

// Tests work at three depths: _otp reads a single account message, parseGoogleMigration reads a
// whole link, and WireFields walks the raw fields.
class TestGoogleMigration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In these rows field 1 is the secret, 2 the name, 4 the algorithm, 5 the digits, 6 the type
    // and 7 the counter. Each row starts from a valid account and changes little, so a failure
    // points at one rule.
    void accountFields_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("counter");
        // The defaults are what an account gets when its message leaves those fields out. The
        // values must be streamed in the order the columns were added.
        auto row = [](const char* name, const Proto& p, const QString& issuer, const QString& label,
                      const char* type = "totp", const char* alg = "sha1", qint64 digits = 6,
                      qint64 counter = 0) {
            QTest::newRow(name) << p.bytes << issuer << label << QString::fromLatin1(type)
                                << QString::fromLatin1(alg) << digits << counter;
        };
        row("defaults", otp(), u"ACME"_s, u"alice"_s);
        row("only a secret", Proto{}.data(1, kSecret), QString(), QString());
        row("name splits to issuer", otp(u"Shop:alice"_s, QString()), u"Shop"_s, u"alice"_s);
        row("issuer wins over the name's", otp(u"Shop:alice"_s, u"Store"_s), u"Store"_s, u"alice"_s);
        row("split at the first colon", otp(u"a:b:c"_s, QString()), u"a"_s, u"b:c"_s);
        row("names trimmed", otp(u"  Shop :  bob "_s, QString()), u"Shop"_s, u"bob"_s);
        row("non-ASCII names", otp(u"Zoë"_s, u"Société"_s), u"Société"_s, u"Zoë"_s);
        // An explicit zero reads like an absent field: SHA1, 6 digits and TOTP, not zero digits.
        row("unspecified values", otp().varint(4, 0).varint(5, 0).varint(6, 0), u"ACME"_s, u"alice"_s);
        // Field 5 holds a code, not the digit count itself: 2 stands for 8 digits.
        row("sha256, 8 digits", otp().varint(4, 2).varint(5, 2), u"ACME"_s, u"alice"_s, "totp", "sha256", 8);
        row("sha512", otp().varint(4, 3), u"ACME"_s, u"alice"_s, "totp", "sha512");
        row("unknown algorithm is sha1", otp().varint(4, 99), u"ACME"_s, u"alice"_s);
        row("unknown digits is 6", otp().varint(5, 3), u"ACME"_s, u"alice"_s);
        row("hotp with counter", otp().varint(6, 1).varint(7, 5), u"ACME"_s, u"alice"_s, "hotp", "sha1", 6,
            5);
        row("totp keeps a counter", otp().varint(6, 2).varint(7, 9), u"ACME"_s, u"alice"_s, "totp", "sha1", 6,
            9);
        // SHA512 (3) is followed by SHA256 (2), and "alice" by "later"; the second value replaces
        // the first in both.
        row("last occurrence counts", otp().varint(4, 3).varint(4, 2).text(2, u"later"_s), u"ACME"_s,
            u"later"_s, "totp", "sha256");
        row("fields 0 and 8+ ignored, any wire type",
            otp().varint(0, 1).text(8, u"x"_s).varint(9, 3).fixed32(10), u"ACME"_s, u"alice"_s);
        // Fields 4 and 2 are known numbers, but a fixed-width value in them is passed over,
        // leaving SHA1 and "alice". A varint or bytes value of the wrong kind is refused instead,
        // as the "damaged" rows below show.
        row("fixed-width account field skipped", otp().fixed64(4).fixed32(2), u"ACME"_s, u"alice"_s);
        // 2^64 - 1 as the digits field (a counter that large is refused as too large).
        row("ten-byte varint", otp().raw(QByteArray::fromHex("28ffffffffffffffffff01")), u"ACME"_s,
            u"alice"_s, "totp", "sha1", 6, 0);
    }
    void accountFields() {
        QFETCH(QByteArray, message);
        // Goes straight to the account message, so a failure here can't come from the link or its
        // base64.
        const Account a = _otp(message);
        QTEST(a.issuer, "issuer");
        QTEST(a.label, "label");
        QTEST(typeName(a.type), "type");
        QTEST(algorithmName(a.algorithm), "algorithm");
        QTEST(a.digits, "digits");
        QTEST(a.counter, "counter");
        // The period has no column because every row expects 30. The secret is stored as base32
        // text and must decode to the same bytes.
        QCOMPARE(a.period, 30);
        QCOMPARE(a.secret, base32Encode(kSecret));
        QCOMPARE(base32Decode(a.secret), kSecret);
        QCOMPARE(a.id.size(), 32);
    }

    void linksRead() {
        const QList<AccountPtr> accounts =
            parseGoogleMigration(linkOf({otp(u"one"_s), otp(u"two"_s).varint(6, 1), otp(u"three"_s)}));
        QCOMPARE(accounts.size(), 3);
        QCOMPARE(accounts[0]->label, u"one"_s);
        QCOMPARE(accounts[1]->type, OtpType::hotp);
        QCOMPARE(accounts[2]->label, u"three"_s);
        // Both accounts share a secret and issuer, so ids must not be derived from those alone.
        QVERIFY(accounts[0]->id != accounts[2]->id);
    }

    void base64Forms_data() {
        QTest::addColumn<QString>("data");
        // 0xfb 0xff bytes make "+" and "/" in standard base64.
        const QByteArray payload = Proto{}.data(1, otp().bytes).data(15, QByteArray::fromHex("fbfffe")).bytes;
        const QString standard = QString::fromLatin1(payload.toBase64());
        // Without one of these characters the url-safe form would equal the standard one, and its
        // row would prove nothing.
        QVERIFY(standard.contains(u'+') || standard.contains(u'/'));
        QTest::newRow("percent-encoded") << QString::fromLatin1(QUrl::toPercentEncoding(standard));
        // Query decoding can turn a plus into a space, so a space inside the data has to count as
        // a plus again.
        QTest::newRow("plus as a space") << QString(standard).replace(u'+', u' ');
        QTest::newRow("raw plus, read as a space") << standard;
        QTest::newRow("url-safe") << QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding));
        QTest::newRow("unpadded") << QString::fromLatin1(
            payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // One round of decoding turns %252B into %2B, which must still end up as a plus.
        QTest::newRow("double-escaped") << QString(standard).replace(u"+"_s, u"%252B"_s);
        // Spaces inside the data stand for plus signs, but one at the end must be dropped, or it
        // would add a character to the base64.
        QTest::newRow("surrounding white space") << standard + u" "_s;
    }
    void base64Forms() {
        QFETCH(QString, data);
        const QString text = u"  otpauth-migration://offline?data="_s + data + u"\n"_s;
        const QList<AccountPtr> accounts = parseGoogleMigration(text);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0]->label, u"alice"_s);
    }

    void refusals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString unreadable = u"That Google Authenticator code couldn't be read."_s;
        const QString damaged = u"That Google Authenticator code is damaged."_s;
        const QString none = u"That Google Authenticator code has no accounts in it."_s;
        const QString noSecret = u"An account in that code has no secret."_s;
        const QString md5 = u"An account in that code uses MD5, which Zendari Auth doesn't support."_s;
        QTest::newRow("not a URI") << u"otpauth-migration://[::1/?data=abc"_s << unreadable;
        QTest::newRow("bad base64 character") << u"otpauth-migration://offline?data=ab*d"_s << unreadable;
        // Four characters make three bytes; the fifth carries only 6 bits, too few for another
        // byte.
        QTest::newRow("one character over") << u"otpauth-migration://offline?data=abcde"_s << unreadable;
        QTest::newRow("pad in the middle")
            << u"otpauth-migration://offline?data=ab%3D%3Dabcd"_s << unreadable;
        // An empty payload is a valid message without fields, so the user hears that there are no
        // accounts, not that the code is unreadable.
        QTest::newRow("no query") << u"otpauth-migration://offline"_s << none;
        QTest::newRow("empty data") << u"otpauth-migration://offline?data="_s << none;
        // A varint in top-level field 1 isn't an account and is skipped, whereas a varint in an
        // account's own field 1 is damage.
        QTest::newRow("only other fields") << link(Proto{}.varint(2, 1).varint(1, 7).bytes) << none;
        // One unsupported account refuses the whole link; the good ones around it are not
        // returned.
        QTest::newRow("md5 among several")
            << linkOf({otp(u"a"_s), otp(u"b"_s).varint(4, 4), otp(u"c"_s)}) << md5;
        // Both faults are present, and the missing secret is the one reported.
        QTest::newRow("md5 without secret") << linkOf({Proto{}.text(2, u"x"_s).varint(4, 4)}) << noSecret;
        QTest::newRow("counter past 2^53 - 1")
            << linkOf({otp().varint(6, 1).varint(7, 1ull << 53)}) << u"Counter is too large."_s;
        // This value doesn't fit a signed 64-bit integer. Converted before the range check it
        // would turn negative and slip under the upper limit.
        QTest::newRow("counter past 2^63")
            << linkOf({otp().varint(6, 1).varint(7, 1ull << 63)}) << u"Counter is too large."_s;
        QTest::newRow("empty secret") << linkOf({Proto{}.data(1, {}).text(2, u"x"_s)}) << noSecret;
        QTest::newRow("secret as a varint") << linkOf({Proto{}.varint(1, 5)}) << damaged;
        QTest::newRow("algorithm as bytes") << linkOf({otp().text(4, u"SHA1"_s)}) << damaged;
        QTest::newRow("group in an account")
            << linkOf({otp().raw("\x1b")}) << damaged; // field 3, wire type 3
        QTest::newRow("group at the top") << link(QByteArray("\x0b")) << damaged;
        QTest::newRow("wire type 7") << link(QByteArray("\x0f")) << damaged;
        // The length prefix still promises the full account, but its last 3 bytes are gone.
        QTest::newRow("length past the end")
            << link(Proto{}.data(1, otp().bytes).bytes.chopped(3)) << damaged;
        // 0x08 opens field 1 as a varint; 0xff has its continuation bit set, yet no byte follows.
        QTest::newRow("varint cut short") << link(QByteArray("\x08\xff")) << damaged;
        // 0xc3 starts a two-byte UTF-8 sequence, and 0x28 can't continue it.
        QTest::newRow("name not UTF-8") << linkOf({Proto{}.data(1, kSecret).data(2, "\xc3\x28")})
                                        << u"A name in that Google Authenticator code couldn't be read."_s;
    }
    void refusals() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(formatErrorOf([&] { parseGoogleMigration(text); }), message);
    }

    void fixedWidthFieldsAreSkippedEvenCutShort() {
        // Top-level fixed-width fields are read over; one cut short at the end simply ends the payload.
        QByteArray payload = Proto{}.fixed32(3).fixed64(9).data(1, otp().bytes).bytes;
        QCOMPARE(parseGoogleMigration(link(payload)).size(), 1);
        // The tag is 7 * 8 + 1 = 57, so field 7 with wire type 1. Unlike a varint or a length cut
        // short, this is no error, and the account before it is still returned.
        payload.append(char((7 << 3) | 1)).append("\x01\x02"); // a fixed64 with 2 of its 8 bytes
        QCOMPARE(parseGoogleMigration(link(payload)).size(), 1);
    }

    void wireFieldsAreViewsIntoThePayload() {
        const QByteArray message = otp().bytes;
        // The fields point into this array, so it must stay alive and unchanged while they are in
        // use.
        WireFields fields(message);
        WireFields::Field f;
        QVERIFY(fields.next(f));
        QCOMPARE(f.number, 1u);
        QVERIFY(f.isBytes);
        QCOMPARE(f.bytes.toByteArray(), kSecret);
        // Equal contents would also pass for a copy; only the address shows that the bytes lie
        // inside the message.
        QVERIFY(f.bytes.data() >= message.constData() &&
                f.bytes.data() < message.constData() + message.size());
    }
};

QTEST_GUILESS_MAIN(TestGoogleMigration)
#include "test_google_migration.moc"
