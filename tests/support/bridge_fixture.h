#pragma once
// A running bridge over real loopback sockets for tests: a recording host with a vault in a scratch
// folder, a clock the test moves, and WebSocket clients that send requests and wait for their replies.

#include "bridge/server.h"
#include "support/bridge_server_peer.h"
#include "core/account.h"
#include "core/async_event.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_secure_storage.h"
#include "fakes/recording_bridge_host.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <functional>

namespace zendari {

inline QString extensionOrigin(char letter = 'a') {
    return QStringLiteral("chrome-extension://") + QString(32, QLatin1Char(letter));
}

// One extension connection.
class Client {
public:
    Client(quint16 port, const QString& origin) : socket(origin) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            texts.append(text);
            received.append(Json::parse(text.toStdString()));
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        if (!QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            qFatal("the client could not connect");
    }

    void send(const Json& message) { socket.sendTextMessage(QString::fromStdString(message.dump())); }

    // The first reply not yet taken whose "id" is `id`.
    Json waitReply(const Json& id) {
        Json found;
        const bool ok = QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < received.size(); ++i)
                    if (received[i]["id"] == id) {
                        found = received.takeAt(i);
                        return true;
                    }
                return false;
            },
            5000);
        if (!ok)
            qFatal("no reply for id %s", id.dump().c_str());
        return found;
    }

    Json request(Json message) {
        const Json id = nextId++;
        message["id"] = id;
        send(message);
        return waitReply(id);
    }

    QWebSocket socket;
    QList<Json> received;
    QStringList texts; // every reply as it came, in order
    int nextId = 1;
};

class BridgeFixture {
public:
    // `adjust` changes the test's options before the server starts.
    explicit BridgeFixture(const std::function<void(BridgeOptions&)>& adjust = {}) {
        BridgeOptions options;
        options.ports = {0};
        options.gate.headTimeout = std::chrono::milliseconds(300);
        options.closeGrace = std::chrono::milliseconds(100);
        // The time-outs are looked at when a test says so (after moving the clock), never on their own.
        options.sweepInterval = std::chrono::hours(24);
        if (adjust)
            adjust(options);
        server = std::make_unique<BridgeServer>(host, clock, options);
        port = *waitForTask(server->start());
    }

    // Pairs the client's origin and returns its token. Moves the clock on by a minute first, out of the
    // pairing limits' window.
    QString pair(Client& client) {
        clock->current += std::chrono::minutes(1);
        const Json started = client.request({{"type", "pair"}});
        if (started.value("pending", false) != true)
            return {};
        const Json done = client.request({{"type", "pair"}, {"code", host.shownCodes.last().toStdString()}});
        return QString::fromStdString(done.value("token", std::string()));
    }

    AccountPtr addAccount(const QString& label, OtpType type = OtpType::totp, const QString& secret = {}) {
        auto a = std::make_shared<Account>(
            newId(), QStringLiteral("Issuer"), label,
            secret.isEmpty() ? QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ") : secret, type);
        host.vaultStore->accounts.append(a);
        return a;
    }

    void sweep() { BridgeServerTestPeer(server.get()).sweep(); }

    RecordingHost host;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<BridgeServer> server;
    quint16 port = 0;
};

} // namespace zendari
