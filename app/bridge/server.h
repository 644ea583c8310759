#pragma once
// The browser bridge: a WebSocket service on 127.0.0.1 for the companion extension. Only extension
// origins get in; every message is one JSON object and gets one JSON reply. Runs on the event loop.

#include "bridge/connection_gate.h"
#include "bridge/host.h"
#include "bridge/rate_limit.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <unordered_map>

class QTcpServer;
class QTimer;

namespace zendari {

class WebSocketConnection;

// The ports tried, in order; the settings screen names the first and the last.
inline constexpr std::array<quint16, 10> kBridgePorts{41984, 41985, 41986, 41987, 41988,
                                                      41989, 41990, 41991, 41992, 41993};

struct BridgeOptions {
    // Port 0 asks the system for any free port, for tests that don't care which.
    std::vector<quint16> ports{kBridgePorts.begin(), kBridgePorts.end()};
    ConnectionGate::Limits gate;
    // Open connections, WebSockets and heads still arriving together; more are closed as they come.
    int maxConnections = 64;
    // One message, all its fragments together; a real request is a few hundred bytes.
    qsizetype maxMessageBytes = 64 * 1024;
    // How long a connection the bridge closes (a protocol error, a message too big) drains what the
    // client still sends, so that the client reads the closing frame.
    std::chrono::milliseconds closeGrace{1000};
    // Replies a client leaves unread: over this much, its connection is not read until it catches up,
    // and it is closed when it stays over for `backlogTimeout`.
    qsizetype maxUnsentBytes = 1024 * 1024;
    std::chrono::microseconds backlogTimeout = std::chrono::seconds(30);
    // An unpaired connection that completes no request for this long is closed.
    std::chrono::microseconds idleTimeout = std::chrono::seconds(60);
    // A pairing nobody finishes ends after this long, and its dialog closes.
    std::chrono::microseconds pairingTimeout = std::chrono::minutes(5);
    // How often the time-outs above are looked at, while there is anything to look at.
    std::chrono::milliseconds sweepInterval{1000};
};

class BridgeServer : public QObject {
    Q_OBJECT

public:
    using Options = BridgeOptions;

    BridgeServer(BridgeHost& host, std::shared_ptr<const Clock> clock, Options options = {},
                 QObject* parent = nullptr);
    ~BridgeServer() override;

    // Binds the first free port of the list; none when all are taken. Called once.
    QCoro::Task<std::optional<quint16>> start();
    // Closes the listener and drops every connection.
    void stop();
    std::optional<quint16> port() const;

    QStringList pairedOrigins() const;
    QCoro::Task<> unpair(QString origin);
    void cancelPairing();

    // For the settings screen and the tests: the pairing in progress.
    std::optional<QString> pendingOrigin() const { return _pendingOrigin; }
    // For the tests and benchmarks: connections open, and origins the code rate limit still remembers.
    // (The pairing limit remembers at most six origins: it records only the starts it allowed.)
    int openConnections() const { return _openConnections; }
    qsizetype rememberedOrigins() const { return _limits.rememberedOrigins(); }
    // For the tests and benchmarks: the replies written but not yet taken by their clients, all together.
    qint64 unsentBytes() const;

private:
    friend class BridgeServerTestPeer;

    // What the server keeps about one open WebSocket connection.
    struct Session {
        // When it was opened or last had a request answered.
        Timestamp lastActive{};
        // Opening order, which tells apart connections idle since the same instant.
        quint64 serial = 0;
        // Since when its unsent replies have been over the bound, if they are.
        std::optional<Timestamp> backlogSince;
        // The last token a request on it passed the token check with, or the token a pairing on it got.
        // The connection counts as paired while that token is still stored for its origin.
        std::string token;
        // The pairing this connection started, while it is pending, counts as paired too.
        quint64 pairingStarted = 0;
    };

