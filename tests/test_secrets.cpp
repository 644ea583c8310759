// No secret of a vault leaves the program by way of an error, a bridge reply or a log line: every exception
// text the parsers, the vault and the backup reader give on bad input made from a fixture vault, everything
// the command line prints on standard error when a command fails, every reply the real bridge sends over a
// WebSocket and every message logged meanwhile is scanned for the setup keys (whole, in any 8-character
// piece, and as key bytes), the vault key, the backup passphrase and the bridge's pairing tokens. The
// printing subcommands' standard output is their job and is not scanned, nor is a token in the pairing
// reply that hands it over.

#include "core/backup.h"
#include "core/base32.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/google_migration.h"
#include "core/otpauth_uri.h"
#include "core/qr_image.h"
#include "core/totp.h"
#include "core/vault.h"
#include "core/vault_reader.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "support/bridge_fixture.h"
#include "support/cli_runner.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

const QStringList kSecrets = {u"JBSWY3DPEHPK3PXPKRUGS4ZAMFSGI2LU"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s,
                              u"MZXW6YTBOI4TSNZYHE3TCMRZGQ2DMOBV"_s};
const QString kPassphrase = u"correct horse battery staple 7"_s;
constexpr QByteArrayView kVaultAad = "zendari-auth-vault-v1";
constexpr QByteArrayView kBackupAad = "zendari-auth-backup-v1";

class Secrets {
public:
    Secrets() : vaultKey(crypto::randomBytes(32)) {
        for (const QString& s : kSecrets) {
            for (qsizetype i = 0; i + 8 <= s.size(); ++i)
                needles << s.mid(i, 8);
            const QByteArray key = base32Decode(s);
            needles << QString::fromLatin1(key.toHex()) << QString::fromLatin1(key.toHex().toUpper())
                    << QString::fromLatin1(key.toBase64());
        }
        needles << QString::fromLatin1(vaultKey.toBase64()) << QString::fromLatin1(vaultKey.toHex())
                << kPassphrase;
    }

    // The first secret found in `text`, or nothing.
    QString leakIn(const QString& text) const {
        for (const QString& n : needles)
            if (text.contains(n, Qt::CaseInsensitive))
                return n;
        return {};
    }

    // Also looks for the bytes of this key, given as the base64 text secure storage holds.
    void addKey(const QString& base64) {
        const QByteArray key = QByteArray::fromBase64(base64.toLatin1());
        needles << base64 << QString::fromLatin1(key.toHex());
    }

    QByteArray vaultKey;
    QStringList needles;
};

// Keeps every message Qt logs while it lives, then hands the handling back.
class LogCapture {
public:
    LogCapture() {
        lines = &_lines;
        _previous = qInstallMessageHandler(handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        lines = nullptr;
    }
    const QStringList& captured() const { return _lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (lines)
            lines->append(text);
    }
    static inline QStringList* lines = nullptr;
    QStringList _lines;
    QtMessageHandler _previous;
};

QList<AccountPtr> fixtureAccounts() {
    QList<AccountPtr> out;
    for (const QString& s : kSecrets)
        out << std::make_shared<Account>(newId(), u"Issuer"_s, u"someone@example.com"_s, s);
    return out;
}

std::string accountsJson(const QList<AccountPtr>& accounts) {
    std::string out = R"({"accounts":[)";
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0)
            out += ',';
        accounts[i]->appendJson(out);
    }
    return out + "]}";
}

// A backup made by hand with a single iteration, so that dozens of them open quickly.
QString backupFile(const std::string& clear, const QString& passphrase = kPassphrase, int iterations = 1) {
    const QByteArray salt = crypto::randomBytes(16), nonce = crypto::randomBytes(12);
    const QByteArray key = crypto::pbkdf2Sha256(passphrase.toUtf8(), salt, iterations, 32);
    const crypto::Sealed sealed =
        crypto::aesGcmSeal(key, nonce, QByteArrayView(clear.data(), qsizetype(clear.size())), kBackupAad);
    const Json file{{"format", "zendari-auth-backup"},
                    {"v", 1},
                    {"kdf",
                     {{"name", "pbkdf2-hmac-sha256"},
                      {"iterations", iterations},
                      {"salt", salt.toBase64().toStdString()}}},
                    {"nonce", nonce.toBase64().toStdString()},
                    {"ct", sealed.ciphertext.toBase64().toStdString()},
                    {"mac", sealed.tag.toBase64().toStdString()}};
    return QString::fromStdString(file.dump(1));
}

