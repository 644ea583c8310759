// The vault with in-memory secure storage: the first run, the four failures, ordering, sealing, settings,
// and saves that overlap.

#include "core/base64.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace zendari;

using namespace Qt::StringLiterals;

// addColumn and QFETCH in the failures test move this enum through Qt's metatype system, so the
// type has to be declared to it at global scope before first use.
Q_DECLARE_METATYPE(VaultFailure)

char* toString(VaultFailure f) {
    // Qt Test frees the returned text with delete[], which is what qstrdup allocates for. The copy
    // is also needed because the buffer behind qPrintable dies at the end of the statement.
    return qstrdup(qPrintable(VaultException::nameOf(f)));
}

namespace {

// Associated data that AES-GCM authenticates along with the ciphertext. It has to match the bytes
// Vault::seal uses, otherwise clearJson can't open a file the vault wrote.
constexpr QByteArrayView kAad = "zendari-auth-vault-v1";

// Runs a vault operation to the end and returns how it failed, if it did.
std::optional<VaultFailure> failureOf(QCoro::Task<> task) {
    // Only VaultException becomes a value; anything else, such as a SecureStorageError, passes
    // through and fails the test. An empty result means success, which is why the tests write
    // !failureOf(...).
    try {
        waitForTask(std::move(task));
    } catch (const VaultException& e) {
        return e.failure();
    }
    return std::nullopt;
}

// Every account gets its own id, so two with the same label are still different records. The order
// defaults to 0; tests that save such accounts get their order from the list position.
AccountPtr makeAccount(const QString& label, qint64 order = 0) {
    return std::make_shared<Account>(newId(), u"Issuer"_s, label, u"JBSWY3DPEHPK3PXP"_s, OtpType::totp,
                                     OtpAlgorithm::sha1, 6, 30, 0, QStringList{}, std::nullopt, order);
}

// Keeps the list's order, so one comparison checks both which accounts are there and how they are
// sorted.
QStringList labels(const Vault& v) {
    QStringList out;
    for (const AccountPtr& a : v.accounts)
        out << a->label;
    return out;
}

// One folder and one secure storage that outlive the vaults opened on them. Calling open() twice
// therefore acts like restarting the app: the second vault shares nothing with the first except
// the file and the stored key.
class Fixture {
public:
    // With answerLater set, storage replies after the call has returned, so the vault's coroutines
    // really suspend and resume instead of running straight through.
    Fixture() : storage(std::make_shared<MemorySecureStorage>()) { storage->answerLater = true; }

    std::unique_ptr<Vault> open() { return openVault(storage, dir.path()); }
    QString path() const { return dir.path() + u"/vault.json"_s; }
    Json fileJson() const { return Json::parse(readWholeFile(path()).toStdString()); }

    // Dereferences the decoded value, so the entry must hold valid base64. Scenarios that plant a
    // broken key must not call this afterwards.
    QByteArray key() const {
        return *decodeBase64Strict(storage->entries.value(u"vault_key_v1"_s).toLatin1());
    }
    // Doesn't check the length, which lets a test plant a 16-byte key.
    void storeKey(const QByteArray& key) {
        storage->entries[u"vault_key_v1"_s] = QString::fromLatin1(key.toBase64());
    }

    // The clear text of the file as it is now.
    Json clearJson() const {
        // Opens the file with the crypto functions directly rather than through Vault, so a test
        // sees what is on disk even if load and save shared the same mistake. It throws or fails
        // when the file doesn't belong to the stored key.
        const Json f = fileJson();
        const QByteArray clear =
            crypto::aesGcmOpen(key(), *decodeBase64Strict(QByteArray::fromStdString(f["nonce"])),
                               *decodeBase64Strict(QByteArray::fromStdString(f["ct"])),
                               *decodeBase64Strict(QByteArray::fromStdString(f["mac"])), kAad);
        return Json::parse(clear.toStdString());
    }

    // Seals arbitrary clear bytes under the stored key, making a key first when there is none.
    void writeClear(const QByteArray& clear) {
        // The clear bytes aren't checked. Broken JSON sealed here still passes authentication, and
        // so reaches the stage where the vault reports badJson instead of decryptFailed.
        if (!storage->entries.contains(u"vault_key_v1"_s))
            storeKey(crypto::randomBytes(32));
        replaceFileDurably(path(), Vault::seal(key(), clear));
    }

