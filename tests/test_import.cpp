// Reading other apps' exports: every fixture as its sidecar says, the password rules, hostile parameters,
// the per-entry checks, and recognising (or refusing) what a file holds.

#include "core/backup.h"
#include "core/crypto.h"
#include "core/importers/import.h"
#include "core/wait.h"
#include "support/import_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;
namespace fx = import_fixtures;

namespace {

// These texts are compared letter for letter, so rewording one of them in the program means
// changing it here as well. Damage inside the encrypted parts of an export must give
// kWrongPassword, not kDamaged.
const QString kWrongPassword = u"Wrong passphrase, or the backup file is damaged."_s;
const QString kUnknown = u"Zendari Auth can't read that file. It reads exports of Aegis, 2FAS and andOTP, "
                         u"and text files of setup links."_s;
const QString kDamaged = u"That export is damaged and can't be read."_s;
const QString kTooLarge = u"That file is too large to be an export from an authenticator app."_s;

// Keeps the order in which the reader returned the accounts. Starting from Json::array() makes an
// import without accounts compare as [], where a default Json would be null.
Json accountsJson(const ImportResult& result) {
    Json list = Json::array();
    for (const AccountPtr& a : result.accounts)
        list.push_back(a->toJson());
    return list;
}

// The message of the UserFacingError that reading raises, or "(read)".
QString errorOf(QByteArrayView bytes, const std::optional<QString>& password = std::nullopt) {
    // Only UserFacingError is turned into text. Anything else, such as a JSON library exception
    // leaking out of the reader, escapes and fails the running test instead of passing as a
    // refusal.
    try {
        readImport(bytes, password);
    } catch (const UserFacingError& e) {
        return e.message();
    }
    return u"(read)"_s;
}

// dump() without an indent writes no white space between members, and
// entriesAreCheckedLikeSetupLinks relies on that when it searches this text for a run of closing
// brackets.
QByteArray dumped(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

// A plain Aegis export holding one entry.
QByteArray aegisWith(const Json& entry) {
    // Null slots and params go with a db that is an object, not encrypted text. Keep "entries"
    // last in "db" and "db" last in the file: one test finds the end of the entry list by the
    // closing characters }]}}.
    return dumped(Json{{"version", 1},
                       {"header", {{"slots", nullptr}, {"params", nullptr}}},
                       {"db", {{"version", 3}, {"entries", Json::array({entry})}}}});
}

// Gives a tree the caller owns and may change, so a test can spoil one member of a good export and
// write it back with dumped().
Json fixtureJson(const QString& name) {
    return Json::parse(fx::bytes(name).toStdString());
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// the other slots once. The object has no fields, so no test depends on another having run before
// it.
class TestImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixturesReadAsTheirSidecarsSay_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password"); // null: none given
        for (const QString& name : fx::names()) {
            const Json expected = fx::sidecar(name);
            // A sidecar without "passwords" gets one row with a null QString, which the test turns
            // into "no password given". An empty string would not do, since that counts as a
            // password that was typed.
            if (!expected.contains("passwords")) {
                QTest::newRow(qPrintable(name)) << name << QString();
                continue;
            }
            // One row for each password: a sidecar listing two gives two rows, and both must lead
            // to the same expected result.
            for (const Json& password : expected["passwords"])
                QTest::addRow("%s with \"%s\"", qPrintable(name), password.get<std::string>().c_str())
                    << name << QString::fromStdString(password.get<std::string>());
        }
    }
    void fixturesReadAsTheirSidecarsSay() {
        QFETCH(QString, file);
        QFETCH(QString, password);
        const Json expected = fx::sidecar(file);
        const std::optional<QString> given = password.isNull() ? std::nullopt : std::optional(password);
        // A fixture that must be refused is judged by its message alone, so its sidecar needs no
        // format, skipped count or accounts.
        if (expected.contains("error")) {
            QCOMPARE(errorOf(fx::bytes(file), given), QString::fromStdString(expected["error"]));
            return;
        }
        // Through the worker thread, as the screens and the command line call it.
        const ImportResult result = waitForTask(importAccounts(fx::bytes(file), given));
        QCOMPARE(importFormatName(result.format), QString::fromStdString(expected["format"]));
        // Checked apart from the accounts, so that an entry left out without being counted shows
        // up as a difference.
        QCOMPARE(result.skipped, expected["skipped"].get<int>());
        // An empty text means the two lists agree; otherwise the text becomes the failure message.
        const QString diff = fx::mismatch(accountsJson(result), expected["accounts"]);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void encryptedFilesAskForAPasswordAndPlainOnesIgnoreIt() {
        for (const auto& [file, format] : {std::pair(u"aegis-encrypted.json"_s, ImportFormat::aegis),
                                           std::pair(u"2fas-encrypted.2fas"_s, ImportFormat::twoFas)}) {
            // The exception is raised in the task and has to come out of waitForTask with its own
            // type, or the catch below would not match it.
            try {
                waitForTask(importAccounts(fx::bytes(file), std::nullopt));
                QFAIL("read without a password");
            } catch (const ImportPasswordNeeded& e) {
                // The format travels in the exception as well as in the message, so a caller can
                // tell which kind of file it is asking about without parsing text.
                QCOMPARE(e.format(), format);
                QCOMPARE(e.message(),
                         u"That %1 file is encrypted. Type its password."_s.arg(importFormatName(format)));
            }
        }
        // A password given for a plain file is no error: all three accounts still come in.
        QCOMPARE(readImport(fx::bytes(u"aegis-plain.json"_s), u"anything"_s).accounts.size(), 3);
    }

    void aWrongPasswordGetsTheBackupMessage() {
        for (const QString& file : {u"aegis-encrypted.json"_s, u"2fas-encrypted.2fas"_s}) {
            QCOMPARE(errorOf(fx::bytes(file), u"not the password"_s), kWrongPassword);
            // An empty password is still a given one. It must get the wrong-password answer, not
            // the request for a password that std::nullopt gets.
            QCOMPARE(errorOf(fx::bytes(file), u""_s), kWrongPassword);
        }
        // errorOf sees only the message, so the exception's type is checked here directly. Any
        // other type passes this catch by and fails the test.
        try {
            readImport(fx::bytes(u"2fas-encrypted.2fas"_s), u"nope"_s);
        } catch (const ImportWrongPassword&) {
            return; // its own type, so the flows can ask again
        }
        QFAIL("no ImportWrongPassword");
    }

    // Parameters are refused before any key is derived: with the right password, each of these still
    // gives the wrong-password message (a reader that ran scrypt anyway would fail differently, or sit
    // there for minutes).
    void hostileScryptParametersAreRefused_data() {
        QTest::addColumn<QString>("member");
        // Kept as JSON text so that a row can change the type as well as the number: "32768" in
        // quotes becomes a string, not an integer.
        QTest::addColumn<QString>("value"); // JSON
        // scrypt needs about 128 * N * r bytes. With r at 8, N = 1048576 takes 128 * 1048576 * 8 =
        // 1 GiB; in the row for r = 128, N = 32768 gives 128 * 32768 * 128 = 512 MiB.
        QTest::newRow("1 GiB of memory") << u"n"_s << u"1048576"_s;
        QTest::newRow("N not a power of two") << u"n"_s << u"32767"_s;
        QTest::newRow("N of 1") << u"n"_s << u"1"_s;
        QTest::newRow("N as text") << u"n"_s << u"\"32768\""_s;
        // This is 2^64, one more than an unsigned 64-bit integer holds. The row for r uses 2^32,
        // which would turn into 0 if it were cut to 32 bits.
        QTest::newRow("N beyond 64 bits") << u"n"_s << u"18446744073709551616"_s;
        QTest::newRow("r of 0") << u"r"_s << u"0"_s;
        QTest::newRow("r of 2^32") << u"r"_s << u"4294967296"_s;
        QTest::newRow("r making 512 MiB") << u"r"_s << u"128"_s;
        QTest::newRow("p of 0") << u"p"_s << u"0"_s;
        QTest::newRow("p of 1000: hours of work") << u"p"_s << u"1000"_s;
        QTest::newRow("negative p") << u"p"_s << u"-1"_s;
    }
    void hostileScryptParametersAreRefused() {
        QFETCH(QString, member);
        QFETCH(QString, value);
        Json file = fixtureJson(u"aegis-encrypted.json"_s);
        // Every slot of this type is changed, not just the first: one left intact could still open
        // the file with the right password, and the refusal would go untested.
        for (Json& slot : file["header"]["slots"])
            if (slot["type"] == 1)
                slot[member.toStdString()] = Json::parse(value.toStdString());
        QCOMPARE(errorOf(dumped(file), u"correct horse battery staple"_s), kWrongPassword);
    }

    void hundredsOfPasswordSlotsAreRefused() {
        Json file = fixtureJson(u"aegis-encrypted.json"_s);
        Json& slots = file["header"]["slots"];
        // A copy, not a reference: push_back may move the array's elements, which would leave a
        // reference to slots[0] dangling.
        const Json first = slots[0];
        for (int i = 0; i < 200; ++i)
            slots.push_back(first);
        // The original slots are still at the front and the password is the right one, so the
        // refusal has to come from the number of slots.
        QCOMPARE(errorOf(dumped(file), u"correct horse battery staple"_s), kWrongPassword);
    }

    void damagedEncryptedPartsReadAsAWrongPassword_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pointer"); // JSON pointer of the member to replace
        QTest::addColumn<QString>("value");
        QTest::newRow("aegis db not base64") << u"aegis-encrypted.json"_s << u"/db"_s << u"\"%%%\""_s;
        // "00ff" is good hex but only two bytes, so this row fails on length, while "zz" in the
        // slot key row fails on decoding.
        QTest::newRow("aegis nonce too short")
            << u"aegis-encrypted.json"_s << u"/header/params/nonce"_s << u"\"00ff\""_s;
        QTest::newRow("aegis no slots") << u"aegis-encrypted.json"_s << u"/header/slots"_s << u"[]"_s;
        QTest::newRow("aegis slot key not hex")
            << u"aegis-encrypted.json"_s << u"/header/slots/0/key"_s << u"\"zz\""_s;
        // Each part is well-formed base64, so in this row and the next only the number of parts is
        // wrong. In the row after them the number is right, but even the longest part, 16 letters,
        // decodes to just 12 bytes.
        QTest::newRow("2fas two parts")
            << u"2fas-encrypted.2fas"_s << u"/servicesEncrypted"_s << u"\"AAAA:AAAA\""_s;
        QTest::newRow("2fas four parts")
            << u"2fas-encrypted.2fas"_s << u"/servicesEncrypted"_s << u"\"AAAA:AAAA:AAAA:AAAA\""_s;
        QTest::newRow("2fas ciphertext shorter than a tag")
            << u"2fas-encrypted.2fas"_s << u"/servicesEncrypted"_s << u"\"AAAA:AAAA:AAAAAAAAAAAAAAAA\""_s;
    }
    void damagedEncryptedPartsReadAsAWrongPassword() {
        QFETCH(QString, file);
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        Json json = fixtureJson(file);
        // Indexing with a pointer adds a member that doesn't exist. A mistyped pointer would
        // therefore leave the real member whole, and the row would fail with "(read)".
        json[Json::json_pointer(pointer.toStdString())] = Json::parse(value.toStdString());
        // The right password, so that the damage is the only possible cause of the message.
        const QString password = QString::fromStdString(fx::sidecar(file)["passwords"][0]);
        QCOMPARE(errorOf(dumped(json), password), kWrongPassword);
    }

    // Every entry goes through the checks of a pasted setup link; one that fails them is skipped and
    // counted, and the rest of the file still comes in.
    void entriesAreCheckedLikeSetupLinks_data() {
        QTest::addColumn<QString>("entry");  // JSON of one Aegis entry
        QTest::addColumn<QString>("secret"); // stored secret; empty: the entry is skipped
        QTest::addColumn<int>("digits");
        // Name and issuer are the same in every row, and the test expects them back as label and
        // issuer. Both arguments go to one arg() call, so a % inside the inserted text is not
        // taken for another place marker. For a skipped entry the digits are not looked at.
        const auto row = [](const char* name, const char* type, const char* info, const QString& secret,
                            int digits = 6) {
            QTest::newRow(name) << u"{\"type\":\"%1\",\"name\":\"n\",\"issuer\":\"i\",\"info\":%2}"_s.arg(
                                       QLatin1StringView(type), QLatin1StringView(info))
                                << secret << digits;
        };
        row("plain", "totp", R"({"secret":"JBSWY3DP","algo":"SHA1","digits":6,"period":30})", u"JBSWY3DP"_s);
        // Lower case, the space, the dash and the padding all go, leaving JBSWY3DP. The missing
        // digits must come out as the default of 6.
        row("secret cleaned like a link's", "totp", R"({"secret":"jbsw y3dp-===="})", u"JBSWY3DP"_s);
        row("type in capitals", "TOTP", R"({"secret":"JBSWY3DP"})", u"JBSWY3DP"_s);
        row("digits as text", "totp", R"({"secret":"JBSWY3DP","digits":"7"})", u"JBSWY3DP"_s, 7);
        row("algorithm in lower case", "totp", R"({"secret":"JBSWY3DP","algo":"sha256"})", u"JBSWY3DP"_s);
        row("steam", "steam", R"({"secret":"JBSWY3DP","digits":5})", {});
        row("yandex", "yandex", R"({"secret":"JBSWY3DP","pin":"1234"})", {});
        row("motp", "motp", R"({"secret":"JBSWY3DP","pin":"1234"})", {});
        // The digit 1 is not in the base32 alphabet, which has only A to Z and 2 to 7.
        row("bad base32", "totp", R"({"secret":"JBSWY3D1"})", {});
        row("empty secret", "totp", R"({"secret":""})", {});
        row("secret a number", "totp", R"({"secret":12345678})", {});
        row("no secret", "totp", R"({"algo":"SHA1"})", {});
        row("no info", "totp", "null", {});
        row("digits 9", "totp", R"({"secret":"JBSWY3DP","digits":9})", {});
        row("digits 5", "hotp", R"({"secret":"JBSWY3DP","digits":5})", {});
        // Equal to 6 in value, but JSON reads it as a floating-point number, and only an integer
        // or text such as "7" is accepted.
        row("digits 6.0", "totp", R"({"secret":"JBSWY3DP","digits":6.0})", {});
        row("period 0", "totp", R"({"secret":"JBSWY3DP","period":0})", {});
        row("counter -1", "hotp", R"({"secret":"JBSWY3DP","counter":-1})", {});
        row("MD5", "totp", R"({"secret":"JBSWY3DP","algo":"MD5"})", {});
        row("algorithm a number", "totp", R"({"secret":"JBSWY3DP","algo":1})", {});
        // Were the secret pasted unescaped into a link, "&digits=8" would become a parameter of
        // its own and the entry would come in with eight digits. It has to be skipped instead.
        row("a & and = in the secret", "totp", R"({"secret":"JBSWY3DP&digits=8"})", {});
    }
    void entriesAreCheckedLikeSetupLinks() {
        QFETCH(QString, entry);
        QFETCH(QString, secret);
        QFETCH(int, digits);
        Json second =
            Json::parse(R"({"type":"totp","name":"other","issuer":"x","info":{"secret":"GEZDGNBV"}})");
        QByteArray file = aegisWith(Json::parse(entry.toStdString()));
        // Inserts a second, good entry after the tested one by replacing the end of the file's
        // text, which is why the member order in aegisWith matters.
        file.replace("}]}}", "}," + dumped(second) + "]}}");
        const ImportResult result = readImport(file, std::nullopt);
        // A refused entry gives skipped 1 and one account; an accepted one gives skipped 0 and two
        // accounts. The good entry is last either way, which shows that a refusal doesn't stop the
        // reading.
        QCOMPARE(result.skipped, secret.isEmpty() ? 1 : 0);
        QCOMPARE(result.accounts.size(), secret.isEmpty() ? 1 : 2);
        QCOMPARE(result.accounts.last()->secret, u"GEZDGNBV"_s);
        if (!secret.isEmpty()) {
            QCOMPARE(result.accounts[0]->secret, secret);
            QCOMPARE(result.accounts[0]->digits, digits);
            QCOMPARE(result.accounts[0]->issuer, u"i"_s);
            QCOMPARE(result.accounts[0]->label, u"n"_s);
        }
    }

    void whatAFileHoldsDecidesHowItIsRead_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("outcome"); // a format's name, or the error message
        QTest::newRow("empty") << QByteArray() << kUnknown;
        QTest::newRow("only white space") << QByteArray(" \n\t\r\n") << kUnknown;
        // The length is given because the data contains zero bytes: without it QByteArray would
        // stop at the first one, after 8 of the 16 bytes.
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << kUnknown;
        QTest::newRow("prose") << QByteArray("Dear diary,\nno links today.\n") << kUnknown;
        // A lone \xe9 is not valid UTF-8. The whole file is refused, even though the link on its
        // second line is good.
        QTest::newRow("Latin-1 text with a link")
            << QByteArray("caf\xe9\notpauth://totp/x?secret=JBSWY3DP\n") << kUnknown;
        QTest::newRow("a link among notes")
            << QByteArray("My codes:\n otpauth://totp/x?secret=JBSWY3DP \n") << u"setup links"_s;
        QTest::newRow("scheme in capitals")
            << QByteArray("OTPAUTH://TOTP/x?secret=JBSWY3DP") << u"setup links"_s;
        // Links that can't be used still settle what the file is, so this is a successful read and
        // not an unknown file.
        QTest::newRow("only bad links")
            << QByteArray("otpauth://totp/x?secret=0\notpauth-migration://offline?data=\n")
            << u"setup links"_s;
        QTest::newRow("damaged JSON") << QByteArray("{\"version\": 1, \"header\": ") << kDamaged;
        QTest::newRow("JSON with invalid UTF-8") << QByteArray("[{\"secret\": \"\xff\"}]") << kDamaged;
        // A reader that called itself once for each bracket could run out of stack here; the file
        // has to end in the ordinary message.
        QTest::newRow("deeply nested") << QByteArray(100000, '[') + QByteArray(100000, ']') << kDamaged;
        QTest::newRow("some other JSON object") << QByteArray("{\"accounts\": []}") << kUnknown;
        QTest::newRow("an array of numbers") << QByteArray("[1, 2, 3]") << kUnknown;
        // An empty list is taken as an export without accounts, while the list of numbers above
        // shows that an array alone is not enough.
        QTest::newRow("empty andOTP list") << QByteArray("[]") << u"andOTP"_s;
        QTest::newRow("Aegis after a byte-order mark")
            << "\xEF\xBB\xBF" + fx::bytes(u"aegis-plain.json"_s) << u"Aegis"_s;
        // The version decides before the contents do: the answer names the version instead of
        // calling the export damaged.
        QTest::newRow("Aegis of a later version")
            << QByteArray(R"({"version": 2, "header": {}, "db": {"entries": []}})")
            << u"That file was made by a version of Aegis that Zendari Auth can't read yet."_s;
        QTest::newRow("Aegis without entries")
            << QByteArray(R"({"version": 1, "header": {}, "db": {}})") << kDamaged;
        QTest::newRow("Aegis db a number")
            << QByteArray(R"({"version": 1, "header": {}, "db": 5})") << kDamaged;
        QTest::newRow("2FAS services not a list") << QByteArray(R"({"services": {}})") << kDamaged;
        QTest::newRow("2FAS encrypted to something else")
            << QByteArray(R"({"services": [], "servicesEncrypted": ""})") << u"2FAS"_s;
        QTest::newRow("our own backup")
            << QByteArray(R"({"format": "zendari-auth-backup", "v": 1})") << u"Zendari Auth backup"_s;
    }
    void whatAFileHoldsDecidesHowItIsRead() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outcome);
        try {
            // If a file is read where a message was expected, the format's name is compared with
            // that message and the row fails; an unexpected error fails the same way in the catch.
            QCOMPARE(importFormatName(readImport(bytes, std::nullopt).format), outcome);
        } catch (const UserFacingError& e) {
            QCOMPARE(e.message(), outcome);
        }
    }

    void ourOwnBackupIsLeftToTheBackupImport() {
        const QList<AccountPtr> accounts{std::make_shared<Account>(newId(), u"A"_s, u"b"_s, u"JBSWY3DP"_s)};
        const QByteArray file = waitForTask(exportBackup(accounts, u"passphrase"_s)).toUtf8();
        // Even the right passphrase is not used here: the result only names the format.
        const ImportResult result = readImport(file, u"passphrase"_s);
        QCOMPARE(result.format, ImportFormat::zendariBackup);
        QVERIFY(result.accounts.isEmpty()); // nothing derived, nothing read: the backup flow does that
    }

    void everyReadGivesNewIds() {
        const QByteArray file = fx::bytes(u"links.txt"_s);
        const ImportResult a = readImport(file, std::nullopt), b = readImport(file, std::nullopt);
        // Both reads get the same bytes, so ids derived from the contents would be equal and fail
        // here.
        for (qsizetype i = 0; i < a.accounts.size(); ++i)
            QVERIFY(a.accounts[i]->id != b.accounts[i]->id);
    }

    void largeFilesAreRefusedUnread() {
        QTemporaryDir dir;
        QFile big(dir.filePath(u"export.json"_s));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(200LL * 1024 * 1024)); // sparse: nothing is written
        big.close();
        try {
            // At 200 MiB of zero bytes, the file must be refused for its size and not for what it
            // holds.
            readImportFile(big.fileName());
            QFAIL("read a 200 MB file");
        } catch (const UserFacingError& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
        QVERIFY(big.resize(kMaxImportBytes)); // the limit itself is allowed
        QCOMPARE(readImportFile(big.fileName()).size(), kMaxImportBytes);
        // The limit also holds for bytes that never came from a file. Spaces alone would otherwise
        // give kUnknown, so this shows that the size is checked first.
        QCOMPARE(errorOf(QByteArray(kMaxImportBytes + 1, ' ')), kTooLarge);
    }

    // The published vectors of RFC 7914, section 12.
    void scryptMeetsItsStandard() {
        QCOMPARE(crypto::scrypt("", "", 16, 1, 1, 64, 1 << 20).toHex(),
                 QByteArray("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                            "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"));
        QCOMPARE(crypto::scrypt("password", "NaCl", 1024, 8, 16, 64, 64 << 20).toHex(),
                 QByteArray("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                            "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"));
        // N = 2^20 with r = 8 needs 1 GiB, far over the 1 MiB limit in the last argument, so the
        // call must throw. The two vectors above need about 2 KiB and 1 MiB and stay within
        // theirs.
        QVERIFY_THROWS_EXCEPTION(crypto::CryptoError, crypto::scrypt("", "", 1 << 20, 8, 1, 32, 1 << 20));
    }
};

// Creates a QCoreApplication, not a GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
