// Round trips of "accounts" requests (not rate limited) on a vault of 50 accounts, from 8 paired
// connections, next to a bare QWebSocketServer that echoes each message. The server runs on this
// thread's event loop, as in the program; the clients run on a thread of their own, each connection
// keeping one request in flight. Prints p50 and p99 latency and the throughput of both.

#include "bridge/server.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "fakes/quiet_bridge_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>

using namespace zendari;

namespace {

constexpr int kConnections = 8;
constexpr int kRequestsPerConnection = 2000;
// Requests each connection makes before its latencies count. With 100 here and 2000 measured, a
// connection sends 2100 in all.
constexpr int kWarmup = 100;

using Host = QuietBridgeHost;

// Latencies come in order of arrival, from all connections together, until report() sorts them.
// The seconds cover the measured stretch only.
struct Result {
    std::vector<double> latenciesUs;
    double seconds = 0;
};

// Runs the clients on their own thread; returns when every connection has made its requests.
Result runClients(quint16 port, const std::vector<QString>& origins,
                  const std::vector<std::string>& messages) {
    Result result;
    QThread thread;
    QObject context;
    // Moving the context first makes the queued call below run on the new thread once its event
    // loop is up.
    context.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &context,
        [&] {
            auto* loop = new QEventLoop;
            // The sockets are made, used and destroyed inside this call, so they belong to the
            // client thread. Their handlers run there one at a time, which is why the counters and
            // the result need no lock.
            std::vector<std::unique_ptr<QWebSocket>> sockets;
            std::vector<int> sent(kConnections, 0);
            std::vector<QElapsedTimer> started(kConnections);
            int connected = 0, done = 0;
            QElapsedTimer total;
            for (int c = 0; c < kConnections; ++c) {
                sockets.push_back(std::make_unique<QWebSocket>(origins[std::size_t(c)]));
                QWebSocket* s = sockets.back().get();
                const QString message = QString::fromStdString(messages[std::size_t(c)]);
                // One timer per connection is enough, as the next request goes out only after the
                // reply to the last. The message is copied in; the vectors are held by reference
                // and outlive the nested loop.
                auto sendNext = [s, c, &sent, &started, message] {
                    started[std::size_t(c)].start();
                    s->sendTextMessage(message);
                    ++sent[std::size_t(c)];
                };
                QObject::connect(s, &QWebSocket::connected, [&, sendNext] {
                    if (++connected == kConnections) {
                        total.start();
                        for (auto& sock : sockets)
                            Q_UNUSED(sock);
                    }
                    // Each connection starts as soon as it is up, without waiting for the others.
                    sendNext();
                });
                QObject::connect(s, &QWebSocket::textMessageReceived, [&, c, sendNext](const QString&) {
                    const double us = double(started[std::size_t(c)].nsecsElapsed()) / 1000.0;
                    // The reply to connection 0's 100th request restarts the total, so connection
                    // 0's pace sets the start of the measured time for all of them.
                    if (sent[std::size_t(c)] == kWarmup && c == 0)
                        total.restart();
                    // Here `sent` is the number of the request just answered: 1 to 100 are
                    // dropped, 101 to 2100 kept, giving 2000 samples per connection and 16,000 per
                    // run.
                    if (sent[std::size_t(c)] > kWarmup)
                        result.latenciesUs.push_back(us);
                    if (sent[std::size_t(c)] < kRequestsPerConnection + kWarmup)
                        sendNext();
                    else if (++done == kConnections) {
                        result.seconds = double(total.nsecsElapsed()) / 1e9;
                        loop->quit();
                    }
                });
                s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
            }
            loop->exec();
            delete loop;
            thread.quit();
        },
        Qt::QueuedConnection);
    // Both servers live on the calling thread, so a plain wait() would stop them answering and the
    // clients would never finish. Once wait() returns true the client thread has ended, and the
    // result can be read here.
    while (!thread.wait(1))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result;
}

void report(const char* name, Result& r) {
    std::sort(r.latenciesUs.begin(), r.latenciesUs.end());
    const auto at = [&](double q) {
        // The rank is cut down to a whole index: with 16,000 samples p99 is 0.99 * 15999 =
        // 15839.01, so index 15839. It needs at least one sample.
        return r.latenciesUs[std::size_t(q * double(r.latenciesUs.size() - 1))];
    };
    std::printf("%-28s p50 %8.1f us   p99 %8.1f us   %9.0f requests/s\n", name, at(0.50), at(0.99),
                double(r.latenciesUs.size()) / r.seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The bridge, with 50 accounts and 8 paired origins.
    QTemporaryDir dir;
    auto vault = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    waitForTask(vault->load());
    for (int i = 0; i < 50; ++i) {
        auto a = std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                           QStringLiteral("user%1@example.com").arg(i),
                                           QStringLiteral("JBSWY3DPEHPK3PXP"));
        a->domains = {QStringLiteral("example%1.com").arg(i)};
        vault->accounts.append(a);
    }
    std::vector<QString> origins;
    std::vector<std::string> requests;
    Json pairings = Json::array();
    for (int c = 0; c < kConnections; ++c) {
        // Connection 2 gets 32 times "c" as its extension id and 64 times "2" as its token, so
        // every connection is a separate pairing.
        origins.push_back(QStringLiteral("chrome-extension://") + QString(32, QLatin1Char(char('a' + c))));
        const std::string token(64, char('0' + c));
        pairings.push_back({{"origin", origins.back().toStdString()}, {"token", token}, {"pairedAt", "x"}});
        requests.push_back(Json{{"id", 1}, {"type", "accounts"}, {"token", token}}.dump());
    }
    vault->settings["bridgePairings"] = pairings;
    Host host;
    host.v = vault.get();
    BridgeOptions options;
    // Port 0 lets the system pick a free port; start() gives back the one taken.
    options.ports = {0};
    BridgeServer bridge(host, std::make_shared<SystemClock>(), options);
    const quint16 bridgePort = *waitForTask(bridge.start());

    // The floor: a bare echo.
    QWebSocketServer echo(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    echo.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&echo, &QWebSocketServer::newConnection, [&] {
        // Takes every connection waiting, until nextPendingConnection() returns null.
        while (QWebSocket* s = echo.nextPendingConnection())
            QObject::connect(s, &QWebSocket::textMessageReceived, s,
                             [s](const QString& m) { s->sendTextMessage(m); });
    });

    std::printf("%d connections x %d round trips each, one in flight per connection\n", kConnections,
                kRequestsPerConnection);
    // The runs follow one another, so they don't compete, and send the same messages from the same
    // origins.
    Result echoResult = runClients(echo.serverPort(), origins, requests);
    Result bridgeResult = runClients(bridgePort, origins, requests);
    report("QWebSocketServer echo", echoResult);
    report("bridge \"accounts\" (50)", bridgeResult);
    // Bridge over echo: 8,000 against 10,000 requests a second gives 0.800x.
    const double ratio = (double(bridgeResult.latenciesUs.size()) / bridgeResult.seconds) /
                         (double(echoResult.latenciesUs.size()) / echoResult.seconds);
    std::printf("throughput ratio %.3fx (target at least 0.80x); p99 target at most 2000 us\n", ratio);
    return 0;
}
