// Backup files: what an export holds, what an import accepts, each refusal with its message, and merging.

#include "core/backup.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "core/wait.h"
#include "test_support.h"

#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView kAad = "zendari-auth-backup-v1";

AccountPtr account(const QString& id, const QString& secret, const QString& label = u"x"_s) {
    return std::make_shared<Account>(id, u"Issuer"_s, label, secret);
}

// A backup file made by hand, so that tests control the iteration count and every member.
Json handMadeBackup(const QByteArray& clear, const QString& passphrase, int iterations = 1000) {
    const QByteArray salt = crypto::randomBytes(16);
    const QByteArray nonce = crypto::randomBytes(12);
    const QByteArray key = crypto::pbkdf2Sha256(passphrase.toUtf8(), salt, iterations, 32);
    const crypto::Sealed sealed = crypto::aesGcmSeal(key, nonce, clear, kAad);
    return Json{{"format", "zendari-auth-backup"},
                {"v", 1},
                {"kdf",
                 {{"name", "pbkdf2-hmac-sha256"},
                  {"iterations", iterations},
                  {"salt", salt.toBase64().toStdString()}}},
                {"nonce", nonce.toBase64().toStdString()},
                {"ct", sealed.ciphertext.toBase64().toStdString()},
                {"mac", sealed.tag.toBase64().toStdString()}};
}

QByteArray accountsClearText(const QList<AccountPtr>& accounts) {
    Json list = Json::array();
    for (const AccountPtr& a : accounts)
        list.push_back(a->toJson());
    return QByteArray::fromStdString(Json{{"accounts", list}}.dump());
}

