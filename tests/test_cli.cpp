// zendari-cli as scripts use it: its output, its exit status, and what goes to which stream.

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/import_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// A file that can't be opened gives an empty array, just as an empty file does. A test that
// depends on the content has to check for that, as dashReadsStandardInput does.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JSON output without what each run makes anew (ids, creation times), so that two runs compare equal;
// any other output as it is.
QString withoutFreshFields(const QString& out) {
    // Codes, links and QR text are not JSON, so they have to leave before the parser, which throws
    // on them.
    if (!out.startsWith(u'{') && !out.startsWith(u'['))
        return out;
    Json json = Json::parse(out.toStdString());
    // Erasing a key that isn't there does nothing, so accounts without one of these fields pass
    // through too.
    const auto strip = [](Json& account) {
        account.erase("id");
        account.erase("createdAt");
    };
    // Commands that give several accounts print an array, while parse-link prints a single object;
    // both shapes are stripped the same way.
    if (json.is_array())
        for (Json& account : json)
            strip(account);
    else
        strip(json);
    return QString::fromStdString(json.dump());
}

// With this secret and eight digits, second 59 gives 94287082. The HOTP test uses the same secret
// with counter 1 and the default six digits, and gets the last six of those, 287082.
const QString kLink = u"otpauth://totp/ACME:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8"_s;

} // namespace

// Each test starts zendari-cli through runCli with arguments, standard input and sometimes a
// passphrase, then compares exit status, stdout and stderr. Success is 0, input that was read but
// refused is 2, and wrong use or a file that can't be opened is 1. Larger cases are tables: a
// _data method fills the rows and the method of the same name runs once for each. Backups are made
// by the program itself, by piping the output of parse-link into backup-create. The backup shared
// by the tables for standard input is made on first use and lives in _dir until the test object
// goes.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _backup; // a backup of one account under "correct horse", made once

    // The first call runs the program twice, and later calls return the same path. Both callers
    // are _data methods, so the file has to exist before their rows are used. The QFile closes at
    // the end of the block, which puts all bytes on disk before another process opens the path.
    QString backupFile() {
        if (_backup.isEmpty()) {
            // parse-link prints one object and a line end; trimming it and adding brackets makes
            // the array that backup-create reads.
            const QByteArray accounts =
                "[" + runCli({u"parse-link"_s, kLink}).out.trimmed().toUtf8() + "]";
            _backup = _dir.filePath(u"one.zendariauth"_s);
            QFile f(_backup);
            // QVERIFY returns without a value, so it can't be used in a method that returns a
            // string; qFatal stops the run instead.
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write the backup");
            f.write(runCli({u"backup-create"_s}, accounts, u"correct horse"_s).out.toUtf8());
        }
        return _backup;
    }

