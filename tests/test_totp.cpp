// Codes: base32 setup keys, HOTP and TOTP against the RFC vectors, and records that can't make a code.

#include "core/base32.h"
#include "core/format_error.h"
#include "core/totp.h"
#include "test_support.h"

#include <QTest>

using namespace zendari;

// Checks the code-making functions from the setup key to the finished digits: base32 text to
// bytes, bytes and counter to an HOTP code, and an Account's secret, period and clock time to a
// TOTP code. Slots ending in _data fill a table, and the slot of the same name runs once per row,
// reading it with QFETCH. Refusals are compared as message text through formatErrorOf, which gives
// "(no error)" when the call went through. The tests build their own keys and accounts and share
// no state, so they can run in any order.
Q_DECLARE_METATYPE(OtpType)

using namespace Qt::StringLiterals;

class TestTotp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void base32Decodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Ten bytes are 80 bits, exactly 16 base32 letters, so no bits are left over and any
        // difference between the rows comes from the separators, case or padding.
        const QByteArray hello = "Hello!\xde\xad\xbe\xef";
        QTest::newRow("upper case") << u"JBSWY3DPEHPK3PXP"_s << hello;
        QTest::newRow("lower case, spaces, hyphens") << u"jbsw y3dp-ehpk 3pxp"_s << hello;
        QTest::newRow("padding and tabs") << u"\tJBSWY3DPEHPK3PXP====\n"_s << hello;
        QTest::newRow("padding in the middle") << u"JBSW=Y3DP=EHPK3PXP"_s << hello;
        QTest::newRow("no-break and ideographic spaces") << u"JBSW\u00a0Y3DP\u3000EHPK3PXP"_s << hello;
        // M is 12 and E is 4, so the bits are 01100 00100: the first eight make 0x61, "a", and the
        // two left over are zero.
        QTest::newRow("two letters give one byte") << u"ME"_s << QByteArray("a");
        // F is 5, so the bits are 01100 00101: again "a", but the two left over are 01. Keys with
        // such a tail must still decode, not be refused.
        QTest::newRow("pending bits dropped unchecked") << u"MF"_s << QByteArray("a");
        QTest::newRow("rfc 4648 foobar") << u"MZXW6YTBOI======"_s << QByteArray("foobar");
    }
    void base32Decodes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(base32Decode(text), bytes);
    }

    void base32Refuses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString empty = u"Secret is empty"_s;
        QTest::newRow("empty") << QString() << empty;
        // One letter carries 5 bits, too few for a byte, so it counts as empty although the letter
        // itself is valid.
        QTest::newRow("single letter") << u"A"_s << empty;
        QTest::newRow("only removed characters") << u" -= \t"_s << empty;
        // The base32 alphabet is A to Z and 2 to 7, so these four digits are the ones outside it.
        // They aren't read as look-alike letters, such as 0 for O.
        for (const char* digit : {"0", "1", "8", "9"})
            QTest::addRow("digit %s", digit)
                << u"JBSW%1Y3DP"_s.arg(QLatin1StringView(digit))
                << u"Not a valid base32 secret (bad character \"%1\")"_s.arg(QLatin1StringView(digit));
        // The input is lower case but the message shows É: the text is put in upper case before
        // its characters are checked.
        QTest::newRow("accented letter in upper case")
            << u"jbswé"_s << u"Not a valid base32 secret (bad character \"É\")"_s;
        QTest::newRow("quote") << u"AB\"CD"_s << u"Not a valid base32 secret (bad character \"\"\")"_s;
    }
    void base32Refuses() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(formatErrorOf([&] { base32Decode(text); }), message);
    }

    void base32EncodeRoundTrips() {
        // Lengths 0 to 39 cover every remainder modulo 5, the group size of base32, so each
        // possible tail length is tried.
        for (int n = 0; n < 40; ++n) {
            QByteArray bytes;
            for (int i = 0; i < n; ++i)
                bytes.append(char(i * 37 + n));
            const QString text = base32Encode(bytes);
            QVERIFY(!text.contains(u'='));
            // Length 0 can't make the round trip, because base32Decode refuses text that gives no
            // bytes.
            if (n > 0)
                QCOMPARE(base32Decode(text), bytes);
        }
        QCOMPARE(base32Encode("foobar"), u"MZXW6YTBOI"_s);
    }

    void rfc4226Vectors() {
        const QByteArray key = "12345678901234567890";
        const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                                  "254676", "287922", "162583", "399871", "520489"};
        for (int counter = 0; counter < 10; ++counter)
            QCOMPARE(hotp(key, counter, OtpAlgorithm::sha1, 6), QString::fromLatin1(expected[counter]));
    }

    void rfc6238Vectors_data() {
        QTest::addColumn<qint64>("unixTime");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QString>("code");
        // With 30-second steps, 59 falls in step 1. 1111111109 and 1111111111 are two seconds
        // apart but on either side of a boundary: steps 37037036 and 37037037. 20000000000 seconds
        // needs more than 32 bits, while its step, 666666666, still fits.
        const struct {
            qint64 t;
            const char* codes[3];
        } rows[] = {
            {59, {"94287082", "46119246", "90693936"}},
            {1111111109, {"07081804", "68084774", "25091201"}},
            {1111111111, {"14050471", "67062674", "99943326"}},
            {1234567890, {"89005924", "91819424", "93441116"}},
            {2000000000, {"69279037", "90698825", "38618901"}},  // past 2038
            {20000000000, {"65353130", "77737706", "47863826"}}, // T beyond 32 bits
        };
        const char* names[] = {"sha1", "sha256", "sha512"};
        // The index a picks the name and the code here, then the seed and the OtpAlgorithm in the
        // test, so the enum's values must stay in the order sha1, sha256, sha512 from 0.
        for (const auto& r : rows)
            for (int a = 0; a < 3; ++a)
                QTest::addRow("%s at %lld", names[a], r.t) << r.t << a << QString::fromLatin1(r.codes[a]);
    }
    void rfc6238Vectors() {
        QFETCH(qint64, unixTime);
        QFETCH(int, algorithm);
        QFETCH(QString, code);
        // The seed is as long as the hash's output: 20, 32 and 64 bytes. The expected codes hold
        // only with the matching length.
        const QByteArray seeds[] = {"12345678901234567890", "12345678901234567890123456789012",
                                    "1234567890123456789012345678901234567890123456789012345678901234"};
        // An Account keeps its secret as base32 text, so the raw seed is encoded first and codeAt
        // has to decode it again.
        const Account account(u"id"_s, QString(), u"rfc"_s, base32Encode(seeds[algorithm]), OtpType::totp,
                              OtpAlgorithm(algorithm), 8);
        QCOMPARE(account.codeAt(fromUnixSeconds(unixTime)), code);
    }

    void leadingZerosAreKept() {
        // Counter 1 of the RFC key truncates to 1094287082; 9 digits keep it whole, 10 pad it.
        const QByteArray key = "12345678901234567890";
        // Counter 0 gives 1284755224 before any digits are cut; the 755224 of the six-digit
        // vectors is its tail. At 18 digits the same number gets eight zeros in front.
        QCOMPARE(hotp(key, 0, OtpAlgorithm::sha1, 10), u"1284755224"_s);
        QCOMPARE(hotp(key, 0, OtpAlgorithm::sha1, 18), u"000000001284755224"_s);
        // Integer division gives step 37037036, so this is the SHA-1 code of the 1111111109 row,
        // reached without an Account.
        QCOMPARE(hotp(key, 1111111109 / 30, OtpAlgorithm::sha1, 8), u"07081804"_s);
    }

    void secondsLeftInTheStep_data() {
        QTest::addColumn<qint64>("unixTime");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<qint64>("left");
        QTest::newRow("59 is the last second of step 1") << qint64(59) << qint64(30) << qint64(1);
        // On a boundary the answer is the full period, not 0: 30 - 60 % 30 = 30.
        QTest::newRow("60 starts step 2") << qint64(60) << qint64(30) << qint64(30);
        QTest::newRow("period 1") << qint64(12345) << qint64(1) << qint64(1);
        // Second -1 is the last of the step from -30 to -1. C++'s remainder keeps the sign, so a
        // plain 30 - (-1 % 30) would give 31, more than the period.
        QTest::newRow("before 1970") << qint64(-1) << qint64(30) << qint64(1);
    }
    void secondsLeftInTheStep() {
        QFETCH(qint64, unixTime);
        QFETCH(qint64, period);
        QFETCH(qint64, left);
        QCOMPARE(secondsLeft(period, fromUnixSeconds(unixTime)), left);
    }

    void stepBoundaryChangesTheCode() {
        // This secret is the RFC key "12345678901234567890" in base32. Seconds 30 and 59 are both
        // in step 1 and second 60 starts step 2, whose RFC codes differ: 287082 and 359152.
        const Account a(u"id"_s, QString(), u"x"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s);
        QCOMPARE(a.codeAt(fromUnixSeconds(30)), a.codeAt(fromUnixSeconds(59)));
        QVERIFY(a.codeAt(fromUnixSeconds(59)) != a.codeAt(fromUnixSeconds(60)));
        // Milliseconds are dropped, not rounded.
        QCOMPARE(a.codeAt(fromUnixSeconds(59) + std::chrono::milliseconds(999)),
                 a.codeAt(fromUnixSeconds(59)));
    }

    void hotpIgnoresTimeAndKeepsItsCounter() {
        const Account a(u"id"_s, QString(), u"x"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, OtpType::hotp,
                        OtpAlgorithm::sha1, 6, 30, 1);
        // 287082 is the RFC code for counter 1, the last constructor argument. Asking for a code
        // must not use the counter up; moving it on is left to advanceCounter.
        QCOMPARE(a.codeAt(fromUnixSeconds(0)), u"287082"_s);
        QCOMPARE(a.codeAt(fromUnixSeconds(2000000000)), u"287082"_s);
        QCOMPARE(a.counter, 1);
    }

    // Period and counter just inside and just outside their bounds: inside makes a code (and a seconds-left
    // within 1..period); outside is refused by codeAt, secondsLeft and advanceCounter alike, changing
    // nothing.
    void movingNumbersAtTheirBounds_data() {
        QTest::addColumn<OtpType>("type");
        QTest::addColumn<qint64>("value"); // the period for totp, the counter for hotp
        QTest::addColumn<bool>("makesCode");
        QTest::addColumn<bool>("advances");
        // Inside this function the local hotp hides the function of the same name.
        const auto totp = OtpType::totp, hotp = OtpType::hotp;
        QTest::newRow("period 1") << totp << qint64(1) << true << false;
        QTest::newRow("period 30") << totp << qint64(30) << true << false;
        QTest::newRow("period a day") << totp << kMaxPeriod << true << false;
        QTest::newRow("period a day and a second") << totp << kMaxPeriod + 1 << false << false;
        QTest::newRow("period 0") << totp << qint64(0) << false << false;
        QTest::newRow("period int64 max") << totp << qint64(INT64_MAX) << false << false;
        QTest::newRow("period int64 min") << totp << qint64(INT64_MIN) << false << false;
        QTest::newRow("counter 0") << hotp << qint64(0) << true << true;
        QTest::newRow("counter one below the top") << hotp << kMaxCounter - 1 << true << true;
        // The top counter still makes a code but has no next one, so this is the row where
        // makesCode and advances differ for a counter.
        QTest::newRow("counter at the top") << hotp << kMaxCounter << true << false;
        QTest::newRow("counter past the top") << hotp << kMaxCounter + 1 << false << false;
        QTest::newRow("counter int64 max") << hotp << qint64(INT64_MAX) << false << false;
        QTest::newRow("counter -1") << hotp << qint64(-1) << false << false;
    }
    void movingNumbersAtTheirBounds() {
        QFETCH(OtpType, type);
        QFETCH(qint64, value);
        QFETCH(bool, makesCode);
        QFETCH(bool, advances);
        const bool timed = type == OtpType::totp;
        // The value under test goes into the field its type uses, and the other field gets a valid
        // one, so a refusal can come only from the value.
        Account a(u"id"_s, QString(), u"x"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, type, OtpAlgorithm::sha1,
                  6, timed ? value : 30, timed ? 0 : value);
        // Moments before 1970, now-ish, past 2038 and near the end of what a timestamp holds.
        for (const qint64 t : {qint64(-86401), qint64(59), qint64(1'700'000'000), qint64(20'000'000'000),
                               qint64(253'402'300'799)}) {
            const Timestamp now = fromUnixSeconds(t);
            // Whether a code can be made must depend on the record alone, so the verdict has to be
            // the same at each of these times.
            const QString error = formatErrorOf([&] { a.codeAt(now); });
            QCOMPARE(error == u"(no error)"_s, makesCode);
            if (timed) {
                // The range check sits inside the lambda because secondsLeft gives no number for a
                // refused period. For such rows the two messages are then compared, so both calls
                // must refuse in the same words.
                const QString stepError = formatErrorOf([&] {
                    const qint64 left = secondsLeft(value, now);
                    QVERIFY2(left >= 1 && left <= value, qPrintable(QString::number(left)));
                });
                QCOMPARE(stepError, error);
            }
        }
        const qint64 before = a.counter;
        const QString advanceError = formatErrorOf([&] { a.advanceCounter(); });
        // Adding 1 to before happens only for counters that may advance, so the INT64_MAX row
        // never overflows here. Time-based rows enter neither branch.
        if (advances) {
            QCOMPARE(advanceError, u"(no error)"_s);
            QCOMPARE(a.counter, before + 1);
        } else if (!timed) {
            QCOMPARE(advanceError, u"This account's counter can't go any further."_s);
            QCOMPARE(a.counter, before);
        }
    }

    void recordsThatCannotMakeACode_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QString>("message");
        const QString key = u"JBSWY3DPEHPK3PXP"_s;
        const QString step = u"This account's time step can't make a code."_s;
        const QString digits = u"This account's number of digits can't make a code."_s;
        // Each row spoils one field and leaves the others valid, so the message shows which check
        // refused.
        QTest::newRow("period 0") << key << qint64(6) << qint64(0) << step;
        QTest::newRow("period negative") << key << qint64(6) << qint64(-30) << step;
        QTest::newRow("digits 0") << key << qint64(0) << qint64(30) << digits;
        QTest::newRow("digits 19") << key << qint64(19) << qint64(30) << digits;
        QTest::newRow("digits huge") << key << qint64(INT64_MAX) << qint64(30) << digits;
        QTest::newRow("secret bad") << u"JBSW1"_s << qint64(6) << qint64(30)
                                    << u"Not a valid base32 secret (bad character \"1\")"_s;
    }
    void recordsThatCannotMakeACode() {
        QFETCH(QString, secret);
        QFETCH(qint64, digits);
        QFETCH(qint64, period);
        QFETCH(QString, message);
        // The account is built outside formatErrorOf: the constructor has to accept these values,
        // and the refusal comes only when a code is asked for.
        const Account a(u"id"_s, QString(), u"x"_s, secret, OtpType::totp, OtpAlgorithm::sha1, digits,
                        period);
        QCOMPARE(formatErrorOf([&] { a.codeAt(fromUnixSeconds(1000)); }), message);
    }
};

// The guiless main starts a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestTotp)
#include "test_totp.moc"