QString importError(const QString& text, const QString& passphrase) {
    try {
        waitForTask(importBackup(text, passphrase));
    } catch (const BackupException& e) {
        return e.message();
    }
    return u"(imported)"_s;
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportThenImport() {
        auto a = account(newId(), u"JBSWY3DPEHPK3PXP"_s, u"Zoë"_s);
        a->domains = {u"example.com"_s};
        a->order = 7;
        auto b = account(newId(), u"GEZDGNBV"_s);
        b->type = OtpType::hotp;
        b->counter = 12;
        const QString file = waitForTask(exportBackup({a, b}, u" pass phrase "_s));

        // Pretty-printed with a one-space indent, members in order, no newline at the end.
        QVERIFY(
            file.startsWith(u"{\n \"format\": \"zendari-auth-backup\",\n \"v\": 1,\n \"kdf\": {\n  \"name\": "
                            u"\"pbkdf2-hmac-sha256\",\n  \"iterations\": 600000,\n  \"salt\": \""_s));
        QVERIFY(file.contains(u"\n \"nonce\": \""_s) && file.contains(u"\n \"ct\": \""_s));
        QVERIFY(file.endsWith(u"\"\n}"_s));
        const Json parsed = Json::parse(file.toStdString());
        QCOMPARE(QString::fromStdString(parsed.dump(1)), file); // exactly what a JSON writer makes of it
        QCOMPARE(decodeBase64Strict(QByteArray::fromStdString(parsed["kdf"]["salt"]))->size(), 16);
        QCOMPARE(decodeBase64Strict(QByteArray::fromStdString(parsed["nonce"]))->size(), 12);
        QCOMPARE(decodeBase64Strict(QByteArray::fromStdString(parsed["mac"]))->size(), 16);

        const QList<AccountPtr> back = waitForTask(importBackup(file, u" pass phrase "_s));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0]->toJson().dump(), a->toJson().dump()); // every field, id, date and order included
        QCOMPARE(back[1]->toJson().dump(), b->toJson().dump());
        // The passphrase is used exactly as typed.
        QCOMPARE(importError(file, u"pass phrase"_s), u"Wrong passphrase, or the backup file is damaged."_s);
    }

    void everyExportIsSealedAfresh() {
        const QList<AccountPtr> list{account(newId(), u"JBSWY3DP"_s)};
        const Json first = Json::parse(waitForTask(exportBackup(list, u"pw"_s)).toStdString());
        const Json second = Json::parse(waitForTask(exportBackup(list, u"pw"_s)).toStdString());
        QVERIFY(first["kdf"]["salt"] != second["kdf"]["salt"]);
        for (const char* member : {"nonce", "ct", "mac"})
            QVERIFY2(first[member] != second[member], member);
        for (const Json& file : {first, second})
            QCOMPARE(waitForTask(importBackup(QString::fromStdString(file.dump()), u"pw"_s))[0]->id,
                     list[0]->id);
    }

    void emptyListAndOtherIterationCountsOpen() {
        const Json empty = handMadeBackup(R"({"accounts":[]})", u"pw"_s, 1000);
        QVERIFY(waitForTask(importBackup(QString::fromStdString(empty.dump()), u"pw"_s)).isEmpty());

        Json other = handMadeBackup(accountsClearText({account(newId(), u"JBSWY3DP"_s)}), u"pw"_s, 1);
        other["kdf"]["name"] = "scrypt"; // not read: always PBKDF2-HMAC-SHA256
        QCOMPARE(waitForTask(importBackup(QString::fromStdString(other.dump()), u"pw"_s)).size(), 1);
    }

    void refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("message");
        const QString notBackup = u"That file isn't a Zendari Auth backup."_s;
        const QString newer =
            u"This backup was made by a newer version of Zendari Auth. Update the app and try again."_s;
        const QString wrong = u"Wrong passphrase, or the backup file is damaged."_s;
        const QString damaged = u"The backup unlocked but its contents are damaged."_s;

        const Json good = handMadeBackup(accountsClearText({account(newId(), u"JBSWY3DP"_s)}), u"pw"_s);
        auto with = [&](const std::function<void(Json&)>& change) {
            Json j = good;
            change(j);
            return QString::fromStdString(j.dump());
        };
        auto row = [&](const char* name, const QString& file, const QString& message,
                       const QString& passphrase = u"pw"_s) {
            QTest::newRow(name) << file << passphrase << message;
        };
        row("not JSON", u"hello"_s, notBackup);
        row("a byte-order mark in front", QChar(0xFEFF) + QString::fromStdString(good.dump()), notBackup);
        row("a JSON array", u"[1,2,3]"_s, notBackup);
        row("wrong format", with([](Json& j) { j["format"] = "other-app-backup"; }), notBackup);
        row("no format", with([](Json& j) { j.erase("format"); }), notBackup);
        row("v of 2", with([](Json& j) { j["v"] = 2; }), newer);
        row("v of \"1\"", with([](Json& j) { j["v"] = "1"; }), newer);
        row("v missing", with([](Json& j) { j.erase("v"); }), newer);
        row("kdf missing", with([](Json& j) { j.erase("kdf"); }), wrong);
        row("salt not base64", with([](Json& j) { j["kdf"]["salt"] = "not base64!"; }), wrong);
        row("iterations as text", with([](Json& j) { j["kdf"]["iterations"] = "1000"; }), wrong);
        row("iterations as a float", with([](Json& j) { j["kdf"]["iterations"] = 1000.0; }), wrong);
        row("iterations 0", with([](Json& j) { j["kdf"]["iterations"] = 0; }), wrong);
        row("iterations negative", with([](Json& j) { j["kdf"]["iterations"] = -600000; }), wrong);
        row("iterations hostile", with([](Json& j) { j["kdf"]["iterations"] = 2000000000; }), wrong);
        row("iterations past 64 bits",
            with([](Json& j) { j["kdf"]["iterations"] = 18446744073709551615ULL; }), wrong);
        row("ct not base64", with([](Json& j) { j["ct"] = "***"; }), wrong);
        row("mac missing", with([](Json& j) { j.erase("mac"); }), wrong);
        row("ct bit flipped", with([](Json& j) {
                QByteArray ct = *decodeBase64Strict(QByteArray::fromStdString(j["ct"]));
                ct[3] = char(ct[3] ^ 0x10);
                j["ct"] = ct.toBase64().toStdString();
            }),
            wrong);
        row("wrong passphrase", QString::fromStdString(good.dump()), wrong, u"Pw"_s);
        row("no accounts", QString::fromStdString(handMadeBackup(R"({"settings":{}})", u"pw"_s).dump()),
            damaged);
        row("accounts not a list",
            QString::fromStdString(handMadeBackup(R"({"accounts":{}})", u"pw"_s).dump()), damaged);
        Json noSecret = account(newId(), u"JBSWY3DP"_s)->toJson();
        noSecret.erase("secret");
        row("an account without secret",
            QString::fromStdString(
                handMadeBackup(QByteArray::fromStdString(Json{{"accounts", {noSecret}}}.dump()), u"pw"_s)
                    .dump()),
            damaged);
        row("clear text not UTF-8",
            QString::fromStdString(handMadeBackup("{\"accounts\":[],\"x\":\"\xc3\x28\"}", u"pw"_s).dump()),
            damaged);
    }
    void refusals() {
        QFETCH(QString, file);
        QFETCH(QString, passphrase);
        QFETCH(QString, message);
        QCOMPARE(importError(file, passphrase), message);
    }

    // Bytes become backup text only as strict UTF-8; a byte-order mark is kept so that the reader refuses it.
    void backupText() {
        QCOMPARE(backupTextFromBytes("{\"a\":1}"), std::optional(u"{\"a\":1}"_s));
        QCOMPARE(backupTextFromBytes("\xEF\xBB\xBF{}"), std::optional(QChar(0xFEFF) + u"{}"_s));
        QCOMPARE(backupTextFromBytes("\xFF\xFE{\0}\0"), std::nullopt);        // UTF-16 with its mark
        QCOMPARE(backupTextFromBytes(QByteArray("{\0}\0", 4)), std::nullopt); // and without
        QCOMPARE(backupTextFromBytes("\xc3\x28"), std::nullopt);
    }

    void mergeSkipsWhatIsAlreadyThere() {
        const auto a = account(u"id-a"_s, u"SECRETA"_s), b = account(u"id-b"_s, u"SECRETB"_s);
        QList<AccountPtr> vault{a, b};

        // Merging a backup of the same vault adds nothing.
        MergeResult r =
            mergeAccounts(vault, {account(u"id-a"_s, u"SECRETA"_s), account(u"id-b"_s, u"SECRETB"_s)});
        QCOMPARE(r.added, 0);
        QCOMPARE(r.skipped, 2);

        // Same id with another secret, and another id with the same secret, are both the same account.
        r = mergeAccounts(vault, {account(u"id-a"_s, u"OTHER"_s), account(u"id-new"_s, u"SECRETB"_s)});
        QCOMPARE(r.added, 0);
        QCOMPARE(r.skipped, 2);

        // Comparisons are exact: a secret in another case is another account. Repeats inside the incoming
        // list count against what this merge already added.
        const auto c = account(u"id-c"_s, u"secretb"_s);
        r = mergeAccounts(vault, {c, account(u"id-d"_s, u"secretb"_s), account(u"id-c"_s, u"NEW"_s)});
        QCOMPARE(r.added, 1);
        QCOMPARE(r.skipped, 2);
        QCOMPARE(vault.size(), 3);
        QCOMPARE(vault[2], c); // appended at the end, the record itself
        QCOMPARE(c->order, 0); // untouched: the next save renumbers
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