private Q_SLOTS:
    void codeAtAGivenMoment() {
        // The second field is the time the code has left. With the default period of 30 seconds,
        // second 59 lies in the step from 30 to 60, so 1 second remains.
        const CliRun r = runCli({u"code"_s, kLink, u"--at"_s, u"59"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"94287082 1\n"_s);
        // 20000000000 is 20 seconds past a multiple of 30, which leaves 10. The moment also lies
        // beyond 32 bits, so a narrower integer on the way would give another code.
        QCOMPARE(runCli({u"code"_s, kLink, u"--at"_s, u"20000000000"_s}).out, u"65353130 10\n"_s);
    }

    // A HOTP code changes with its counter and not with time, so nothing follows the code on the
    // line.
    void hotpCodeHasNoSecondsField() {
        const CliRun r =
            runCli({u"code"_s, u"otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=1"_s});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"287082\n"_s);
    }

    void formatErrorsExitWithTwoAndTheMessageAlone() {
        const CliRun r = runCli({u"code"_s, u"otpauth://totp/x?secret=GEZD&digits=9"_s});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, u"Digits must be 6, 7 or 8.\n"_s);

        // Well-formed JSON that lacks the fields of an account is refused with the same status as
        // text that isn't JSON at all.
        const CliRun bad = runCli({u"make-link"_s}, "{\"id\":1}");
        QCOMPARE(bad.status, 2);
        QVERIFY(!bad.err.isEmpty());
        QCOMPARE(runCli({u"make-link"_s}, "not json").status, 2);
    }

    void otherFailuresExitWithOne() {
        // No command, an unknown command, a missing link and a moment that isn't a number are all
        // mistakes in the call, not in the data, hence 1 and not 2.
        QCOMPARE(runCli({}).status, 1);
        QCOMPARE(runCli({u"frobnicate"_s}).status, 1);
        QCOMPARE(runCli({u"code"_s}).status, 1);
        QCOMPARE(runCli({u"code"_s, kLink, u"--at"_s, u"soon"_s}).status, 1);
    }

    // Follows one link to JSON and back. The issuer comes from the part of the label before the
    // colon, since the link has no issuer parameter.
    void parseLinkThenMakeLink() {
        const CliRun parsed =
            runCli({u"parse-link"_s, u"otpauth://hotp/My%20Bank:jo?secret=gezd gnbv&counter=3"_s});
        QCOMPARE(parsed.status, 0);
        QVERIFY(parsed.out.endsWith(u'\n'));
        // Scripts can read one account per line, and the other tests rely on this when they trim
        // the output and put brackets around it.
        QCOMPARE(parsed.out.count(u'\n'), 1); // one line
        QVERIFY(parsed.out.contains(u"\"issuer\":\"My Bank\""_s));
        // The link gives the secret in lower case with a blank inside; it is stored in upper case
        // without the blank.
        QVERIFY(parsed.out.contains(u"\"secret\":\"GEZDGNBV\""_s));

        const CliRun made = runCli({u"make-link"_s}, parsed.out.toUtf8());
        QCOMPARE(made.status, 0);
        // The link that comes back is in full form: issuer, algorithm and digits are written out
        // although the input left them to their defaults. A blank is %20 in the path but + in the
        // query, so the two spellings of the issuer differ on purpose.
        QCOMPARE(
            made.out,
            u"otpauth://hotp/My%20Bank:jo?secret=GEZDGNBV&issuer=My+Bank&algorithm=SHA1&digits=6&counter=3\n"_s);
    }

    void decodeQrPrintsTheText() {
        const CliRun r = runCli({u"decode-qr"_s, QStringLiteral(TEST_DATA_DIR "/screenshot-8bit.png")});
        QCOMPARE(r.status, 0);
        // The command adds one line end to the text of the code, and the expected text file holds
        // the text without that extra one.
        QCOMPARE(r.out,
                 QString::fromUtf8(readFile(QStringLiteral(TEST_DATA_DIR "/screenshot-8bit.txt"))) + u'\n');
        // A file that opens but can't be decoded gives 2; a path that doesn't exist gives 1.
        const CliRun bad = runCli({u"decode-qr"_s, QStringLiteral(TEST_DATA_DIR "/not-a-picture.png")});
        QCOMPARE(bad.status, 2);
        QCOMPARE(bad.err, u"That file is not a picture this app can read.\n"_s);
        QCOMPARE(runCli({u"decode-qr"_s, u"/no/such/file.png"_s}).status, 1);
    }

    void parseMigrationPrintsAJsonArray() {
        // One account: secret "Hello!", name "Example:alice@google.com", issuer "Example", hotp, counter 0.
        const CliRun r =
            runCli({u"parse-migration"_s,
                    u"otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29vZ2xl"
                    u"LmNvbRoHRXhhbXBsZSABKAEwAhABGAEgACi9q%2FHoBQ%3D%3D"_s});
        QCOMPARE(r.status, 0);
        const Json accounts = Json::parse(r.out.toStdString());
        QVERIFY(accounts.is_array());
        QCOMPARE(accounts.size(), 1u);
        QCOMPARE(accounts[0]["issuer"].get<std::string>(), std::string("Example"));
        QCOMPARE(accounts[0]["label"].get<std::string>(), std::string("alice@google.com"));
        // Pins the number of fields an account is printed with, so adding or dropping a field in
        // the JSON has to be matched here.
        QCOMPARE(accounts[0].size(), 12u);
        // The link itself has the right form but carries an empty payload, so the message is about
        // missing accounts.
        const CliRun bad = runCli({u"parse-migration"_s, u"otpauth-migration://offline?data="_s});
        QCOMPARE(bad.status, 2);
        QCOMPARE(bad.err, u"That Google Authenticator code has no accounts in it.\n"_s);
    }

    // Takes one account through backup-create and backup-open, with the passphrase given both
    // ways, then checks what backup-open and backup-create refuse.
    void backupCreateThenOpen() {
        const QByteArray accounts =
            "[" + runCli({u"parse-link"_s, u"otpauth://totp/A:b?secret=JBSWY3DP"_s}).out.trimmed().toUtf8() +
            "]";
        const CliRun created = runCli({u"backup-create"_s}, accounts, u"correct horse"_s);
        QCOMPARE(created.status, 0);
        // The output is indented by one blank and starts with the format field; the check covers
        // the layout as well as the content.
        QVERIFY(created.out.startsWith(u"{\n \"format\": \"zendari-auth-backup\""_s));
        QTemporaryDir dir;
        const QString file = dir.filePath(u"b.zendariauth"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(created.out.toUtf8());
        // Without the close, bytes could still sit in this process's buffer when the program opens
        // the file.
        f.close();

        const CliRun fromEnv = runCli({u"backup-open"_s, file}, {}, u"correct horse"_s);
        QCOMPARE(fromEnv.status, 0);
        // Parsing and dumping both sides evens out blanks and line ends, so just the values count.
        // The ids and creation times must survive too, because they are compared here and not
        // stripped.
        QCOMPARE(Json::parse(fromEnv.out.toStdString()).dump(), Json::parse(accounts.toStdString()).dump());
        // With no passphrase in the environment, a line of standard input supplies it, and its
        // line end is not part of the passphrase.
        const CliRun fromStdin = runCli({u"backup-open"_s, file}, "correct horse\n");
        QCOMPARE(fromStdin.out, fromEnv.out);

        const CliRun wrong = runCli({u"backup-open"_s, file}, "wrong\n");
        QCOMPARE(wrong.status, 2);
        QCOMPARE(wrong.err, u"Wrong passphrase, or the backup file is damaged.\n"_s);

        // Refused like the program refuses them: a byte-order mark in front, and a file that isn't UTF-8.
        for (const QByteArray& prefix : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE")}) {
            // WriteOnly empties the file on opening, so each round holds one prefix and one
            // backup, with nothing left from the round before.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(prefix + created.out.toUtf8());
            f.close();
            // The passphrase is the right one, so the bytes in front are the sole reason for the
            // refusal.
            const CliRun refused = runCli({u"backup-open"_s, file}, {}, u"correct horse"_s);
            QCOMPARE(refused.status, 2);
            QCOMPARE(refused.err, u"That file isn't a Zendari Auth backup.\n"_s);
        }
        QCOMPARE(runCli({u"backup-create"_s}, accounts).status, 1); // no passphrase
        // A passphrase is given here, so what fails is the input: an object where an array is
        // expected, which is a matter of format and gives 2.
        QCOMPARE(runCli({u"backup-create"_s}, "{}", u"pw"_s).status, 2);
    }

    // Hostile pictures, files of every size and kind, deep JSON and numbers past their bounds: each failing
    // command prints its own message alone (no libpng or libjpeg chatter before it) and exits with 2.
    void messagesStandAlone_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("input"); // how the file argument or standard input is made
        QTest::addColumn<QString>("message");
        const QString notPicture = u"That file is not a picture this app can read."_s;
        const QString notBackup = u"That file isn't a Zendari Auth backup."_s;
        QTest::newRow("PNG cut short") << u"decode-qr"_s << u"png cut"_s << notPicture;
        QTest::newRow("PNG with damaged pixels") << u"decode-qr"_s << u"png damaged"_s << notPicture;
        // A cut JPEG ends in a different message from a cut PNG: it still gives a picture to
        // search, and no QR code is found in it.
        QTest::newRow("JPEG cut short")
            << u"decode-qr"_s << u"jpeg cut"_s << u"No QR code found in that picture."_s;
        QTest::newRow("JPEG with damaged data") << u"decode-qr"_s << u"jpeg damaged"_s << notPicture;
        // Refused for the size the header claims. It has its own message, apart from the one for
        // files that aren't pictures.
        QTest::newRow("PNG claiming 100,000 squared")
            << u"decode-qr"_s << u"huge header"_s << u"That picture is too large to read."_s;
        // The device never reaches an end, so this row finishes only if the program stops reading
        // by itself.
        QTest::newRow("picture from /dev/zero") << u"decode-qr"_s << u"/dev/zero"_s << notPicture;
        QTest::newRow("picture that is a folder") << u"decode-qr"_s << u"folder"_s << notPicture;
        QTest::newRow("picture of 200 MB") << u"decode-qr"_s << u"200 MB"_s << notPicture;
        QTest::newRow("backup of 200 MB") << u"backup-open"_s << u"200 MB"_s << notBackup;
        QTest::newRow("backup from /dev/zero") << u"backup-open"_s << u"/dev/zero"_s << notBackup;
        QTest::newRow("backup nested 100,000 deep") << u"backup-open"_s << u"deep"_s << notBackup;
        QTest::newRow("account nested 100,000 deep")
            << u"make-link"_s << u"deep"_s << u"The input is not a JSON account object."_s;
        QTest::newRow("accounts nested 100,000 deep")
            << u"backup-create"_s << u"deep"_s << u"The input is not a JSON array of accounts."_s;
        // The link is the largest value a signed 64-bit integer holds, so it parses as a number
        // and has to be stopped by the limit on the period. Any sum with it would overflow.
        QTest::newRow("period of int64 max")
            << u"code"_s << u"otpauth://totp/x?secret=GEZDGNBV&period=9223372036854775807"_s
            << u"Period must be a day or less."_s;
        // 9007199254740992 is 2^53, one more than the largest integer that JavaScript and other
        // users of doubles count exactly.
        QTest::newRow("counter of 2^53")
            << u"code"_s << u"otpauth://hotp/x?secret=GEZDGNBV&counter=9007199254740992"_s
            << u"Counter is too large."_s;
    }
    // The input column is a keyword that picks how the bad data is made: a file in the temporary
    // folder, an existing path, bytes for standard input, or, when no keyword fits, the link
    // itself. Each row then has to give the same three results: the message alone on stderr,
    // status 2 and an empty stdout.
    void messagesStandAlone() {
        QFETCH(QString, command);
        QFETCH(QString, input);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"input"_s);
        // The file closes when the lambda returns, so its bytes are complete before the program
        // starts.
        const auto write = [&](const QByteArray& bytes) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        };
        const QByteArray png = readFile(QStringLiteral(TEST_DATA_DIR "/screenshot-8bit.png"));
        const QByteArray jpeg = readFile(QStringLiteral(TEST_DATA_DIR "/photo.jpg"));
        // The brackets balance, so the text is well-formed JSON and its depth is the only thing
        // unusual about it. A parser that calls itself for each level could run out of stack on
        // it.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QString argument = file;
        QByteArray stdinBytes;
        if (input == u"png cut") {
            write(png.left(3000));
        } else if (input == u"png damaged") {
            QByteArray b = png;
            // Flipping all eight bits makes the byte differ whatever it was.
            b[200] = char(b[200] ^ 0xFF);
            write(b);
        } else if (input == u"jpeg cut") {
            write(jpeg.left(100000));
        } else if (input == u"jpeg damaged") {
            QByteArray b = jpeg;
            // Changes every seventh byte from 5000 up to 5999, 143 in all. XOR with a value other
            // than zero never leaves a byte as it was, and the start of the file stays whole, so
            // it still looks like a JPEG.
            for (int i = 5000; i < 6000; i += 7)
                b[i] = char(b[i] ^ 0x55);
            write(b);
        } else if (input == u"huge header") {
            argument = QStringLiteral(TEST_DATA_DIR "/huge-header.png");
        } else if (input == u"/dev/zero") {
            argument = input;
        } else if (input == u"folder") {
            argument = dir.path();
        } else if (input == u"200 MB") {
            QFile f(file);
            // Setting the length without writing data makes a file that reads as zeros and takes
            // next to no disk space where the file system allows holes.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(200'000'000)); // sparse
        } else if (input == u"deep" && command == u"backup-open") {
            // The nesting sits in an extra field behind a format and version that look right. This
            // branch has to come before the next one, which takes "deep" for the commands that
            // read standard input.
            write("{\"format\":\"zendari-auth-backup\",\"v\":1,\"x\":" + deep + "}");
        } else if (input == u"deep") {
            stdinBytes = deep;
        } else {
            argument = input; // a link
        }
        // These two commands take no file argument; the rest get the path or link as their
        // argument.
        const bool readsStdin = command == u"make-link" || command == u"backup-create";
        // The passphrase is set for every row. Without it backup-create would stop with status 1
        // before its input was judged, and backup-open would look for a passphrase on standard
        // input.
        const CliRun r = runCli(readsStdin ? QStringList{command} : QStringList{command, argument},
                                stdinBytes, u"passphrase"_s);
        QFETCH(QString, message);
        // Comparing all of stderr, not searching in it, is what shows that no library printed a
        // line of its own.
        QCOMPARE(r.err, message + u'\n');
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
    }

    // "-" in place of a link or a file reads it from standard input, with the same result as the argument.
    // A link may come with blanks and a line end around it, as echo and a typed line give it.
    void dashReadsStandardInput_data() {
        QTest::addColumn<QStringList>("args"); // "-" stands where the link or file goes
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("passphrase");
        const QString migration = u"otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29"
                                  u"vZ2xlLmNvbRoHRXhhbXBsZSABKAEwAhABGAEgACi9q%2FHoBQ%3D%3D"_s;
        QTest::newRow("code") << QStringList{u"code"_s, u"-"_s, u"--at"_s, u"59"_s} << kLink << QString();
        QTest::newRow("parse-link") << QStringList{u"parse-link"_s, u"-"_s} << kLink << QString();
        QTest::newRow("parse-migration") << QStringList{u"parse-migration"_s, u"-"_s} << migration << QString();
        QTest::newRow("decode-qr") << QStringList{u"decode-qr"_s, u"-"_s}
                                   << QStringLiteral(TEST_DATA_DIR "/screenshot-8bit.png") << QString();
        QTest::newRow("backup-open") << QStringList{u"backup-open"_s, u"-"_s} << backupFile()
                                     << u"correct horse"_s;
        QTest::newRow("import") << QStringList{u"import"_s, u"-"_s} << import_fixtures::path(u"links.txt"_s)
                                << QString();
        // An encrypted export needs its password from the environment, as standard input is taken
        // by the file. The last password in the sidecar has to be one that opens the file, since
        // the test expects status 0.
        QTest::newRow("import, encrypted")
            << QStringList{u"import"_s, u"-"_s} << import_fixtures::path(u"2fas-encrypted.2fas"_s)
            << QString::fromStdString(
                   import_fixtures::sidecar(u"2fas-encrypted.2fas"_s)["passwords"].back().get<std::string>());
    }
    // Runs the same command twice, once with "-" and once with the real argument, and compares the
    // results.
    void dashReadsStandardInput() {
        QFETCH(QStringList, args);
        QFETCH(QString, argument);
        QFETCH(QString, passphrase);
        // Rows hold either a link or a path, and "://" tells them apart. A link is sent as text
        // with blanks and a line end around it; a file is sent byte for byte.
        const bool link = argument.contains(u"://"_s);
        const QByteArray input = link ? "  " + argument.toUtf8() + "\r\n" : readFile(argument);
        // Catches a fixture that couldn't be read, which would otherwise show up as a puzzling
        // failure of the program.
        QVERIFY(!input.isEmpty());
        const CliRun fromStdin = runCli(args, input, passphrase);
        QStringList withArgument = args;
        // Every row has its "-" at index 1, right after the command, and a new row has to keep to
        // that.
        withArgument[1] = argument;
        const CliRun fromArgument = runCli(withArgument, {}, passphrase);
        // Two runs that fail alike would compare equal, so success is checked on its own.
        QCOMPARE(fromArgument.status, 0);
        QCOMPARE(fromStdin.err, fromArgument.err);
        QCOMPARE(fromStdin.status, 0);
        // Each run may give the accounts new ids and creation times, so these are removed before
        // comparing.
        QCOMPARE(withoutFreshFields(fromStdin.out), withoutFreshFields(fromArgument.out));
    }

    // What standard input refuses: anything but one link for a link, too much for a file or for accounts,
    // and a passphrase that would have to follow the file there (there is no telling where the file ends).
    void dashRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input"); // "/dev/zero" for an endless standard input
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QStringList code{u"code"_s, u"-"_s};
        QTest::newRow("no link") << code << QByteArray(" \n") << QString() << 2
                                 << u"There is no link on standard input."_s;
        QTest::newRow("two links") << code << (kLink + u'\n' + kLink).toUtf8() << QString() << 2
                                   << u"Standard input holds more than one line: give one link."_s;
        // The text starts as a valid link and has no line end, so its length alone is at fault.
        QTest::newRow("a link of 2 MB") << QStringList{u"parse-link"_s, u"-"_s}
                                        << kLink.toUtf8() + QByteArray(2'000'000, 'A') << QString() << 2
                                        << u"Standard input is too long to be a link."_s;
        QTest::newRow("endless picture") << QStringList{u"decode-qr"_s, u"-"_s} << QByteArray("/dev/zero")
                                         << QString() << 2
                                         << u"That file is not a picture this app can read."_s;
        QTest::newRow("endless export")
            << QStringList{u"import"_s, u"-"_s} << QByteArray("/dev/zero") << QString() << 2
            << u"That file is too large to be an export from an authenticator app."_s;
        QTest::newRow("endless account") << QStringList{u"make-link"_s} << QByteArray("/dev/zero") << QString()
                                         << 2 << u"Standard input is too long to be a JSON account object."_s;
        QTest::newRow("endless accounts")
            << QStringList{u"backup-create"_s} << QByteArray("/dev/zero") << u"passphrase"_s << 2
            << u"Standard input is too long to be a JSON array of accounts."_s;
        // The backup and its passphrase are both correct, but sent one after the other. This is a
        // wrong way to call the program, so the status is 1, unlike the rows above, where the
        // content is refused with 2.
        QTest::newRow("backup, passphrase after it")
            << QStringList{u"backup-open"_s, u"-"_s} << readFile(backupFile()) + "\ncorrect horse\n"
            << QString() << 1
            << u"zendari-cli: the file is read from standard input, so its passphrase must come from "
               u"ZENDARI_PASSPHRASE"_s;
        // The same rule for import, which can tell that a password is needed only after looking
        // into the file.
        QTest::newRow("encrypted export, no ZENDARI_PASSPHRASE")
            << QStringList{u"import"_s, u"-"_s}
            << import_fixtures::bytes(u"2fas-encrypted.2fas"_s) << QString() << 1
            << u"zendari-cli: the file is read from standard input, so its password must come from "
               u"ZENDARI_PASSPHRASE"_s;
    }
    void dashRefusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, passphrase);
        // The marker stands for a stream and not for these nine bytes: it is passed on as the path
        // to connect to standard input, and the bytes are left empty.
        const bool endless = input == "/dev/zero";
        const CliRun r = runCli(args, endless ? QByteArray() : input, passphrase,
                          endless ? QString::fromLatin1(input) : QString());
        QFETCH(int, status);
        QFETCH(QString, message);
        QCOMPARE(r.err, message + u'\n');
        QCOMPARE(r.status, status);
        QCOMPARE(r.out, QString());
    }

    void codeDoesNotPrintTheSecret() {
        const CliRun r = runCli({u"code"_s, kLink});
        QCOMPARE(r.status, 0);
        // The checked text is the start of the secret in kLink, so a message that prints the link
        // or the secret would fail here.
        QVERIFY(!r.out.contains(u"GEZDGNBV"_s));
        QVERIFY(!r.err.contains(u"GEZDGNBV"_s));
    }

    // One run per fixture: the accounts on stdout, the format and counts on stderr; encrypted files get
    // their password from the environment or, when it isn't set, from a line of standard input.
    void importReadsEachFormat_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("fromStdin");
        // Rows come from the fixture list, so a new fixture with its sidecar is tested without a
        // change here. A plain file gets one row and an encrypted file two, one for each way to
        // give the password.
        for (const QString& name : import_fixtures::names()) {
            const Json expected = import_fixtures::sidecar(name);
            if (!expected.contains("passwords")) {
                QTest::newRow(qPrintable(name)) << name << QString() << false;
                continue;
            }
            const QString password = QString::fromStdString(expected["passwords"].back().get<std::string>());
            QTest::addRow("%s, password in the environment", qPrintable(name)) << name << password << false;
            QTest::addRow("%s, password on stdin", qPrintable(name)) << name << password << true;
        }
    }
    void importReadsEachFormat() {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(bool, fromStdin);
        const Json expected = import_fixtures::sidecar(file);
        // Exactly one of the two places holds the password in an encrypted row; the other is
        // empty, so one way can't cover for the other.
        const CliRun r = runCli({u"import"_s, import_fixtures::path(file)},
                                fromStdin ? password.toUtf8() + '\n' : "", fromStdin ? QString() : password);
        // A sidecar with an error describes a file that must be refused, and has no accounts to
        // compare, so the row ends here.
        if (expected.contains("error")) {
            QCOMPARE(r.status, 2);
            QCOMPARE(r.out, QString());
            QCOMPARE(r.err, QString::fromStdString(expected["error"]) + u'\n');
            return;
        }
        QCOMPARE(r.status, 0);
        const size_t count = expected["accounts"].size();
        const int skipped = expected["skipped"].get<int>();
        // The skipped part appears only when something was skipped: 3 accounts and 2 skipped end
        // in ": 3 accounts, 2 skipped". The plural is fixed here, while the program writes "1
        // account" for one, as importOpensOurOwnBackupToo shows, so this text suits fixtures with
        // any other count.
        QCOMPARE(r.err, u"%1: %2 accounts%3\n"_s.arg(QString::fromStdString(expected["format"]))
                            .arg(count)
                            .arg(skipped ? u", %1 skipped"_s.arg(skipped) : QString()));
        // An empty string means the accounts match; otherwise it names the difference, which the
        // failure message then shows.
        const QString diff =
            import_fixtures::mismatch(Json::parse(r.out.toStdString()), expected["accounts"]);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY(!r.err.contains(u"JBSWY3DP"_s)); // no secret on stderr
    }

    void importRefusesWhatItCannotRead() {
        QTemporaryDir dir;
        const QString notes = dir.filePath(u"notes.txt"_s);
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("shopping list\n");
        f.close();
        const CliRun unknown = runCli({u"import"_s, notes});
        QCOMPARE(unknown.status, 2);
        // Only the start of the message is pinned, so what follows it can change without touching
        // this test.
        QVERIFY(unknown.err.startsWith(u"Zendari Auth can't read that file."_s));
        // A path that doesn't exist and a missing argument give 1, unlike the readable file above
        // that has no known format.
        QCOMPARE(runCli({u"import"_s, u"/no/such/export.json"_s}).status, 1);
        QCOMPARE(runCli({u"import"_s}).status, 1);
        // An encrypted file with nothing on stdin is tried with the empty password.
        const CliRun noPassword = runCli({u"import"_s, import_fixtures::path(u"2fas-encrypted.2fas"_s)});
        QCOMPARE(noPassword.status, 2);
        QCOMPARE(noPassword.err, u"Wrong passphrase, or the backup file is damaged.\n"_s);
    }

    void importOpensOurOwnBackupToo() {
        const QByteArray accounts =
            "[" + runCli({u"parse-link"_s, u"otpauth://totp/A:b?secret=JBSWY3DP"_s}).out.trimmed().toUtf8() +
            "]";
        QTemporaryDir dir;
        const QString file = dir.filePath(u"b.zendariauth"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(runCli({u"backup-create"_s}, accounts, u"correct horse"_s).out.toUtf8());
        f.close();
        const CliRun r = runCli({u"import"_s, file}, "correct horse\n");
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"Zendari Auth backup: 1 account\n"_s);
        // The accounts are compared with nothing stripped, so import must keep the ids and
        // creation times of a backup, not make new ones.
        QCOMPARE(Json::parse(r.out.toStdString()).dump(), Json::parse(accounts.toStdString()).dump());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
