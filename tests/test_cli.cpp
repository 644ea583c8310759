// zendari-cli as scripts use it: its output, its exit status, and what goes to which stream.

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    int status;
    QString out;
    QString err;
};

Run cli(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(ZENDARI_CLI), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("zendari-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

const QString kLink = u"otpauth://totp/ACME:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8"_s;

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codeAtAGivenMoment() {
        const Run r = cli({u"code"_s, kLink, u"--at"_s, u"59"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"94287082 1\n"_s);
        QCOMPARE(cli({u"code"_s, kLink, u"--at"_s, u"20000000000"_s}).out, u"65353130 10\n"_s);
    }

    void hotpCodeHasNoSecondsField() {
        const Run r = cli({u"code"_s, u"otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=1"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"287082\n"_s);
    }

    void formatErrorsExitWithTwoAndTheMessageAlone() {
        const Run r = cli({u"code"_s, u"otpauth://totp/x?secret=GEZD&digits=9"_s});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, u"Digits must be 6, 7 or 8.\n"_s);

        const Run bad = cli({u"make-link"_s}, "{\"id\":1}");
        QCOMPARE(bad.status, 2);
        QVERIFY(!bad.err.isEmpty());
        QCOMPARE(cli({u"make-link"_s}, "not json").status, 2);
    }

    void otherFailuresExitWithOne() {
        QCOMPARE(cli({}).status, 1);
        QCOMPARE(cli({u"frobnicate"_s}).status, 1);
        QCOMPARE(cli({u"code"_s}).status, 1);
        QCOMPARE(cli({u"code"_s, kLink, u"--at"_s, u"soon"_s}).status, 1);
    }

    void parseLinkThenMakeLink() {
        const Run parsed = cli({u"parse-link"_s, u"otpauth://hotp/My%20Bank:jo?secret=gezd gnbv&counter=3"_s});
        QCOMPARE(parsed.status, 0);
        QVERIFY(parsed.out.endsWith(u'\n'));
        QCOMPARE(parsed.out.count(u'\n'), 1); // one line
        QVERIFY(parsed.out.contains(u"\"issuer\":\"My Bank\""_s));
        QVERIFY(parsed.out.contains(u"\"secret\":\"GEZDGNBV\""_s));

        const Run made = cli({u"make-link"_s}, parsed.out.toUtf8());
        QCOMPARE(made.status, 0);
        QCOMPARE(made.out,
                 u"otpauth://hotp/My%20Bank:jo?secret=GEZDGNBV&issuer=My+Bank&algorithm=SHA1&digits=6&counter=3\n"_s);
    }

    void codeDoesNotPrintTheSecret() {
        const Run r = cli({u"code"_s, kLink});
        QCOMPARE(r.status, 0);
        QVERIFY(!r.out.contains(u"GEZDGNBV"_s));
        QVERIFY(!r.err.contains(u"GEZDGNBV"_s));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