    // Deletes the folder and everything in it when the fixture goes away, so no vault file leaks
    // from one test into the next.
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage;
};

// A vault that already holds something, to show that a failed load leaves it alone.
void giveContents(Vault& v) {
    v.accounts = {makeAccount(u"kept"_s)};
    v.settings = Json{{"theme", "dark"}};
}

// A failed QCOMPARE returns from this helper only. The test is marked as failed, but the caller
// carries on with its next line.
void checkUntouched(const Vault& v) {
    QCOMPARE(labels(v), QStringList{u"kept"_s});
    QCOMPARE(v.settings.dump(), std::string(R"({"theme":"dark"})"));
}

// The brackets balance, so the text is valid JSON apart from its depth and only a depth bound can
// refuse it. A reader that recursed once per level would risk running out of stack.
QByteArray deeplyNested() {
    return QByteArray(100000, '[') + QByteArray(100000, ']');
}

// The sealed file itself nested deep, in a member the reader passes over.
void replaceNested(const QString& path) {
    QByteArray text = readWholeFile(path);
    // The quotes are part of the match, so the whole string value becomes an array. Working on the
    // text means no Json value this deep has to be built or dumped.
    text.replace("\"placeholder\"", deeplyNested());
    replaceFileDurably(path, text);
}

QByteArray accountJson(const QString& label, qint64 order) {
    return QByteArray::fromStdString(makeAccount(label, order)->toJson().dump());
}

} // namespace

// Tests that read or write a vault file each build their own Fixture, so they can run alone or in
// any order. Qt Test runs failures once for every row that failures_data adds.
class TestVault : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRunCreatesKeyAndEmptyVault() {
        Fixture f;
        auto v = f.open();
        // Neither a key nor a file exists yet. That combination is a first run and succeeds, while
        // having just one of the two is a failure, as the failures table shows.
        QVERIFY(!failureOf(v->load()));
        const QString keyText = f.storage->entries.value(u"vault_key_v1"_s);
        // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups,
        // so 44 characters.
        QCOMPARE(keyText.size(), 44);
        QCOMPARE(f.key().size(), 32);

