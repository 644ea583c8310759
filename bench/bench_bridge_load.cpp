// The bridge under load and under attack, against the real server with a vault of 1,000 accounts.
//
// Load: 50 connections (two per origin, 25 origins) each make 1,000 mixed requests, one in flight at a
// time: valid "accounts", "code" and "codes", text that isn't JSON, messages over the size cap (sent on a
// side connection, which must be closed with 1009), requests without a token and with a wrong one.
// The kinds are staggered between connections, so that few side connections are open at once.
// Every reply is checked against its request (its id, and what it must say), so a lost or misrouted
// reply is counted. The requests go in rounds of 20 per connection; between rounds the server's clock
// moves on by just over a second, so each origin must get exactly five code requests served per round
// and the rest refused. Resident memory is sampled every 1,000 replies.
//
// Slow loris: 200 connections that send their heads one byte a second (reconnecting when dropped) for
// a bounded time, while an already paired client keeps asking for "accounts": its latency is compared
// with a run without the attack, and a newly opened paired connection must still be served.
//
// Replies left unread: 50 unpaired clients that send requests whose "id" is a 60 KB text (which the reply
// carries back) and never read a byte; the program's resident memory is compared with its figure before
// them, and the paired client's latency with the quiet run. Then the clock moves on half a minute and
// the non-readers must be closed.
//
// Idle connections: 500 connections opened at once that upgrade and then send nothing; the paired client
// keeps asking, a newly opened connection must be served, and once the clock has moved on a minute the
// idle ones must be closed.
//
// Usage: bench_bridge_load [--loris-seconds=N] (20 by default, also the length of the later phases);
// other arguments are ignored.

#include "bridge/server.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "fakes/quiet_bridge_host.h"
#include "support/raw_websocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>

using namespace zendari;

using namespace std::chrono_literals;

namespace {

constexpr int kOrigins = 25;
constexpr int kConnectionsPerOrigin = 2;
constexpr int kConnections = kOrigins * kConnectionsPerOrigin;
constexpr int kRequests = 1000;
constexpr int kRound = 20;
constexpr int kAccounts = 1000;

class SteppedClock : public Clock {
public:
    Timestamp now() const override { return current; }
    Timestamp current = fromUnixSeconds(1700000000);
};

using Host = QuietBridgeHost;

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

QString originOf(int o) {
    QString tail;
    for (int i = 0; i < 32; ++i)
        tail += QChar(u'a' + (i == 0 ? o % 16 : i == 1 ? o / 16 : 0));
    return QStringLiteral("chrome-extension://") + tail;
}

std::string tokenOf(int o) {
    return QByteArray::number(o).rightJustified(64, '0').toStdString();
}

enum class Kind { accounts, code, codes, notJson, oversized, noToken, wrongToken };

Kind kindAt(int n) {
    switch (n % 10) {
    case 0:
    case 1:
        return Kind::accounts;
    case 2:
    case 3:
        return Kind::code;
    case 4:
        return Kind::codes;
    case 5:
        return Kind::notJson;
    case 6:
        return Kind::oversized;
    case 7:
        return Kind::noToken;
    case 8:
        return Kind::wrongToken;
    default:
        return Kind::code;
    }
}

struct Load {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<int> sent, doneInRound;
    // Per origin, the code requests served and refused in the current round.
    std::vector<int> served, refused;
    int finishedRound = 0, replies = 0, lost = 0, wrong = 0, rateErrors = 0, round = 0, refusedAtCap = 0;
    std::vector<double> rss;
    std::vector<std::string> accountIds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int lorisSeconds = 20;
    for (const QString& arg : app.arguments())
        if (arg.startsWith(QStringLiteral("--loris-seconds=")))
            lorisSeconds = std::max(1, arg.section(u'=', 1).toInt());