// Clear texts that hold the secrets and are damaged in ways each reader refuses.
std::vector<std::string> damagedClearTexts(const QList<AccountPtr>& accounts) {
    const std::string good = accountsJson(accounts);
    std::vector<std::string> out;
    for (std::size_t cut : {good.size() / 3, good.size() / 2, good.size() - 2})
        out.push_back(good.substr(0, cut));
    for (const char* from : {R"("type":"totp")", R"("digits":6)", R"("createdAt":")", R"("secret":)"}) {
        std::string t = good;
        const std::size_t at = t.find(from);
        t.replace(at, std::strlen(from),
                  std::string(from) == R"("secret":)" ? R"("secret":7,"x":)" : R"("type":"TOTP")");
        out.push_back(t);
    }
    std::string badUtf8 = good;
    badUtf8.insert(good.find("JBSW"), "\xC0\x80");
    out.push_back(badUtf8);
    out.push_back(good + "garbage");
    std::string deep = good;
    deep.insert(deep.size() - 1,
                R"(,"settings":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}");
    out.push_back(deep);
    return out;
}

// A Google Authenticator migration link holding the first secret, with a field that makes it refused.
QStringList damagedMigrationLinks() {
    const QByteArray key = base32Decode(kSecrets[0]);
    QByteArray parameters;
    parameters += char(0x0A);
    parameters += char(key.size());
    parameters += key;
    parameters += "\x12\x04name";
    QStringList out;
    for (const QByteArray& tail : {QByteArray("\x20\x09"), QByteArray("\x28\x07"), QByteArray("\x30\x05"),
                                   QByteArray("\x12\xFF"), QByteArray("\x0A")}) {
        QByteArray inner = parameters + tail;
        QByteArray payload;
        payload += char(0x0A);
        payload += char(inner.size());
        payload += inner;
        out << u"otpauth-migration://offline?data="_s +
                   QString::fromLatin1(payload.toBase64().toPercentEncoding());
    }
    return out;
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT

    Secrets _secrets;
    QStringList _texts; // every text that left, with where it came from

    template <typename F> void capture(const QString& where, F&& f) {
        try {
            f();
        } catch (const UserFacingError& e) {
            _texts << where + u": "_s + e.message() + u" | "_s + QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            _texts << where + u": "_s + QString::fromUtf8(e.what());
        }
    }

private Q_SLOTS:
    void theScanFindsWhatItLooksFor() {
        // Not vacuous: the record's own JSON, a link and the key's text are found.
        const QList<AccountPtr> accounts = fixtureAccounts();
        QVERIFY(!_secrets.leakIn(QString::fromStdString(accountsJson(accounts))).isEmpty());
        QVERIFY(!_secrets.leakIn(toOtpauthUri(*accounts[1]).toLower()).isEmpty());
        QVERIFY(!_secrets.leakIn(u"x"_s + QString::fromLatin1(_secrets.vaultKey.toBase64())).isEmpty());
        QVERIFY(!_secrets.leakIn(kSecrets[2].mid(5, 9)).isEmpty()); // a piece is enough
    }

    void exceptionTextsOfTheCoreHoldNoSecret() {
        const QList<AccountPtr> accounts = fixtureAccounts();
        for (const QString& s : kSecrets) {
            const QString base = u"otpauth://totp/Issuer:me?secret="_s + s;
            for (const QString& link :
                 {base + u"&digits=9"_s, base + u"&period=0"_s, base + u"&period=9223372036854775807"_s,
                  base + u"&counter=-1"_s, u"otpauth://hotp/x?counter=9007199254740992&secret="_s + s,
                  base + u"&algorithm=MD5"_s, base + u"1"_s, base + u"%FF"_s,
                  u"otpauth://steam/x?secret="_s + s, u"https://example.com/?secret="_s + s,
                  u"otpauth://totp:x1/a?secret="_s + s, u"otpauth://totp/x?secret=*"_s + s})
                capture(u"parseOtpauthUri"_s, [&] { parseOtpauthUri(link); });
            capture(u"base32Decode"_s, [&] { base32Decode(s + u"0"_s); });
            for (const auto& [digits, period, counter, type] :
                 {std::tuple{qint64(19), qint64(30), qint64(0), OtpType::totp},
                  {6, 0, 0, OtpType::totp},
                  {6, INT64_MAX, 0, OtpType::totp},
                  {6, 30, INT64_MAX, OtpType::hotp},
                  {6, 30, -1, OtpType::hotp}}) {
                Account a(newId(), u"I"_s, u"L"_s, s, type, OtpAlgorithm::sha1, digits, period, counter);
                capture(u"codeAt"_s, [&] { a.codeAt(nowUtc()); });
                capture(u"secondsLeft"_s, [&] { secondsLeft(a.period, nowUtc()); });
                capture(u"advanceCounter"_s, [&] { a.advanceCounter(); });
            }
        }

        // The record reader, with each member missing or of the wrong type.
        const Json record = accounts[0]->toJson();
        for (const auto& [key, value] : record.items()) {
            for (const Json& wrong : {Json(), Json(1.5), Json::array({Json::object()}), Json("TOTP")}) {
                Json changed = record;
                changed[key] = wrong;
                capture(u"fromJson"_s, [&] { Account::fromJson(changed); });
            }
            Json missing = record;
            missing.erase(key);
            capture(u"fromJson"_s, [&] { Account::fromJson(missing); });
        }

        for (const QString& link : damagedMigrationLinks())
            capture(u"parseGoogleMigration"_s, [&] { parseGoogleMigration(link); });
        for (const QString& s : kSecrets)
            capture(u"decodeQrImage"_s,
                    [&] { decodeQrImage(u"otpauth://totp/x?secret="_s.toUtf8() + s.toUtf8()); });

        // The vault's two readers, and the vault itself on files damaged every way.
        for (const std::string& clear : damagedClearTexts(accounts)) {
            capture(u"readVaultContents"_s, [&] { readVaultContents(clear); });
            capture(u"readSealedVault"_s, [&] { readSealedVault(clear); });
        }
        QTemporaryDir dir;
        auto storage = std::make_shared<MemorySecureStorage>();
        storage->entries[u"vault_key_v1"_s] = QString::fromLatin1(_secrets.vaultKey.toBase64());
        const QString path = dir.filePath(u"vault.json"_s);
        std::vector<QByteArray> files;
        for (const std::string& clear : damagedClearTexts(accounts))
            files.push_back(Vault::seal(_secrets.vaultKey, QByteArray::fromStdString(clear)));
        QByteArray good = Vault::seal(_secrets.vaultKey, QByteArray::fromStdString(accountsJson(accounts)));
        files.push_back(good.left(good.size() / 2));
        good[good.size() / 2] = good[good.size() / 2] == 'A' ? 'B' : 'A';
        files.push_back(good);
        files.push_back(
            Vault::seal(crypto::randomBytes(32), QByteArray::fromStdString(accountsJson(accounts))));
        for (const QByteArray& file : files) {
            replaceFileDurably(path, file);
            auto vault = openVault(storage, dir.path());
            capture(u"Vault::load"_s, [&] { waitForTask(vault->load()); });
        }
        storage->entries[u"vault_key_v1"_s] = u"not a key but "_s + kSecrets[0];
        capture(u"Vault::load with a bad key"_s,
                [&] { waitForTask(openVault(storage, dir.path())->load()); });

        // The backup reader: right passphrase over damaged contents, wrong passphrase, damaged envelope.
        std::vector<std::pair<QString, QString>> backups;
        for (const std::string& clear : damagedClearTexts(accounts))
            backups.emplace_back(backupFile(clear), kPassphrase);
        const QString goodBackup = backupFile(accountsJson(accounts));
        backups.emplace_back(goodBackup, u"wrong "_s + kPassphrase);
        backups.emplace_back(goodBackup.left(goodBackup.size() / 2), kPassphrase);
        backups.emplace_back(QString(goodBackup).replace(u"\"v\": 1"_s, u"\"v\": 2"_s), kPassphrase);
        backups.emplace_back(u"secret "_s + kSecrets[1], kPassphrase);
        for (const auto& [text, passphrase] : backups)
            capture(u"importBackup"_s, [&] { waitForTask(importBackup(text, passphrase)); });

        QVERIFY(_texts.size() > 100);
        for (const QString& text : std::as_const(_texts))
            QVERIFY2(_secrets.leakIn(text).isEmpty(), qPrintable(u"leaked: "_s + text));
    }

    // The real bridge over WebSockets on 127.0.0.1, with a vault holding the fixture's setup keys: every
    // kind of request, paired and not, its refusals, and hostile frames. The pairing reply must carry its
    // token and the code replies their codes; the rest carries no token, and nothing carries a key.
    void bridgeRepliesAndLogLinesHoldNoSecret() {
        LogCapture logs;
        qWarning("a line the capture must see");
        BridgeFixture f;
        Secrets scan = _secrets;
        scan.addKey(f.host.storage->entries.value(u"vault_key_v1"_s));
        // In the vault: a time-based and a counter-based account, and one whose digits can't make a code.
        // The third key arrives through "add".
        const QList<AccountPtr> fixture = fixtureAccounts();
        fixture[1]->type = OtpType::hotp;
        auto broken = std::make_shared<Account>(newId(), u"Broken"_s, u"b"_s, kSecrets[0], OtpType::totp,
                                                OtpAlgorithm::sha1, 19);
        f.host.vaultStore->accounts << fixture[0] << fixture[1] << broken;
        waitForTask(f.host.vaultStore->save());
        const std::vector<std::string> ids = {fixture[0]->id.toStdString(), fixture[1]->id.toStdString(),
                                              broken->id.toStdString(), "no-such-account"};

        Client a(f.port, extensionOrigin('a')), b(f.port, extensionOrigin('b'));
        QStringList tokens;
        a.request({{"type", "ping"}});
        a.request({{"type", "accounts"}});
        a.request({{"type", "accounts"}, {"token", kSecrets[0].toStdString()}});
        // Pairing: started, another origin refused meanwhile, three wrong codes, then paired for real.
        a.request({{"type", "pair"}});
        const std::string shown = f.host.shownCodes.last().toStdString();
        const std::string wrong = shown == "000000" ? "111111" : "000000";
        b.request({{"type", "pair"}});
        b.request({{"type", "pair"}, {"code", shown}});
        for (int i = 0; i < 3; ++i)
            a.request({{"type", "pair"}, {"code", wrong}});
        a.request({{"type", "pair"}, {"code", shown}});
        tokens << f.pair(a) << f.pair(b);
        QVERIFY(!tokens[0].isEmpty() && !tokens[1].isEmpty());
        const std::string tokenA = tokens[0].toStdString(), tokenB = tokens[1].toStdString();

        // Paired requests and their refusals.
        a.request({{"type", "accounts"}, {"token", tokenA}});
        a.request({{"type", "accounts"}, {"token", tokenB}}); // the other origin's token
        for (const std::string& id : ids) {
            f.clock->current += std::chrono::seconds(2);
            a.request({{"type", "code"}, {"token", tokenA}, {"accountId", id}});
        }
        f.clock->current += std::chrono::seconds(2);
        for (int i = 0; i < 6; ++i) // the sixth is over the rate limit
            a.request({{"type", "codes"}, {"token", tokenA}, {"accountIds", ids}});
        a.request({{"type", "codes"}, {"token", tokenA}, {"accountIds", kSecrets[0].toStdString()}});
        const std::string link = toOtpauthUri(*fixtureAccounts()[2]).toStdString();
        f.host.confirmAnswer = false;
        a.request({{"type", "add"}, {"token", tokenA}, {"uri", link}});
        f.host.confirmAnswer = true;
        a.request({{"type", "add"}, {"token", tokenA}, {"uri", link}, {"domain", "www.Example.com"}});
        a.request({{"type", "add"}, {"token", tokenA}, {"uri", link}});
        const QString qlink = QString::fromStdString(link);
        for (const QString& bad :
             {qlink + u"&digits=9"_s, qlink + u"&period=0"_s, qlink + u"&algorithm=MD5"_s,
              QString(qlink).replace(u"secret="_s, u"secret=1"_s),
              QString(qlink).replace(u"secret="_s, u"secret=%FF"_s),
              QString(qlink).replace(u"totp"_s, u"steam"_s), u"https://example.com/?secret="_s + kSecrets[2]})
            a.request({{"type", "add"}, {"token", tokenA}, {"uri", bad.toStdString()}});
        a.request({{"type", "add"}, {"token", tokenA}, {"uri", link}, {"domain", 7}});
        a.request({{"type", "add"}, {"token", tokenA}, {"uri", 7}});
        a.request({{"type", "setDomain"}, {"token", tokenA}, {"accountId", ids[0]}, {"domain", "a.example"}});
        a.request({{"type", "setDomain"}, {"token", tokenA}, {"accountId", ids[0]}, {"domain", ""}});
        a.request({{"type", "setDomain"}, {"token", tokenA}, {"accountId", ids[3]}, {"domain", "a.example"}});
        a.request({{"type", "open"}, {"token", tokenA}, {"screen", "elsewhere"}});
        a.request({{"type", "open"}, {"token", tokenA}, {"screen", "settings"}});
        a.request({{"type", "export"}, {"token", tokenA}});
        // Frames that are not requests at all.
        a.socket.sendTextMessage(u"{\"type\":\"code\",\"token\":\""_s + tokens[0]);
        a.waitReply(nullptr);
        a.socket.sendBinaryMessage(QByteArray::fromStdString(Json{{"token", tokenA}}.dump()));
        a.waitReply(nullptr);
        const Json listId = Json::array({Json::array({"list"})});
        a.send({{"id", listId}, {"type", Json::array({"accounts"})}, {"token", tokenA}});
        a.waitReply(listId);
        // Unpaired and locked.
        waitForTask(f.server->unpair(extensionOrigin('a')));
        a.request({{"type", "accounts"}, {"token", tokenA}});
        f.host.isLocked = true;
        a.request({{"type", "accounts"}, {"token", tokenA}});
        b.request({{"type", "pair"}});

        QStringList replies = a.texts + b.texts;
        QVERIFY(replies.size() > 40);
        int handedOver = 0;
        for (const QString& reply : std::as_const(replies)) {
            QVERIFY2(scan.leakIn(reply).isEmpty(), qPrintable(u"leaked in a reply: "_s + reply));
            if (Json::parse(reply.toStdString()).contains("token")) {
                ++handedOver; // the pairing reply: its token is what it is for
                continue;
            }
            for (const QString& token : std::as_const(tokens))
                QVERIFY2(!reply.contains(token), qPrintable(u"a token in a reply: "_s + reply));
        }
        QCOMPARE(handedOver, 2);

        // Every log line, with the tokens and pairing codes too.
        QVERIFY(logs.captured().contains(u"a line the capture must see"_s));
        for (const QString& line : logs.captured()) {
            QVERIFY2(scan.leakIn(line).isEmpty(), qPrintable(u"leaked in a log line: "_s + line));
            for (const QString& other : tokens + f.host.shownCodes)
                QVERIFY2(!line.contains(other), qPrintable(u"leaked in a log line: "_s + line));
        }
    }

    void cliStandardErrorHoldsNoSecret() {
        const QList<AccountPtr> accounts = fixtureAccounts();
        QTemporaryDir dir;
        const auto fileWith = [&](const QString& name, const QByteArray& bytes) {
            const QString path = dir.filePath(name);
            replaceFileDurably(path, bytes);
            return path;
        };
        const QString backup = fileWith(u"good.zendariauth"_s, backupFile(accountsJson(accounts)).toUtf8());
        const QString link = toOtpauthUri(*accounts[0]);
        const std::string record = accounts[1]->toJson().dump();

        std::vector<CliRun> runs;
        for (const QString& bad : {link + u"&digits=9"_s, link + u"&period=0"_s,
                                   QString(link).replace(u"secret="_s, u"secret=1"_s),
                                   QString(link).replace(u"totp"_s, u"steam"_s)}) {
            runs.push_back(runCli({u"code"_s, bad}));
            runs.push_back(runCli({u"parse-link"_s, bad}));
        }
        for (const std::string& clear : damagedClearTexts(accounts)) {
            const QByteArray bytes = QByteArray::fromStdString(clear);
            runs.push_back(runCli({u"make-link"_s}, bytes));
            runs.push_back(runCli({u"backup-create"_s}, bytes, kPassphrase));
            runs.push_back(
                runCli({u"make-link"_s}, QByteArray::fromStdString(record).replace("totp", "TOTP")));
            runs.push_back(
                runCli({u"backup-open"_s, fileWith(u"damaged.zendariauth"_s, backupFile(clear).toUtf8())}, {},
                       kPassphrase));
        }
        runs.push_back(runCli({u"backup-open"_s, backup}, {}, u"wrong "_s + kPassphrase));
        runs.push_back(runCli({u"backup-open"_s, backup}, (u"wrong "_s + kPassphrase + u'\n').toUtf8()));
        runs.push_back(
            runCli({u"backup-open"_s, fileWith(u"cut.zendariauth"_s, readWholeFile(backup).left(300))}, {},
                   kPassphrase));
        runs.push_back(runCli({u"decode-qr"_s, fileWith(u"link.png"_s, link.toUtf8())}));
        runs.push_back(runCli({u"parse-migration"_s, damagedMigrationLinks()[3]}));

        for (const CliRun& r : runs) {
            QVERIFY2(r.status != 0, qPrintable(r.args.join(u' ')));
            QVERIFY2(_secrets.leakIn(r.err).isEmpty(), qPrintable(u"leaked on stderr: "_s + r.err));
        }
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