        const Json file = f.fileJson();
        std::vector<std::string> keys;
        for (const auto& [k, _] : file.items())
            keys.push_back(k);
        // Compares a list and not a set, so the order of the members in the file is checked as
        // well.
        QCOMPARE(keys, (std::vector<std::string>{"v", "nonce", "ct", "mac"}));
        QCOMPARE(file["v"].get<int>(), 1);
        QVERIFY(!readWholeFile(f.path()).contains(' ')); // compact
        QCOMPARE(f.clearJson().dump(), std::string(R"({"accounts":[],"settings":{}})"));
        QVERIFY(v->accounts.isEmpty());
        // Writing goes through a temporary neighbour of the file; none may be left once the load
        // is done.
        QVERIFY(!QFile::exists(f.path() + u".tmp"_s));
    }

    void savedVaultReopens() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        v->accounts = {makeAccount(u"a"_s), makeAccount(u"b"_s)};
        // The list holds shared pointers, so this changes the account the vault is about to save.
        v->accounts[1]->domains = {u"example.com"_s};
        v->settings["theme"] = "mint";
        waitForTask(v->save());

        auto again = f.open();
        QVERIFY(!failureOf(again->load()));
        QCOMPARE(labels(*again), (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(again->accounts[1]->domains, QStringList{u"example.com"_s});
        // The creation time has to survive being written as text and read back without losing
        // precision.
        QCOMPARE(again->accounts[1]->createdAt, v->accounts[1]->createdAt);
        QCOMPARE(again->settings.dump(), std::string(R"({"theme":"mint"})"));
    }

    void failures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<VaultFailure>("failure");
        // The expected failure depends on how far a load gets. One half missing gives keyMissing
        // or fileMissing, trouble up to and including authentication gives decryptFailed, and
        // clear text that was unlocked but can't be read gives badJson.
        QTest::newRow("file without key") << u"file without key"_s << VaultFailure::keyMissing;
        QTest::newRow("key without file") << u"key without file"_s << VaultFailure::fileMissing;
        QTest::newRow("mac bit flipped") << u"mac bit flipped"_s << VaultFailure::decryptFailed;
        QTest::newRow("ct bit flipped") << u"ct bit flipped"_s << VaultFailure::decryptFailed;
        QTest::newRow("not JSON") << u"not JSON"_s << VaultFailure::decryptFailed;
        QTest::newRow("JSON array") << u"JSON array"_s << VaultFailure::decryptFailed;
        QTest::newRow("nonce missing") << u"nonce missing"_s << VaultFailure::decryptFailed;
        QTest::newRow("ct not base64") << u"ct not base64"_s << VaultFailure::decryptFailed;
        QTest::newRow("another key") << u"another key"_s << VaultFailure::decryptFailed;
        QTest::newRow("key not base64") << u"key not base64"_s << VaultFailure::decryptFailed;
        // Sixteen bytes is a valid AES key length in general, so this row checks that the vault
        // insists on its own key size.
        QTest::newRow("key of 16 bytes") << u"key of 16 bytes"_s << VaultFailure::decryptFailed;
        QTest::newRow("file is a folder") << u"file is a folder"_s << VaultFailure::decryptFailed;
        QTest::newRow("accounts missing") << u"accounts missing"_s << VaultFailure::badJson;
        QTest::newRow("account without createdAt") << u"account without createdAt"_s << VaultFailure::badJson;
        QTest::newRow("clear text not UTF-8") << u"clear text not UTF-8"_s << VaultFailure::badJson;
        QTest::newRow("clear text not JSON") << u"clear text not JSON"_s << VaultFailure::badJson;
        QTest::newRow("settings a list") << u"settings a list"_s << VaultFailure::badJson;
        QTest::newRow("settings nested 100,000 deep")
            << u"settings nested 100,000 deep"_s << VaultFailure::badJson;
        QTest::newRow("account member nested 100,000 deep")
            << u"account member nested 100,000 deep"_s << VaultFailure::badJson;
        // Here the depth is in the outer file, which is read before anything is unlocked, hence
        // decryptFailed and not badJson as in the two rows above.
        QTest::newRow("file nested 100,000 deep")
            << u"file nested 100,000 deep"_s << VaultFailure::decryptFailed;
        QTest::newRow("damaged file of 64 MiB") << u"damaged file of 64 MiB"_s << VaultFailure::decryptFailed;
        QTest::newRow("file of 64 MiB and a byte")
            << u"file of 64 MiB and a byte"_s << VaultFailure::decryptFailed;
        // Opening a fifo for reading normally blocks until a writer appears, so a load that didn't
        // check the kind of file would hang here instead of failing.
        QTest::newRow("file is a fifo") << u"file is a fifo"_s << VaultFailure::decryptFailed;
    }
    void failures() {
        QFETCH(QString, scenario);
        QFETCH(VaultFailure, failure);
        Fixture f;
        {
            // Makes a matching key and file for the scenarios to damage. The vault is gone before
            // the damage is done, so the load under test starts from disk and storage alone.
            auto first = f.open();
            QVERIFY(!failureOf(first->load()));
        }
        const QByteArray good = readWholeFile(f.path());
        // Starts from the good file and changes one thing, so the rest stays valid and the failure
        // can only come from that change.
        auto patchFile = [&](const std::function<void(Json&)>& change) {
            Json j = Json::parse(good.toStdString());
            change(j);
            replaceFileDurably(f.path(), QByteArray::fromStdString(j.dump()));
        };
        // Flips the lowest bit of the first byte, for example 0x41 to 0x40, and encodes again. The
        // member stays well-formed base64 of the same length, so only the authentication tag can
        // tell.
        auto flipBit = [](Json& j, const char* member) {
            QByteArray bytes = *decodeBase64Strict(QByteArray::fromStdString(j[member]));
            bytes[0] = char(bytes[0] ^ 1);
            j[member] = bytes.toBase64().toStdString();
        };

        if (scenario == u"file without key")
            f.storage->entries.clear();
        else if (scenario == u"key without file")
            QFile::remove(f.path());
        else if (scenario == u"mac bit flipped")
            patchFile([&](Json& j) { flipBit(j, "mac"); });
        else if (scenario == u"ct bit flipped")
            patchFile([&](Json& j) { flipBit(j, "ct"); });
        else if (scenario == u"not JSON")
            replaceFileDurably(f.path(), "this is not json");
        else if (scenario == u"JSON array")
            replaceFileDurably(f.path(), "[1,2]");
        else if (scenario == u"nonce missing")
            patchFile([](Json& j) { j.erase("nonce"); });
        else if (scenario == u"ct not base64")
            patchFile([](Json& j) { j["ct"] = "***"; });
        else if (scenario == u"another key")
            f.storeKey(crypto::randomBytes(32));
        else if (scenario == u"key not base64")
            f.storage->entries[u"vault_key_v1"_s] = u"not a key!"_s;
        else if (scenario == u"key of 16 bytes")
            f.storeKey(crypto::randomBytes(16));
        else if (scenario == u"file is a folder") {
            // The name has to be free before a folder can take it.
            QFile::remove(f.path());
            QDir(f.dir.path()).mkdir(u"vault.json"_s);
        } else if (scenario == u"accounts missing")
            f.writeClear(R"({"settings":{}})");
        else if (scenario == u"account without createdAt") {
            Json a = makeAccount(u"x"_s)->toJson();
            a.erase("createdAt");
            f.writeClear(QByteArray::fromStdString(Json{{"accounts", Json::array({a})}}.dump()));
        } else if (scenario == u"clear text not UTF-8")
            f.writeClear("{\"accounts\":[],\"settings\":{\"x\":\"\xff\xfe\"}}");
        else if (scenario == u"clear text not JSON")
            f.writeClear("{\"accounts\":[");
        else if (scenario == u"settings a list")
            f.writeClear(R"({"accounts":[],"settings":[]})");
        else if (scenario == u"settings nested 100,000 deep")
            f.writeClear(R"({"accounts":[],"settings":{"x":)" + deeplyNested() + "}}");
        else if (scenario == u"account member nested 100,000 deep") {
            // Inserting at size - 1 puts the member just before the closing brace. It is a member
            // the account doesn't know, so this checks that skipped values are held to the depth
            // bound too.
            QByteArray a = accountJson(u"x"_s, 0);
            a.insert(a.size() - 1, ",\"later\":" + deeplyNested());
            f.writeClear("{\"accounts\":[" + a + "]}");
        } else if (scenario == u"file nested 100,000 deep")
            patchFile([](Json& j) { j["v"] = "placeholder"; }), replaceNested(f.path());
        else if (scenario == u"damaged file of 64 MiB" || scenario == u"file of 64 MiB and a byte") {
            // Sparse: made at once, but read back as zeros.
            QFile file(f.path());
            // ReadWrite doesn't truncate, so the good JSON stays at the front and zeros follow it.
            // One scenario ends exactly at the size bound and is read and found damaged; the other
            // is one byte over it.
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.resize(kMaxInputFileBytes + (scenario.endsWith(u"byte") ? 1 : 0)));
        } else if (scenario == u"file is a fifo") {
#ifdef Q_OS_WIN
            QSKIP("Windows has no fifos");
#else
            QFile::remove(f.path());
            QCOMPARE(::mkfifo(QFile::encodeName(f.path()).constData(), 0600), 0);
#endif
        } else
            QFAIL("unknown scenario");

        // Taken after the damage, so the checks below compare with the damaged state. In the
        // scenario without a key this also shows that a failed load doesn't make a new one.
        const QString keyBefore = f.storage->entries.value(u"vault_key_v1"_s);
        // False for a folder, a fifo or a missing file. Their bytes aren't compared, and reading
        // the fifo here would block the test itself.
        const bool regularFile = QFileInfo(f.path()).isFile();
        // Read plainly: the bounded reader refuses the oversized file, which must stay as it is too.
        const auto rawBytes = [&] {
            QFile file(f.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray fileBefore = regularFile ? rawBytes() : QByteArray();
        auto v = f.open();
        // Must come before the load: an empty vault couldn't show whether a failed load had
        // cleared it.
        giveContents(*v);
        QCOMPARE(failureOf(v->load()), std::optional(failure));
        checkUntouched(*v);
        if (regularFile)
            QVERIFY(rawBytes() == fileBefore); // a failed open never rewrites the file
        QCOMPARE(f.storage->entries.value(u"vault_key_v1"_s), keyBefore); // never replaced by a failed open
    }

    void messagesAndTextForm() {
        const std::pair<VaultFailure, QString> rows[] = {
            {VaultFailure::fileMissing, u"Your accounts file is missing. If you have a backup, restore it. "
                                        u"Otherwise you can start a new, empty vault."_s},
            {VaultFailure::keyMissing,
             u"The key that unlocks your accounts is missing from this device's secure "
             u"storage. Restore a backup to get your accounts back."_s},
            {VaultFailure::decryptFailed,
             u"Your accounts file could not be unlocked. It may be damaged or was "
             u"changed outside the app. Restore a backup."_s},
            {VaultFailure::badJson, u"Your accounts file unlocked but its contents are damaged. Restore a "
                                    u"backup."_s},
        };
        for (const auto& [failure, message] : rows) {
            // The same wording has to come out of message() as a QString and out of what() as
            // UTF-8.
            const VaultException e(failure);
            QCOMPARE(e.message(), message);
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QCOMPARE(VaultException(VaultFailure::badJson).toString(),
                 u"VaultException(VaultFailure.badJson): Your accounts file unlocked but its contents are "
                 u"damaged. Restore a backup."_s);
    }

    void secureStorageErrorsAreNotVaultFailures() {
        Fixture f;
        // Makes storage throw on reading, which is different from answering that there is no key.
        // Reported as keyMissing, it would tell the user to restore a backup although the key may
        // still be there.
        f.storage->failReads = true;
        auto v = f.open();
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, waitForTask(v->load()));
    }

    void loadSortsByOrderAndSaveRenumbers() {
        Fixture f;
        // The orders 7, -3, 2, 2 sort to zero, one, one-bis, two. The two accounts with order 2
        // keep their order from the file, so the sort has to be stable.
        f.writeClear("{\"accounts\":[" + accountJson(u"two"_s, 7) + "," + accountJson(u"zero"_s, -3) + "," +
                     accountJson(u"one"_s, 2) + "," + accountJson(u"one-bis"_s, 2) + "]}");
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        QCOMPARE(labels(*v), (QStringList{u"zero"_s, u"one"_s, u"one-bis"_s, u"two"_s}));
        QVERIFY(v->settings.is_object() && v->settings.empty()); // no "settings" member

        waitForTask(v->save());
        const Json saved = f.clearJson();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(saved["accounts"][i]["order"].get<int>(), i);
        // Saving renumbers the accounts in memory too, not just in the file: "two" goes from 7 to
        // 3.
        QCOMPARE(v->accounts[3]->order, 3);
    }

    void recordsOutsideTheBoundsOpenAndSaveUnchanged() {
        // Written elsewhere: numbers no entry path makes. They open, have no code, and are written back as
        // they were; the accounts inside the bounds beside them work as always.
        Fixture f;
        // All three records have order 0, so loading keeps them as written and the indexes 0, 1
        // and 2 below mean wild, zero and fine.
        Json wild = makeAccount(u"wild"_s)->toJson();
        wild["type"] = "hotp";
        wild["period"] = INT64_MAX;
        wild["counter"] = INT64_MAX;
        Json zero = makeAccount(u"zero"_s)->toJson();
        // A code divides the time by the period, so a period of 0 has to be refused before the
        // division.
        zero["period"] = 0;
        Json fine = makeAccount(u"fine"_s)->toJson();
        fine["period"] = 60;
        f.writeClear(QByteArray::fromStdString(Json{{"accounts", Json::array({wild, zero, fine})}}.dump()));
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        QCOMPARE(formatErrorOf([&] { v->accounts[0]->codeAt(nowUtc()); }),
                 u"This account's counter can't make a code."_s);
        QCOMPARE(formatErrorOf([&] { v->accounts[0]->advanceCounter(); }),
                 u"This account's counter can't go any further."_s);
        QCOMPARE(formatErrorOf([&] { v->accounts[1]->codeAt(nowUtc()); }),
                 u"This account's time step can't make a code."_s);
        // With a period of 60, seconds 0 and 59 both fall in step 0 and share a code. With the
        // usual 30, second 59 would be in step 1, so this also shows that the period from the file
        // is used.
        QCOMPARE(v->accounts[2]->codeAt(fromUnixSeconds(59)), v->accounts[2]->codeAt(fromUnixSeconds(0)));
        waitForTask(v->save());
        const Json saved = f.clearJson()["accounts"];
        // INT64_MAX doesn't fit a double exactly, so these values survive only if they stay
        // integers all the way through.
        QCOMPARE(saved[0]["period"].get<qint64>(), INT64_MAX);
        QCOMPARE(saved[0]["counter"].get<qint64>(), INT64_MAX);
        QCOMPARE(saved[1]["period"].get<qint64>(), 0);
        QCOMPARE(saved[2]["period"].get<qint64>(), 60);
    }

    void theEventLoopRunsWhileALargeFileOpens() {
        // A well-formed file at the size bound whose tag fails: the longest a failed open can take. The
        // reading and decrypting happen on a worker, so the UI thread's timers keep firing meanwhile.
        Fixture f;
        {
            auto first = f.open();
            QVERIFY(!failureOf(first->load()));
        }
        // The nonce and tag are well-formed: 16 base64 characters decode to 12 bytes, and 24 with
        // two padding signs to 16 bytes. The load therefore gets as far as decrypting.
        std::string text = "{\"v\":1,\"nonce\":\"AAAAAAAAAAAAAAAA\",\"ct\":\"";
        const std::string tail = "\",\"mac\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}";
        // Dividing by 4 and multiplying again rounds the filler down to whole base64 groups. The
        // file ends up at most 3 bytes short of the bound, and never over it.
        text.append((std::size_t(kMaxInputFileBytes) - text.size() - tail.size()) / 4 * 4, 'Q');
        text += tail;
        replaceFileDurably(f.path(), QByteArrayView(text.data(), qsizetype(text.size())));

        f.storage->answerLater = false; // the key arrives at once: only the worker lets the loop run
        int ticks = 0;
        QTimer timer;
        // An interval of 0 fires on every pass of the event loop, so ticks counts how often the
        // loop got to run while the file was being opened.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        auto v = f.open();
        QCOMPARE(failureOf(v->load()), std::optional(VaultFailure::decryptFailed));
        QVERIFY(ticks > 0);
    }

    void nullSettingsAndUnknownMembersAndVersion() {
        Fixture f;
        f.writeClear(R"({"accounts":[],"settings":null})");
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        QVERIFY(v->settings.empty());

        // Unknown settings survive a save in their place; "v" 2 reads like 1.
        f.writeClear(R"({"accounts":[],"settings":{"zeta":[1,{"a":null}],"lock":true,"alpha":"x"}})");
        Json file = f.fileJson();
        // The version lies outside the sealed text and isn't part of the associated data, so it
        // can be changed without breaking the tag.
        file["v"] = 2;
        replaceFileDurably(f.path(), QByteArray::fromStdString(file.dump()));
        // The same vault loads a second time; a successful load replaces what it held.
        QVERIFY(!failureOf(v->load()));
        v->settings["theme"] = "blue";
        waitForTask(v->save());
        QCOMPARE(f.clearJson()["settings"].dump(),
                 std::string(R"({"zeta":[1,{"a":null}],"lock":true,"alpha":"x","theme":"blue"})"));
    }

    void everySaveHasAFreshNonce() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        // Nothing changes between the two saves, so any difference in the files comes from the
        // nonce. Reusing a nonce under one key would break the secrecy and the authentication that
        // GCM gives.
        v->accounts = {makeAccount(u"same"_s)};
        waitForTask(v->save());
        const Json first = f.fileJson();
        waitForTask(v->save());
        const Json second = f.fileJson();
        QVERIFY(first["nonce"] != second["nonce"]);
        QVERIFY(first["ct"] != second["ct"]);
        QCOMPARE(f.clearJson()["accounts"][0]["label"].get<std::string>(), std::string("same"));
    }

    void saveWithoutKeyWritesNothing() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        const QByteArray before = readWholeFile(f.path());
        // The vault has loaded already, so this shows that a save asks storage for the key again
        // instead of using a remembered one.
        f.storage->entries.clear();
        v->accounts = {makeAccount(u"lost"_s)};
        QCOMPARE(failureOf(v->save()), std::optional(VaultFailure::keyMissing));
        // The key is fetched before the file is touched, so a save that fails here leaves the last
        // good file in place.
        QCOMPARE(readWholeFile(f.path()), before);
    }

    void resetToEmptyMakesOldCopiesUnreadable() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        v->accounts = {makeAccount(u"old"_s)};
        v->settings["lock"] = true;
        waitForTask(v->save());
        const QByteArray oldFile = readWholeFile(f.path());
        const QString oldKey = f.storage->entries.value(u"vault_key_v1"_s);

        waitForTask(v->resetToEmpty());
        QVERIFY(v->accounts.isEmpty() && v->settings.empty());
        QVERIFY(f.storage->entries.value(u"vault_key_v1"_s) != oldKey);
        QCOMPARE(f.clearJson().dump(), std::string(R"({"accounts":[],"settings":{}})"));

        replaceFileDurably(f.path(), oldFile); // somebody puts the old file back
        auto again = f.open();
        // The old file is intact and only its key is gone, so the reset must really have replaced
        // the key and not just emptied the vault.
        QCOMPARE(failureOf(again->load()), std::optional(VaultFailure::decryptFailed));
    }

    void overlappingSavesEndWithTheLastState() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        f.storage->answerLater = true;
        // Loading has read the key already, so the count has to start from here.
        const int readsBefore = f.storage->reads;

        std::vector<QCoro::Task<>> saves;
        // A QCoro task starts when it is called, so the first save is under way while the other 99
        // come in. The tasks are kept so that each can be waited for below.
        for (int i = 0; i < 100; ++i) {
            v->accounts.append(makeAccount(QString::number(i)));
            saves.push_back(v->save());
        }
        for (auto& s : saves)
            waitForTask(std::move(s));

        const Json accounts = f.clearJson()["accounts"];
        QCOMPARE(accounts.size(), 100u);
        QCOMPARE(accounts[99]["label"].get<std::string>(), std::string("99"));
        QVERIFY(!QFile::exists(f.path() + u".tmp"_s));
        // The first save runs; the 99 started while it ran share the one after it.
        QCOMPARE(f.storage->reads - readsBefore, 2);
    }

    void saveErrorsReachEveryWaiter() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        f.storage->failReads = true;
        f.storage->answerLater = true;
        auto a = v->save();
        // Starts while the first save is still waiting for storage, so it belongs to the next run.
        // Its caller has to get an error too, and not wait forever.
        auto b = v->save();
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, waitForTask(std::move(a)));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, waitForTask(std::move(b)));
        f.storage->failReads = false;
        QVERIFY(!failureOf(v->save())); // the queue carries on after a failure
    }

    // A failed save is remembered until one works: saveChange doesn't throw, the vault says why, and its
    // listener hears of every change of that state (and only of changes).
    void aFailedSaveIsKeptUntilOneWorks() {
        Fixture f;
        auto v = f.open();
        QVERIFY(!failureOf(v->load()));
        int told = 0;
        v->setSaveStateListener([&] { ++told; });
        // A save that works when nothing had failed before isn't a change of state, so the
        // listener stays silent.
        QVERIFY(waitForTask(v->saveChange()));
        QVERIFY(!v->hasUnsavedChanges());
        QCOMPARE(told, 0);

        v->accounts = {makeAccount(u"kept"_s)};
        // Copied now because the entries are cleared further down and the same key is put back for
        // the last save.
        const QByteArray key = f.key();
        f.storage->failReads = true;
        QVERIFY(!waitForTask(v->saveChange()));
        QVERIFY(v->hasUnsavedChanges());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, std::rethrow_exception(v->saveError()));
        QCOMPARE(told, 1);

        f.storage->failReads = false;
        f.storage->entries.clear(); // now the key is gone: another reason
        // A plain save() throws and still records its failure. The vault was unsaved before and
        // after, but the reason is a different one, and that counts as a change.
        QVERIFY_THROWS_EXCEPTION(VaultException, waitForTask(v->save()));
        QCOMPARE(told, 2);
        QCOMPARE(v->accounts.size(), 1); // memory keeps the change throughout

        f.storeKey(key);
        QVERIFY(waitForTask(v->saveChange()));
        QVERIFY(!v->hasUnsavedChanges() && !v->saveError());
        // Three calls in all: the first failure, the new reason, and the recovery.
        QCOMPARE(told, 3);
        QCOMPARE(f.clearJson()["accounts"][0]["label"].get<std::string>(), std::string("kept"));
    }

    void fileLivesInTheMakersFolder() {
        QVERIFY(applicationSupportDirectory().endsWith(u"/Nimsey/Zendari Auth"_s));
        // This folder needn't exist, because opening a vault only sets it up; reading and writing
        // start with load and save.
        const auto v = openVault(std::make_shared<MemorySecureStorage>(), u"/some/dir"_s);
        QCOMPARE(v->file(), u"/some/dir/vault.json"_s);
        QCOMPARE(v->keyStore().name(), u"vault_key_v1"_s);
    }
};

// Runs on a QCoreApplication, which gives the timers and coroutines an event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestVault)
#include "test_vault.moc"