    QTemporaryDir dir;
    auto vault = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    waitForTask(vault->load());
    Load load;
    for (int i = 0; i < kAccounts; ++i) {
        auto a = std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                           QStringLiteral("user%1@example.com").arg(i),
                                           QStringLiteral("JBSWY3DPEHPK3PXP"));
        a->domains = {QStringLiteral("example%1.com").arg(i)};
        vault->accounts.append(a);
        load.accountIds.push_back(a->id.toStdString());
    }
    Json pairings = Json::array();
    for (int o = 0; o < kOrigins; ++o)
        pairings.push_back({{"origin", originOf(o).toStdString()}, {"token", tokenOf(o)}, {"pairedAt", "x"}});
    vault->settings["bridgePairings"] = pairings;
    Host host;
    host.v = vault.get();
    auto clock = std::make_shared<SteppedClock>();
    BridgeOptions options;
    options.ports = {0};
    BridgeServer bridge(host, clock, options);
    const quint16 port = *waitForTask(bridge.start());
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(port));

    // ---- load ----
    QEventLoop loop;
    load.sent.assign(kConnections, 0);
    load.doneInRound.assign(kConnections, 0);
    load.served.assign(kOrigins, 0);
    load.refused.assign(kOrigins, 0);
    const QByteArray oversized = "{\"type\":\"ping\",\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}";
    std::function<void(int)> sendNext;
    std::function<void()> nextRound;
    auto finishOne = [&](int c) {
        ++load.replies;
        if (load.replies % 1000 == 0)
            load.rss.push_back(residentMiB());
        if (++load.doneInRound[std::size_t(c)] < kRound)
            sendNext(c);
        else if (++load.finishedRound == kConnections)
            QTimer::singleShot(0, nextRound);
    };
    sendNext = [&](int c) {
        const int o = c % kOrigins;
        const int n = load.sent[std::size_t(c)]++;
        const Json id = c * 100000 + n;
        const auto& account = load.accountIds[std::size_t(n * 7 + c) % load.accountIds.size()];
        QWebSocket* s = load.sockets[std::size_t(c)].get();
        switch (kindAt(n + c)) {
        case Kind::accounts:
            s->sendTextMessage(
                QString::fromStdString(Json{{"id", id}, {"type", "accounts"}, {"token", tokenOf(o)}}.dump()));
            break;
        case Kind::code:
            s->sendTextMessage(QString::fromStdString(
                Json{{"id", id}, {"type", "code"}, {"token", tokenOf(o)}, {"accountId", account}}.dump()));
            break;
        case Kind::codes: {
            Json ids = Json::array();
            for (int k = 0; k < 10; ++k)
                ids.push_back(load.accountIds[std::size_t(n + k * 97) % load.accountIds.size()]);
            s->sendTextMessage(QString::fromStdString(
                Json{{"id", id}, {"type", "codes"}, {"token", tokenOf(o)}, {"accountIds", ids}}.dump()));
            break;
        }
        case Kind::notJson:
            s->sendTextMessage(QStringLiteral("{\"id\":%1, not json").arg(c * 100000 + n));
            break;
        case Kind::oversized: {
            // On a side connection of the same origin, which must be closed with "message too big"
            // (1009). Written byte by byte, to read the closing frame exactly as the server sent it.
            auto* side = new QTcpSocket;
            auto answer = std::make_shared<QByteArray>();
            QObject::connect(side, &QTcpSocket::connected, side, [side, o, &oversized] {
                side->write(openingHandshake(originOf(o).toLatin1()) + clientFrame(oversized));
            });
            QObject::connect(side, &QTcpSocket::readyRead, side, [side, answer] {
                *answer += side->readAll();
                // Like any client, it ends the connection once the closing frame is in.
                const qsizetype end = answer->indexOf("\r\n\r\n");
                if (end >= 0 && answer->size() >= end + 4 + 4)
                    side->disconnectFromHost();
            });
            QObject::connect(side, &QTcpSocket::disconnected, side, [side, answer, c, &load, &finishOne] {
                *answer += side->readAll();
                const qsizetype end = answer->indexOf("\r\n\r\n");
                const QByteArray closing = end < 0 ? QByteArray() : answer->mid(end + 4, 4);
                if (answer->isEmpty())
                    ++load.refusedAtCap; // more than 64 connections open at that moment
                else if (closing != QByteArray::fromHex("880203f1"))
                    ++load.wrong;
                side->deleteLater();
                finishOne(c);
            });
            side->connectToHost(QHostAddress::LocalHost, port);
            break;
        }
        case Kind::noToken:
            s->sendTextMessage(QString::fromStdString(Json{{"id", id}, {"type", "accounts"}}.dump()));
            break;
        case Kind::wrongToken:
            s->sendTextMessage(QString::fromStdString(
                Json{{"id", id}, {"type", "accounts"}, {"token", tokenOf((o + 1) % kOrigins)}}.dump()));
            break;
        }
    };
    auto onReply = [&](int c, const QString& text) {
        const int n = load.sent[std::size_t(c)] - 1;
        const int o = c % kOrigins;
        const Kind kind = kindAt(n + c);
        if (kind == Kind::accounts) {
            // A thousand accounts: checked by their start and count rather than parsed.
            const QByteArray utf8 = text.toUtf8();
            const QByteArray start = "{\"id\":" + QByteArray::number(c * 100000 + n) + ",\"accounts\":[";
            if (!utf8.startsWith(start) || utf8.count("\"type\":\"totp\"") != kAccounts)
                ++load.wrong;
            finishOne(c);
            return;
        }
        const Json reply = Json::parse(text.toStdString());
        const Json expectedId = kind == Kind::notJson ? Json() : Json(c * 100000 + n);
        bool ok = reply.value("id", Json("missing")) == expectedId;
        switch (kind) {
        case Kind::accounts:
            ok = ok && reply.contains("accounts") && reply["accounts"].size() == std::size_t(kAccounts);
            break;
        case Kind::code:
        case Kind::codes:
            if (reply.contains("error")) {
                ok = ok && reply["error"] == "rateLimited";
                ++load.refused[std::size_t(o)];
            } else {
                ok = ok && (kind == Kind::code ? reply.contains("code") : reply["codes"].size() == 10u);
                ++load.served[std::size_t(o)];
            }
            break;
        case Kind::notJson:
            ok = ok && reply.value("error", "") == "badRequest";
            break;
        case Kind::noToken:
        case Kind::wrongToken:
            ok = ok && reply.value("error", "") == "notPaired";
            break;
        case Kind::oversized:
            ok = false; // answered on the side connection, never here
            break;
        }
        if (!ok) {
            ++load.wrong;
            if (load.wrong < 5)
                std::printf("unexpected reply to kind %d: %.200s\n", int(kind), text.toUtf8().constData());
        }
        finishOne(c);
    };
    nextRound = [&] {
        if (load.round > 0) {
            // Of an origin's code requests in a round (both its connections), exactly five are served.
            int asked = 0;
            for (int n = 0; n < kRound; ++n)
                asked += kindAt(n) == Kind::code || kindAt(n) == Kind::codes ? kConnectionsPerOrigin : 0;
            for (int o = 0; o < kOrigins; ++o)
                if (load.served[std::size_t(o)] != 5 || load.refused[std::size_t(o)] != asked - 5)
                    ++load.rateErrors;
        }
        if (load.round == kRequests / kRound) {
            loop.quit();
            return;
        }
        ++load.round;
        clock->current += 1s + 1us;
        std::fill(load.served.begin(), load.served.end(), 0);
        std::fill(load.refused.begin(), load.refused.end(), 0);
        std::fill(load.doneInRound.begin(), load.doneInRound.end(), 0);
        load.finishedRound = 0;
        for (int c = 0; c < kConnections; ++c)
            sendNext(c);
    };

    int connected = 0;
    for (int c = 0; c < kConnections; ++c) {
        load.sockets.push_back(std::make_unique<QWebSocket>(originOf(c % kOrigins)));
        QWebSocket* s = load.sockets.back().get();
        QObject::connect(s, &QWebSocket::textMessageReceived, s, [&, c](const QString& t) { onReply(c, t); });
        QObject::connect(s, &QWebSocket::connected, s, [&] {
            if (++connected == kConnections)
                nextRound();
        });
        QObject::connect(s, &QWebSocket::disconnected, s, [&] { ++load.lost; });
        s->open(url);
    }
    QElapsedTimer total;
    total.start();
    QTimer::singleShot(600s, &loop, [&] {
        std::printf("load run did not finish\n");
        loop.quit();
    });
    loop.exec();
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    const int expected = kConnections * kRequests;
    std::printf("load: %d connections x %d mixed requests over %d origins, vault of %d accounts\n",
                kConnections, kRequests, kOrigins, kAccounts);
    std::printf("  replies %d of %d (missing %d), wrong or misrouted %d, connections dropped %d, %.1f s\n",
                load.replies, expected, expected - load.replies, load.wrong, load.lost, seconds);
    std::printf("  oversized messages' side connections refused at the cap of 64: %d\n", load.refusedAtCap);
    std::printf("  rate limit: %d origin-rounds off exactly 5 code requests served (of %d)\n",
                load.rateErrors, kOrigins * (kRequests / kRound));
    if (!load.rss.empty())
        std::printf("  resident memory: first thousand %.1f MiB, last thousand %.1f MiB (growth %.1f MiB, "
                    "target at most 5), peak %.1f MiB\n",
                    load.rss.front(), load.rss.back(), load.rss.back() - load.rss.front(),
                    *std::max_element(load.rss.begin(), load.rss.end()));
    std::printf("  origins remembered by the rate limit afterwards: %lld; open connections: %d\n",
                (long long)bridge.rememberedOrigins(), bridge.openConnections());
    load.sockets.clear();

    // ---- slow loris ----
    // One paired client, connected before the attack, one request in flight; latencies of "accounts"
    // without and then with the attack. In each phase a newly opened paired connection must also be
    // answered; like an extension, it tries again when it is dropped, and its attempts are counted.
    const std::string request = Json{{"id", 1}, {"type", "accounts"}, {"token", tokenOf(0)}}.dump();
    std::vector<double>* latencies = nullptr;
    QWebSocket client(originOf(0));
    QElapsedTimer started;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client, [&](const QString&) {
        if (latencies)
            latencies->push_back(double(started.nsecsElapsed()) / 1000.0);
        started.start();
        client.sendTextMessage(QString::fromStdString(request));
    });
    {
        QEventLoop connecting;
        QObject::connect(&client, &QWebSocket::connected, &connecting, &QEventLoop::quit);
        client.open(url);
        connecting.exec();
    }
    started.start();
    client.sendTextMessage(QString::fromStdString(request));

    auto measure = [&](std::chrono::milliseconds span, std::vector<double>& into, int* lateAttempts) {
        QEventLoop phase;
        latencies = &into;
        std::unique_ptr<QWebSocket> late;
        bool answered = false;
        std::function<void()> tryLate = [&] {
            ++*lateAttempts;
            if (late)
                late.release()->deleteLater();
            late = std::make_unique<QWebSocket>(originOf(1));
            QWebSocket* s = late.get();
            QObject::connect(s, &QWebSocket::connected, s, [s] {
                s->sendTextMessage(QString::fromStdString(Json{{"id", 2}, {"type", "ping"}}.dump()));
            });
            QObject::connect(s, &QWebSocket::textMessageReceived, s,
                             [&](const QString&) { answered = true; });
            QObject::connect(s, &QWebSocket::disconnected, s, [&] {
                if (!answered)
                    QTimer::singleShot(100ms, &phase, [&] { tryLate(); });
            });
            s->open(url);
        };
        QTimer::singleShot(span / 2, &phase, [&] { tryLate(); });
        QTimer::singleShot(span, &phase, &QEventLoop::quit);
        phase.exec();
        latencies = nullptr;
        if (late)
            late->disconnect();
        if (!answered)
            *lateAttempts = -*lateAttempts;
    };
    auto percentile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::size_t(q * double(v.size() - 1))];
    };

    std::vector<double> quiet, attacked;
    int quietLate = 0, attackedLate = 0;
    measure(5s, quiet, &quietLate);

    const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + originOf(2).toLatin1() +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    struct Loris {
        std::unique_ptr<QTcpSocket> socket;
        qsizetype at = 0;
    };
    std::vector<Loris> loris(200);
    int reconnects = 0;
    auto openLoris = [&](Loris& l) {
        l.socket = std::make_unique<QTcpSocket>();
        l.at = 0;
        l.socket->connectToHost(QHostAddress::LocalHost, port);
    };
    for (Loris& l : loris)
        openLoris(l);
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (Loris& l : loris) {
            if (l.socket->state() == QAbstractSocket::UnconnectedState) {
                ++reconnects;
                openLoris(l);
            } else if (l.socket->state() == QAbstractSocket::ConnectedState) {
                l.socket->write(head.mid(l.at++ % head.size(), 1));
            }
        }
    });
    drip.start(1s);
    measure(std::chrono::seconds(lorisSeconds), attacked, &attackedLate);
    drip.stop();
    loris.clear();
    auto lateText = [](int attempts) {
        return attempts > 0 ? QStringLiteral("yes, attempt %1").arg(attempts).toStdString()
                            : QStringLiteral("no, after %1 attempts").arg(-attempts).toStdString();
    };

    std::printf(
        "slow loris: 200 connections, one head byte a second each, %d s; paired client's \"accounts\" "
        "(%d accounts)\n",
        lorisSeconds, kAccounts);
    std::printf("  without: %zu requests, p50 %.0f us, p99 %.0f us; new paired connection served: %s\n",
                quiet.size(), percentile(quiet, 0.5), percentile(quiet, 0.99), lateText(quietLate).c_str());
    std::printf("  during:  %zu requests, p50 %.0f us, p99 %.0f us; new paired connection served: %s\n",
                attacked.size(), percentile(attacked, 0.5), percentile(attacked, 0.99),
                lateText(attackedLate).c_str());
    std::printf("  p99 during / without: %.2fx; loris connections dropped and reopened: %d\n",
                percentile(attacked, 0.99) / std::max(1.0, percentile(quiet, 0.99)), reconnects);

    // ---- replies left unread ----
    // Each non-reader keeps at most one frame waiting in its own buffer (this process's memory too), and
    // takes nothing from the system: what the server has sent piles up on the server's side.
    const QByteArray bigId =
        clientFrame("{\"id\":\"" + QByteArray(60 * 1024, 'i') + "\",\"type\":\"ping\"}");
    struct NonReader {
        std::unique_ptr<QTcpSocket> socket;
        int sent = 0;
    };
    auto settle = [](std::chrono::milliseconds span) {
        QEventLoop wait;
        QTimer::singleShot(span, &wait, &QEventLoop::quit);
        wait.exec();
    };
    settle(1s);
    const double idleRss = residentMiB();
    std::vector<NonReader> nonReaders(50);
    for (std::size_t i = 0; i < nonReaders.size(); ++i) {
        NonReader& r = nonReaders[i];
        r.socket = std::make_unique<QTcpSocket>();
        r.socket->setReadBufferSize(1);
        QTcpSocket* s = r.socket.get();
        auto feed = [s, &r, &bigId] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < bigId.size()) {
                s->write(bigId);
                ++r.sent;
            }
        };
        QObject::connect(s, &QTcpSocket::connected, s, [s, i, feed] {
            s->write(openingHandshake(originOf(3 + int(i) % 20).toLatin1()));
            feed();
        });
        QObject::connect(s, &QTcpSocket::bytesWritten, s, feed);
        s->connectToHost(QHostAddress::LocalHost, port);
    }
    std::vector<double> unread;
    int unreadLate = 0;
    std::vector<double> unreadRss;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { unreadRss.push_back(residentMiB()); });
    sampler.start(250ms);
    measure(std::chrono::seconds(lorisSeconds), unread, &unreadLate);
    sampler.stop();
    const qint64 unsentAtEnd = bridge.unsentBytes();
    int framesSent = 0;
    for (const NonReader& r : nonReaders)
        framesSent += r.sent;
    clock->current += 30s;
    settle(4s); // the server looks each second; a closed non-reader is dropped after two graces
    int stillOpen = 0;
    for (const NonReader& r : nonReaders)
        stillOpen += r.socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    std::printf("replies left unread: 50 unpaired clients sending 60 KB-id requests and reading nothing, %d s\n",
                lorisSeconds);
    std::printf("  resident memory: before %.1f MiB, peak during %.1f MiB (growth %.1f MiB, target at most 60); "
                "replies held unsent at the end %.1f MiB; frames the clients got out %d\n",
                idleRss, unreadRss.empty() ? 0.0 : *std::max_element(unreadRss.begin(), unreadRss.end()),
                unreadRss.empty() ? 0.0 : *std::max_element(unreadRss.begin(), unreadRss.end()) - idleRss,
                double(unsentAtEnd) / (1024.0 * 1024.0), framesSent);
    std::printf("  paired client: %zu requests, p50 %.0f us, p99 %.0f us (target under 20,000); new paired "
                "connection served: %s\n",
                unread.size(), percentile(unread, 0.5), percentile(unread, 0.99), lateText(unreadLate).c_str());
    std::printf("  30 s over the bound later: non-readers still open %d of 50\n", stillOpen);
    nonReaders.clear();
    settle(1s);

    // ---- idle connections ----
    std::vector<std::unique_ptr<QTcpSocket>> idlers;
    int upgraded = 0;
    for (int i = 0; i < 500; ++i) {
        idlers.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* s = idlers.back().get();
        QObject::connect(s, &QTcpSocket::connected, s, [s, i] {
            s->write(openingHandshake(originOf(3 + i % 20).toLatin1()));
        });
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, &upgraded] {
            if (s->readAll().startsWith("HTTP/1.1 101"))
                ++upgraded;
        });
        s->connectToHost(QHostAddress::LocalHost, port);
    }
    std::vector<double> crowded;
    int crowdedLate = 0;
    measure(std::chrono::seconds(lorisSeconds), crowded, &crowdedLate);
    const int openBefore = bridge.openConnections();
    clock->current += 61s;
    settle(3s);
    std::printf("idle connections: 500 opened at once, upgraded and silent, %d s\n", lorisSeconds);
    std::printf("  upgraded %d (the others made room or were refused); paired client: %zu requests, p50 %.0f "
                "us, p99 %.0f us; new connection served: %s\n",
                upgraded, crowded.size(), percentile(crowded, 0.5), percentile(crowded, 0.99),
                lateText(crowdedLate).c_str());
    std::printf("  open connections: %d at the end, %d a minute later (the paired client's and the new one's "
                "stay while in use)\n",
                openBefore, bridge.openConnections());
    return 0;
}