    // One request past the checks every request passes, for its type's handler.
    struct Request {
        const Json& message;
        const QString& origin;
        Vault& vault;  // the open vault, as it was when the request came
        Timestamp now; // the rate limit's instant, for the types it limits (their codes are for it too)
        // The connection's session, when the request came on one; valid only until the first co_await.
        Session* session;
    };
    using Handler = QCoro::Task<std::string> (BridgeServer::*)(Request request);
    struct RequestType {
        std::string_view type;
        bool needsToken;
        bool rateLimited;
        Handler handler;
    };
    // The request type of this "type" value, or none.
    static const RequestType* _requestType(const Json* type);

    // The handling of one decoded message: its result entries, without "id", as the JSON text of an
    // object's members ("ok":true). Throws BridgeError (the refusals) or anything else (read as a bad
    // request). Text rather than a DOM, because "accounts" runs often and a DOM costs most of its time.
    QCoro::Task<std::string> _handle(Json message, QString origin, Session* session);
    // The whole reply, as JSON text, to one message as it came off a connection (nothing for a binary
    // frame). Everything a message does, without the socket. The connections hand over the UTF-8 bytes
    // and their session (none without a socket).
    QCoro::Task<std::string> _reply(std::optional<QByteArray> utf8, QString origin, Session* session = nullptr);
    QCoro::Task<std::string> _reply(std::optional<QString> text, QString origin);

    // Looks at the time-outs: ends a pairing nobody finished, closes idle unpaired connections and those
    // whose client has left too many replies unread for too long.
    void _sweep();
    void _wakeSweeper();
    // Ends the pending pairing when its time is up, closing its dialog.
    void _expirePairing(Timestamp now);
    bool _sessionIsPaired(const WebSocketConnection* connection, const Session& session) const;
    // Closes the unpaired WebSocket connection that has been idle longest; false when every one is paired.
    bool _dropMostIdle();

    void _onTcpConnection();
    void _onConnection(WebSocketConnection* connection);
    QCoro::Task<> _onMessage(QPointer<WebSocketConnection> connection, std::optional<QByteArray> utf8);
    // The handlers, one per request type: the result's members, as _handle returns them.
    QCoro::Task<std::string> _ping(Request request);
    QCoro::Task<std::string> _pair(Request request);
    QCoro::Task<std::string> _accounts(Request request);
    QCoro::Task<std::string> _code(Request request);
    QCoro::Task<std::string> _codes(Request request);
    QCoro::Task<std::string> _open(Request request);
    QCoro::Task<std::string> _setDomain(Request request);
    QCoro::Task<std::string> _add(Request request);
    void _startPairing(const QString& origin, Timestamp now, Session* session);
    bool _isPaired(const QString& origin, const Json& token) const;
    // The stored pairings, or an empty list.
    const Json& _pairings() const;

    BridgeHost& _host;
    std::shared_ptr<const Clock> _clock;
    Options _options;
    QTcpServer* _server = nullptr;
    ConnectionGate* _gate = nullptr;
    QTimer* _sweeper = nullptr;
    int _openConnections = 0;
    std::unordered_map<const WebSocketConnection*, Session> _sessions;
    // Code requests per origin, shared by all its connections, and pairings started.
    BridgeRateLimits _limits;
    std::optional<QString> _pendingCode;
    std::optional<QString> _pendingOrigin;
    Timestamp _pendingShownAt{};
    // Counts the pairings started, so that a session knows whether the pending one is its own.
    quint64 _pairingSerial = 0;
    quint64 _sessionSerial = 0;
    int _wrongCodes = 0;
};

// The one running bridge of the application: the Gate fills and empties it, the settings screen reads it.
class BridgeSlot {
public:
    BridgeServer* server() const { return _server.get(); }
    // Starts a server for the host unless one runs already; keeps it only when it found a port.
    QCoro::Task<> startOnce(BridgeHost& host, std::shared_ptr<const Clock> clock, BridgeOptions options = {});
    // Stops the server without waiting and empties the slot.
    void empty();

private:
    std::unique_ptr<BridgeServer> _server;
    bool _starting = false;
};

// Compares two texts by their SHA-256 digests, doing the same work whatever they hold.
bool constantTimeEquals(const QString& a, const QString& b);

// Lower case, without one leading "www.". Nothing else: the extension sends bare host names.
QString _hostOf(const QString& text);

} // namespace zendari
