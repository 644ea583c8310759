// One bridge server driven through a sequence of requests from three extension origins, as a session
// goes: pairing (right, wrong and numeric codes), accounts, code and codes, setDomain, add, open, unpair,
// Cancel, the lock, and the clock moving on with the server looking at its time-outs. Every input starts
// from the same state: a fresh server over a vault with a time-based and a counter-based account.
//
// Each step takes two bytes: what to do, and a choice among its variants (origin, token, account, link).
// After every step:
// - the reply is a JSON object with "id" first;
// - no reply holds a setup key, or a token stored for another origin than the one that asked;
// - the pairings stored in the vault are exactly those the replies handed out, less the unpaired ones;
// - account counters moved only on a "code" request, by one, for the account it named.

#include "bridge/server.h"
#include "core/account.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "fuzz_support.h"
#include "support/bridge_server_peer.h"

#include <QTemporaryDir>
#include <map>

using namespace zendari;

namespace {

const QString kOrigins[] = {QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
                            QStringLiteral("chrome-extension://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
                            QStringLiteral("chrome-extension://cccccccccccccccccccccccccccccccc")};
const QString kTotpId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kHotpId = QStringLiteral("fedcba9876543210fedcba9876543210");
const char* const kLinks[] = {
    "otpauth://totp/New:one?secret=MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U&issuer=New",
    "otpauth://hotp/Counter:two?secret=ONSWG4TFOQYTEMZU&counter=7",
    "otpauth://totp/Again?secret=JBSWY3DPEHPK3PXP", // the stored account's key: a duplicate
    "otpauth://totp/Broken?secret=1!",
    "https://example.com/",
};

class Clock final : public zendari::Clock {
public:
    Timestamp now() const override { return current; }
    Timestamp current = fromUnixSeconds(1700000000);
};

class Host final : public BridgeHost {
public:
    Vault* vault() const override { return store.get(); }
    bool locked() const override { return isLocked; }
    void openScreen(const QString&) override {}
    QCoro::Task<bool> confirmAdd(std::shared_ptr<Account>) override { co_return confirm; }
    void showPairingCode(const QString& c) override { code = c; }
    void hidePairingCode() override {}
    void vaultChanged() override {}

    QTemporaryDir dir{fuzz::scratchTemplate()};
    std::unique_ptr<Vault> store = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    bool isLocked = false;
    bool confirm = true;
    QString code; // the last code shown
};

Host* host = nullptr;

struct Session {
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    BridgeServer server{*host, clock};
    // What the replies handed out: origin to token.
    std::map<QString, std::string> tokens;
    // Every token ever handed out, with its origin, so that a reply can be checked for others' tokens.
    std::map<std::string, QString> everIssued;
    QStringList secrets;
    int nextId = 1;

    Session() {
        Vault& v = *host->store;
        v.accounts = {
            std::make_shared<Account>(kTotpId, QStringLiteral("Example"), QStringLiteral("ann@example.com"),
                                      QStringLiteral("JBSWY3DPEHPK3PXP"), OtpType::totp, OtpAlgorithm::sha1, 6,
                                      30, 0, QStringList{QStringLiteral("example.com")}),
            std::make_shared<Account>(kHotpId, QStringLiteral("Bank"), QStringLiteral("ann"),
                                      QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), OtpType::hotp,
                                      OtpAlgorithm::sha256, 8, 30, 41),
        };
        v.settings = Json::object();
        host->isLocked = false;
        host->confirm = true;
        host->code.clear();
        secrets = {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"),
                   QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U"), QStringLiteral("ONSWG4TFOQYTEMZU")};
    }

    std::string tokenFor(int choice, const QString& origin) {
        switch (choice % 4) {
        case 0: // its own, if it has one
            return tokens.count(origin) ? tokens[origin] : std::string();
        case 1: // another origin's
            for (const auto& [o, t] : tokens)
                if (o != origin)
                    return t;
            return {};
        case 2:
            return std::string(64, '0');
        default:
            return {};
        }
    }

    std::map<QString, qint64> counters() const {
        std::map<QString, qint64> c;
        for (const AccountPtr& a : host->store->accounts)
            c[a->id] = a->counter;
        return c;
    }

    std::map<QString, std::string> storedPairings() const {
        std::map<QString, std::string> stored;
        const auto it = host->store->settings.find("bridgePairings");
        if (it == host->store->settings.end())
            return stored;
        for (const Json& entry : *it)
            stored[QString::fromStdString(entry.at("origin").get<std::string>())] =
                entry.at("token").get<std::string>();
        return stored;
    }

    Json request(const QString& origin, Json message) {
        message["id"] = nextId++;
        const std::string reply = waitForTask(
            BridgeServerTestPeer(&server).reply(QString::fromStdString(message.dump()), origin));
        Json parsed;
        try {
            parsed = Json::parse(reply);
        } catch (const Json::exception&) {
            fuzz::broken("the reply is JSON");
        }
        if (!parsed.is_object() || parsed.empty() || parsed.begin().key() != "id" || parsed["id"] != message["id"])
            fuzz::broken("the reply is an object with the request's \"id\" first");
        for (const QString& secret : std::as_const(secrets))
            if (reply.find(secret.toStdString()) != std::string::npos)
                fuzz::broken("no reply holds a setup key");
        for (const auto& [token, owner] : everIssued)
            if (owner != origin && reply.find(token) != std::string::npos)
                fuzz::broken("no reply holds another origin's token");
        if (parsed.contains("token")) {
            const std::string token = parsed["token"].get<std::string>();
            tokens[origin] = token;
            everIssued[token] = origin;
        }
        return parsed;
    }

    void step(std::uint8_t what, std::uint8_t choice) {
        const QString& origin = kOrigins[choice % 3];
        const std::uint8_t more = choice / 3;
        const auto before = counters();
        QString counted; // the account a served "code" may have moved on
        switch (what % 14) {
        case 0:
            request(origin, {{"type", "pair"}});
            break;
        case 1: { // the code shown, or a wrong one, as text or as a number
            const std::string shown = host->code.toStdString();
            Json code = more % 3 == 0 ? Json(shown) : Json("000000");
            if (more % 3 == 2 && !shown.empty())
                code = std::stoi(shown);
            request(origin, {{"type", "pair"}, {"code", code}});
            break;
        }
        case 2:
            request(origin, {{"type", "accounts"}, {"token", tokenFor(more, origin)}});
            break;
        case 3: {
            const QString id = more % 3 == 0 ? kTotpId : more % 3 == 1 ? kHotpId : QStringLiteral("nope");
            const Json r = request(origin, {{"type", "code"}, {"token", tokenFor(more / 3, origin)},
                                            {"accountId", id.toStdString()}});
            if (r.contains("code"))
                counted = id;
            break;
        }
        case 4:
            request(origin, {{"type", "codes"},
                             {"token", tokenFor(more, origin)},
                             {"accountIds", {kTotpId.toStdString(), kHotpId.toStdString(), "nope"}}});
            break;
        case 5:
            request(origin, {{"type", "setDomain"},
                             {"token", tokenFor(more, origin)},
                             {"accountId", (more & 4 ? kHotpId : kTotpId).toStdString()},
                             {"domain", more & 8 ? "WWW.Example.ORG" : ""}});
            break;
        case 6:
            host->confirm = more & 8;
            request(origin, {{"type", "add"},
                             {"token", tokenFor(more, origin)},
                             {"uri", kLinks[(more / 4) % std::size(kLinks)]},
                             {"domain", "www.new.example"}});
            break;
        case 7:
            request(origin, {{"type", "open"}, {"token", tokenFor(more, origin)}, {"screen", more & 4 ? "add" : "home"}});
            break;
        case 8:
            waitForTask(server.unpair(origin));
            tokens.erase(origin);
            break;
        case 9:
            server.cancelPairing();
            break;
        case 10:
            host->isLocked = !host->isLocked;
            break;
        case 11: // the clock moves on (up to ten minutes) and the server looks at its time-outs
            clock->current += std::chrono::seconds(std::int64_t(choice) * 3);
            BridgeServerTestPeer(&server).sweep();
            break;
        case 12:
            request(origin, {{"type", "ping"}});
            break;
        default:
            request(origin, {{"type", more & 1 ? "unknown" : "pair"}, {"token", tokenFor(more, origin)}, {"code", nullptr}});
            break;
        }

        if (storedPairings() != tokens)
            fuzz::broken("the stored pairings are those the replies handed out");
        const auto after = counters();
        for (const auto& [id, value] : after) {
            const auto was = before.find(id);
            const qint64 old = was == before.end() ? value : was->second;
            if (value != old && !(id == counted && value == old + 1))
                fuzz::broken("counters move only on \"code\", by one, for its account");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    host = new Host; // lives as long as the process
    waitForTask(host->store->load()); // the first run: a key and an empty file
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session session;
    for (std::size_t at = 0; at + 1 < size; at += 2)
        session.step(data[at], data[at + 1]);
    return 0;
}
