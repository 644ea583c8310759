// The bridge's handling of one WebSocket text message, without the socket: BridgeServer::_reply with a
// host that holds a small vault and one pairing. Every input starts from the same state (a fresh server,
// the vault's accounts and settings restored, the clock a minute on).
//
// The first byte sets the scene: bit 0 picks the paired origin or a stranger, bit 1 locks the app, bit 2
// takes the vault away, bit 3 sends a binary frame instead of the text. The rest is the message.
//
// Every message gets exactly one JSON object back with "id" first, and no reply holds a setup key or the
// pairing token that the message did not hold itself.

#include "bridge/server.h"
#include "core/account.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "fuzz_support.h"
#include "support/bridge_server_peer.h"

#include <QTemporaryDir>

using namespace zendari;

namespace {

const QString kPairedOrigin = QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kStrangerOrigin = QStringLiteral("chrome-extension://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const std::string kToken = "7f3a9c1e5b2d4f6a8c0e1b3d5f7a9c2e4b6d8f0a1c3e5b7d9f2a4c6e8b0d1f3a";

class Clock final : public zendari::Clock {
public:
    Timestamp now() const override { return current; }
    Timestamp current = fromUnixSeconds(1700000000);
};

class Host final : public BridgeHost {
public:
    Vault* vault() const override { return hasVault ? store.get() : nullptr; }
    bool locked() const override { return isLocked; }
    void openScreen(const QString&) override {}
    QCoro::Task<bool> confirmAdd(std::shared_ptr<Account>) override { co_return true; }
    void showPairingCode(const QString&) override {}
    void hidePairingCode() override {}
    void vaultChanged() override {}

    QTemporaryDir dir{fuzz::scratchTemplate()};
    std::unique_ptr<Vault> store = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    bool hasVault = true;
    bool isLocked = false;
};

struct Scene {
    Host host;
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    QStringList secrets;

    Scene() { waitForTask(host.store->load()); } // the first run: a key and an empty file

    void reset(std::uint8_t flags) {
        Vault& v = *host.store;
        v.accounts = {
            std::make_shared<Account>(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                      QStringLiteral("Example"), QStringLiteral("ann@example.com"),
                                      QStringLiteral("JBSWY3DPEHPK3PXP"), OtpType::totp, OtpAlgorithm::sha1,
                                      6, 30, 0, QStringList{QStringLiteral("example.com")}),
            std::make_shared<Account>(QStringLiteral("fedcba9876543210fedcba9876543210"),
                                      QStringLiteral("Bank"), QStringLiteral("ann"),
                                      QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), OtpType::hotp,
                                      OtpAlgorithm::sha256, 8, 30, 41),
            std::make_shared<Account>(QStringLiteral("00000000000000000000000000000001"), QString(),
                                      QStringLiteral("odd"),
                                      QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U"), OtpType::totp,
                                      OtpAlgorithm::sha512, 7, 45),
        };
        secrets.clear();
        for (const AccountPtr& a : v.accounts)
            secrets.append(a->secret);
        v.settings = Json::object();
        v.settings["bridgePairings"] = Json::array({Json{{"origin", kPairedOrigin.toStdString()},
                                                         {"token", kToken},
                                                         {"pairedAt", "2023-11-14T22:13:20.000Z"}}});
        host.isLocked = flags & 2;
        host.hasVault = !(flags & 4);
        clock->current = clock->current + std::chrono::minutes(1);
    }
};

Scene* scene = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    scene = new Scene; // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    scene->reset(flags);
    const QString origin = flags & 1 ? kStrangerOrigin : kPairedOrigin;
    std::optional<QString> message;
    if (!(flags & 8))
        message = fuzz::text(data + 1, size - 1);

    BridgeServer server(scene->host, scene->clock);
    const std::string reply = waitForTask(BridgeServerTestPeer(&server).reply(message, origin));

    Json parsed;
    try {
        parsed = Json::parse(reply);
    } catch (const Json::exception&) {
        fuzz::broken("the reply is JSON");
    }
    if (!parsed.is_object() || parsed.empty() || parsed.begin().key() != "id")
        fuzz::broken("the reply is an object with \"id\" first");

    const QByteArray given = fuzz::bytes(data + 1, size - 1);
    for (const QString& secret : std::as_const(scene->secrets))
        if (reply.find(secret.toStdString()) != std::string::npos && !given.contains(secret.toLatin1()))
            fuzz::broken("no reply holds a setup key");
    if (reply.find(kToken) != std::string::npos && !given.contains(QByteArray::fromStdString(kToken)))
        fuzz::broken("no reply holds the pairing token");
    return 0;
}
