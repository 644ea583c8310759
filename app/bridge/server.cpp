#include "bridge/server.h"

#include "bridge/websocket.h"
#include "core/account.h"
#include "core/crypto.h"
#include "core/format_error.h"
#include "core/json_writer.h"
#include "core/otpauth_uri.h"
#include "core/totp.h"
#include "core/vault.h"

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// A refusal with its code and its sentence for the user.
class BridgeError : public std::exception {
public:
    BridgeError(const char* error, QString message) : error(error), message(std::move(message)) {}
    const char* what() const noexcept override { return error; }

    const char* error;
    QString message;
};

// Anything the bridge didn't understand; answered with the generic bad request.
class NotUnderstood : public std::exception {
public:
    const char* what() const noexcept override { return "not understood"; }
};

const QString kNotUnderstood = u"Zendari Auth didn't understand that request."_s;

// A pairing dialog stays up long enough to be read before its own origin may replace it. With the pairing
// limits (three a minute per origin, six origins a minute) and three guesses per pairing, a code can be
// neither guessed nor its dialog kept away from the user.
constexpr std::chrono::microseconds kPairingReadTime = std::chrono::seconds(10);

[[noreturn]] void refuseLocked() {
    throw BridgeError("locked", u"Zendari Auth is locked. Unlock it, then try again."_s);
}

[[noreturn]] void refuseRateLimited() {
    throw BridgeError("rateLimited", u"Too many requests."_s);
}

const std::string& requireString(const Json& message, const char* key) {
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        throw NotUnderstood();
    return it->get_ref<const std::string&>();
}

AccountPtr findAccount(const Vault& vault, const Json& message) {
    const QString id = fromUtf8(requireString(message, "accountId"));
    for (const AccountPtr& a : vault.accounts)
        if (a->id == id)
            return a;
    throw BridgeError("notFound", u"That account isn't in Zendari Auth any more."_s);
}

Json codeEntry(const Account& account, Timestamp now) {
    const QString code = account.codeAt(now); // refuses a time step that can't make a code
    return Json{{"code", toUtf8(code)}, {"secondsLeft", secondsLeft(account.period, now)}};
}

QString randomHex(qsizetype bytes) {
    return QString::fromLatin1(crypto::randomBytes(bytes).toHex());
}

// Six decimal digits, each uniform: bytes of 250 and above are drawn again so that no digit is favoured.
QString randomSixDigits() {
    QString code;
    while (code.size() < 6) {
        for (const char b : crypto::randomBytes(8)) {
            const auto v = std::uint8_t(b);
            if (v < 250 && code.size() < 6)
                code += QChar(u'0' + v % 10);
        }
    }
    return code;
}

// The members of an object, without its braces: {"ok":true} gives "ok":true.
std::string members(const Json& object) {
    std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.substr(1, text.size() - 2);
}

std::string errorMembers(const char* error, const QString& message) {
    return members(Json{{"error", error}, {"message", toUtf8(message)}});
}

void appendAccountSummary(std::string& out, const Account& a) {
    out += R"({"id":)";
    appendJsonString(out, a.id);
    out += a.type == OtpType::hotp ? R"(,"type":"hotp","issuer":)" : R"(,"type":"totp","issuer":)";
    appendJsonString(out, a.issuer);
    out += R"(,"label":)";
    appendJsonString(out, a.label);
    out += R"(,"domains":[)";
    for (qsizetype i = 0; i < a.domains.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonString(out, a.domains[i]);
    }
    out += "]}";
}

} // namespace

bool constantTimeEquals(const QString& a, const QString& b) {
    const QByteArray da = crypto::sha256(a.toUtf8());
    const QByteArray db = crypto::sha256(b.toUtf8());
    std::uint8_t merged = 0;
    for (int i = 0; i < 32; ++i)
        merged |= std::uint8_t(da[i] ^ db[i]);
    return merged == 0;
}

QString _hostOf(const QString& text) {
    QString host = text.toLower();
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host;
}

BridgeServer::BridgeServer(BridgeHost& host, std::shared_ptr<const Clock> clock, Options options,
                           QObject* parent)
    : QObject(parent), _host(host), _clock(std::move(clock)), _options(std::move(options)),
      _sweeper(new QTimer(this)) {
    _sweeper->setInterval(_options.sweepInterval);
    connect(_sweeper, &QTimer::timeout, this, &BridgeServer::_sweep);
}

BridgeServer::~BridgeServer() {
    stop();
}

QCoro::Task<std::optional<quint16>> BridgeServer::start() {
    for (const quint16 candidate : _options.ports) {
        auto* server = new QTcpServer(this);
        if (server->listen(QHostAddress::LocalHost, candidate)) {
            _server = server;
            break;
        }
        const auto error = server->serverError();
        delete server;
        // A port in use or refused: try the next. Anything else is not ours to hide.
        if (error != QAbstractSocket::AddressInUseError && error != QAbstractSocket::SocketAccessError)
            throw std::runtime_error("the bridge could not listen on the loopback interface");
    }
    if (!_server)
        co_return std::nullopt;

    _gate = new ConnectionGate(_options.gate, this);
    connect(_server, &QTcpServer::newConnection, this, &BridgeServer::_onTcpConnection);
    connect(_gate, &ConnectionGate::accepted, this, [this](QTcpSocket* socket, const QString& origin) {
        _onConnection(new WebSocketConnection(socket, origin, _options.maxMessageBytes, _options.closeGrace,
                                              _options.maxUnsentBytes, this));
    });
    co_return _server->serverPort();
}

void BridgeServer::stop() {
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
    // Dropping the gate drops the heads it is waiting for.
    delete _gate;
    _gate = nullptr;
    const QList<WebSocketConnection*> connections =
        findChildren<WebSocketConnection*>(Qt::FindDirectChildrenOnly);
    for (WebSocketConnection* connection : connections)
        connection->abort();
    qDeleteAll(connections);
    _sweeper->stop();
}

qint64 BridgeServer::unsentBytes() const {
    qint64 total = 0;
    for (const auto& [connection, session] : _sessions)
        total += connection->unsentBytes();
    return total;
}

std::optional<quint16> BridgeServer::port() const {
    return _server ? std::optional(_server->serverPort()) : std::nullopt;
}

void BridgeServer::_onTcpConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        // At the cap, a client still sending its head makes room (it has had the longest), else the
        // unpaired WebSocket idle longest; only when every open connection is paired is the new one closed
        // at once. So other local clients can't keep a paired extension out.
        if (_openConnections >= _options.maxConnections && !_gate->dropOldest() && !_dropMostIdle()) {
            socket->abort();
            delete socket;
            continue;
        }
        ++_openConnections;
        connect(socket, &QObject::destroyed, this, [this] { --_openConnections; });
        _gate->inspect(socket);
    }
}

void BridgeServer::_onConnection(WebSocketConnection* connection) {
    Session& session = _sessions[connection];
    session.lastActive = _clock->now();
    session.serial = ++_sessionSerial;
    connect(connection, &QObject::destroyed, this, [this, connection] { _sessions.erase(connection); });
    connect(connection, &WebSocketConnection::backlogChanged, this, [this, connection](bool over) {
        const auto it = _sessions.find(connection);
        if (it == _sessions.end())
            return;
        if (!over)
            it->second.backlogSince.reset();
        else if (!it->second.backlogSince)
            it->second.backlogSince = _clock->now();
    });
    _wakeSweeper();
    const QPointer<WebSocketConnection> guarded(connection);
    connect(connection, &WebSocketConnection::textMessageReceived, this,
            [this, guarded](const QByteArray& utf8) { _onMessage(guarded, utf8); });
    connect(connection, &WebSocketConnection::binaryMessageReceived, this,
            [this, guarded](const QByteArray&) { _onMessage(guarded, std::nullopt); });
}

QCoro::Task<> BridgeServer::_onMessage(QPointer<WebSocketConnection> connection,
                                       std::optional<QByteArray> utf8) {
    const QPointer<BridgeServer> self(this);
    const QString origin = connection->origin();
    const auto session = _sessions.find(connection.get());
    const std::string reply =
        co_await _reply(std::move(utf8), origin, session == _sessions.end() ? nullptr : &session->second);
    if (!self || !connection)
        co_return; // the server stopped or the connection closed while the request waited
    connection->sendText(reply);
    if (const auto it = _sessions.find(connection.get()); it != _sessions.end())
        it->second.lastActive = _clock->now();
}

QCoro::Task<std::string> BridgeServer::_reply(std::optional<QString> text, QString origin) {
    std::optional<QByteArray> utf8;
    if (text)
        utf8 = text->toUtf8();
    co_return co_await _reply(std::move(utf8), std::move(origin));
}

QCoro::Task<std::string> BridgeServer::_reply(std::optional<QByteArray> utf8, QString origin,
                                              Session* session) {
    std::string id = "null"; // the reply's "id", as JSON text
    std::string result;
    try {
        if (!utf8)
            throw NotUnderstood(); // binary frames carry no request
        // Deep nesting is refused while parsing: the library copies, prints and frees nested values
        // recursively, so a deep enough message would exhaust the stack.
        Json message = parseJsonBounded(std::string_view(utf8->constData(), std::size_t(utf8->size())));
        if (!message.is_object())
            throw NotUnderstood();
        // Any value comes back as it was sent; the bound above keeps printing it shallow.
        if (const auto it = message.find("id"); it != message.end())
            id = it->dump(-1, ' ', false, Json::error_handler_t::replace);
        result = co_await _handle(std::move(message), origin, session);
    } catch (const BridgeError& e) {
        result = errorMembers(e.error, e.message);
    } catch (...) {
        result = errorMembers("badRequest", kNotUnderstood);
    }
    std::string reply = R"({"id":)" + id;
    if (!result.empty())
        reply += ',';
    reply += result;
    reply += '}';
    co_return reply;
}

const BridgeServer::RequestType* BridgeServer::_requestType(const Json* type) {
    // clang-format off
    static constexpr RequestType kTypes[] = {
        // type         token  rate limit  handler
        {"ping",        false, false,      &BridgeServer::_ping},
        {"pair",        false, false,      &BridgeServer::_pair},
        {"accounts",    true,  false,      &BridgeServer::_accounts},
        {"code",        true,  true,       &BridgeServer::_code},
        {"codes",       true,  true,       &BridgeServer::_codes},
        {"open",        true,  false,      &BridgeServer::_open},
        {"setDomain",   true,  false,      &BridgeServer::_setDomain},
        {"add",         true,  false,      &BridgeServer::_add},
    };
    // clang-format on
    if (!type || !type->is_string())
        return nullptr;
    const std::string& name = type->get_ref<const std::string&>();
    for (const RequestType& t : kTypes)
        if (t.type == name)
            return &t;
    return nullptr;
}

QCoro::Task<std::string> BridgeServer::_handle(Json message, QString origin, Session* session) {
    const auto typeIt = message.find("type");
    const Json* type = typeIt == message.end() ? nullptr : &*typeIt;
    const RequestType* handled = _requestType(type);

    // The checks every request passes, in this order. Locked comes first, "ping" included, so that a ping
    // tells the extension whether the app is unlocked.
    Vault* vault = _host.vault();
    if (_host.locked() || !vault)
        refuseLocked();
    // An unknown type needs a token too: only a paired browser learns that the type is unknown.
    if (!handled || handled->needsToken) {
        const auto token = message.find("token");
        if (token == message.end() || !_isPaired(origin, *token))
            throw BridgeError("notPaired", u"This browser isn't paired with Zendari Auth."_s);
        if (session)
            session->token = token->get_ref<const std::string&>();
    }
    if (!handled) {
        const QString typeText =
            !type ? u"null"_s
            : type->is_string()
                ? fromUtf8(type->get_ref<const std::string&>())
                : QString::fromStdString(type->dump(-1, ' ', false, Json::error_handler_t::replace));
        throw BridgeError("badRequest", u"Unknown request \"%1\"."_s.arg(typeText));
    }
    Timestamp now{};
    if (handled->rateLimited) {
        // Counted before the request's fields are read: a malformed code request is a code request too.
        now = _clock->now();
        if (!_limits.admitCodeRequest(origin, now))
            refuseRateLimited();
    }
    co_return co_await (this->*handled->handler)(Request{message, origin, *vault, now, session});
}

QCoro::Task<std::string> BridgeServer::_ping(Request) {
    co_return R"("ok":true)";
}

QCoro::Task<std::string> BridgeServer::_accounts(Request request) {
    const Vault& vault = request.vault;
    // No setup key in here, nor in any other reply.
    std::string out = R"("accounts":[)";
    out.reserve(std::size_t(vault.accounts.size()) * 128 + 16);
    for (qsizetype i = 0; i < vault.accounts.size(); ++i) {
        if (i > 0)
            out += ',';
        appendAccountSummary(out, *vault.accounts[i]);
    }
    out += ']';
    co_return out;
}

QCoro::Task<std::string> BridgeServer::_code(Request request) {
    const QPointer<BridgeServer> self(this);
    const AccountPtr account = findAccount(request.vault, request.message);
    if (account->type == OtpType::totp)
        co_return members(codeEntry(*account, request.now));
    // A counter-based code is used up as it is handed out.
    const QString code = account->codeAt(request.now);
    account->advanceCounter();
    co_await request.vault.save();
    if (self)
        _host.vaultChanged();
    co_return members(Json{{"code", toUtf8(code)}, {"secondsLeft", nullptr}});
}

QCoro::Task<std::string> BridgeServer::_codes(Request request) {
    const auto ids = request.message.find("accountIds");
    if (ids == request.message.end() || !ids->is_array())
        throw NotUnderstood();
    QSet<QString> wanted;
    for (const Json& id : *ids) {
        if (!id.is_string())
            throw NotUnderstood();
        wanted.insert(fromUtf8(id.get_ref<const std::string&>()));
    }
    Json codes = Json::object();
    for (const AccountPtr& a : request.vault.accounts) {
        if (a->type != OtpType::totp || !wanted.contains(a->id))
            continue;
        // An account whose stored key or time step can't make a code is left out, as ids that match
        // nothing are: the client already copes with a missing entry, and the rest are served.
        try {
            codes[toUtf8(a->id)] = codeEntry(*a, request.now);
        } catch (const std::exception&) {
        }
    }
    co_return members(Json{{"codes", std::move(codes)}});
}

QCoro::Task<std::string> BridgeServer::_open(Request request) {
    const auto screen = request.message.find("screen");
    if (screen == request.message.end() || (*screen != "add" && *screen != "settings"))
        throw BridgeError("badRequest", u"Unknown screen."_s);
    _host.openScreen(fromUtf8(screen->get_ref<const std::string&>()));
    co_return R"("ok":true)";
}

QCoro::Task<std::string> BridgeServer::_setDomain(Request request) {
    const QPointer<BridgeServer> self(this);
    const AccountPtr account = findAccount(request.vault, request.message);
    const QString host = _hostOf(fromUtf8(requireString(request.message, "domain")));
    if (host.isEmpty())
        throw BridgeError("badRequest", u"No website given."_s);
    if (!account->domains.contains(host)) {
        account->domains.append(host);
        co_await request.vault.save();
        if (self)
            _host.vaultChanged();
    }
    co_return R"("ok":true)";
}

QCoro::Task<std::string> BridgeServer::_add(Request request) {
    const QPointer<BridgeServer> self(this);
    std::shared_ptr<Account> account;
    try {
        account = std::make_shared<Account>(parseOtpauthUri(fromUtf8(requireString(request.message, "uri"))));
    } catch (const FormatError& e) {
        throw BridgeError("badRequest", e.message());
    }
    for (const AccountPtr& a : request.vault.accounts)
        if (a->secret == account->secret)
            co_return R"("accepted":false,"reason":"duplicate")";
    QString domain;
    if (const auto d = request.message.find("domain"); d != request.message.end() && !d->is_null()) {
        if (!d->is_string())
            throw NotUnderstood();
        domain = _hostOf(fromUtf8(d->get_ref<const std::string&>()));
    }
    if (!domain.isEmpty())
        account->domains.append(domain);

    const bool confirmed = co_await _host.confirmAdd(account);
    if (!confirmed || !self)
        co_return R"("accepted":false,"reason":"declined")";
    // The vault may have been replaced while the user looked at the dialog; add to the one open now.
    Vault* current = _host.vault();
    if (!current)
        refuseLocked();
    current->accounts.append(account);
    co_await current->save();
    if (self)
        _host.vaultChanged();
    co_return members(Json{{"accepted", true}, {"accountId", toUtf8(account->id)}});
}

QCoro::Task<std::string> BridgeServer::_pair(Request request) {
    const Json& message = request.message;
    const QString& origin = request.origin;
    const auto codeIt = message.find("code");
    const Timestamp now = _clock->now();
    _expirePairing(now);
    if (codeIt == message.end() || codeIt->is_null()) {
        if (_pendingCode) {
            // Another extension's dialog is up: only the user (Cancel), that extension or the pairing's
            // time running out ends it.
            if (_pendingOrigin != origin)
                refuseRateLimited();
            // Asked again before the code could be read: the dialog and its code stay as they are.
            if (now >= _pendingShownAt && now - _pendingShownAt < kPairingReadTime)
                co_return R"("pending":true)";
        }
        _startPairing(origin, now, request.session);
        co_return R"("pending":true)";
    }

    if (!_pendingCode || _pendingOrigin != origin)
        throw BridgeError("pairing", u"Pairing timed out or was closed. Start pairing again."_s);
    // A number is compared in its decimal form, so a code with a leading zero must come as text.
    const QString given = codeIt->is_string() ? fromUtf8(codeIt->get_ref<const std::string&>())
                                              : QString::fromStdString(codeIt->dump());
    if (!constantTimeEquals(*_pendingCode, given)) {
        if (++_wrongCodes < 3)
            throw BridgeError("wrongCode",
                              u"That code doesn't match. Check the code shown in Zendari Auth."_s);
        cancelPairing();
        _host.hidePairingCode();
        throw BridgeError("pairing", u"Three wrong codes. Start pairing again."_s);
    }

    cancelPairing();
    _host.hidePairingCode();
    const QString token = randomHex(32);
    if (request.session)
        request.session->token = toUtf8(token);
    Vault* vault = _host.vault();
    Json pairings = Json::array();
    const std::string originText = toUtf8(origin);
    for (const Json& entry : _pairings()) {
        // Entries this program didn't write (not objects) stay, as unpairing keeps them.
        const auto o = entry.is_object() ? entry.find("origin") : entry.end();
        if (!entry.is_object() || o == entry.end() || *o != originText)
            pairings.push_back(entry);
    }
    pairings.push_back(Json{{"origin", toUtf8(origin)},
                            {"token", toUtf8(token)},
                            {"pairedAt", toUtf8(formatIso8601Utc(_clock->now()))}});
    vault->settings["bridgePairings"] = std::move(pairings);
    co_await vault->save();
    co_return members(Json{{"token", toUtf8(token)}});
}

void BridgeServer::_startPairing(const QString& origin, Timestamp now, Session* session) {
    if (!_limits.admitPairing(origin, now))
        refuseRateLimited(); // a pending pairing stays as it was

    _pendingCode = randomSixDigits();
    _pendingOrigin = origin;
    _pendingShownAt = now;
    _wrongCodes = 0;
    if (session)
        session->pairingStarted = ++_pairingSerial;
    _wakeSweeper();
    _host.showPairingCode(*_pendingCode);
}

void BridgeServer::_expirePairing(Timestamp now) {
    // A clock set back leaves the pairing its full time from now on.
    if (_pendingCode && now < _pendingShownAt)
        _pendingShownAt = now;
    if (_pendingCode && now - _pendingShownAt >= _options.pairingTimeout) {
        cancelPairing();
        _host.hidePairingCode();
    }
}

void BridgeServer::_wakeSweeper() {
    if (_server && !_sweeper->isActive())
        _sweeper->start();
}

bool BridgeServer::_sessionIsPaired(const WebSocketConnection* connection, const Session& session) const {
    if (_pendingCode && session.pairingStarted == _pairingSerial && _pendingOrigin == connection->origin())
        return true;
    return !session.token.empty() && _isPaired(connection->origin(), Json(session.token));
}

void BridgeServer::_sweep() {
    const QPointer<BridgeServer> self(this);
    const Timestamp now = _clock->now();
    _expirePairing(now);
    if (!self)
        return; // closing the dialog ended the program
    QList<QPointer<WebSocketConnection>> idle, backlogged;
    for (auto& [connection, session] : _sessions) {
        auto* c = const_cast<WebSocketConnection*>(connection);
        if (!c->isOpen())
            continue;
        if (c->unsentBytes() > _options.maxUnsentBytes) {
            if (!session.backlogSince)
                session.backlogSince = now;
        } else {
            session.backlogSince.reset();
        }
        if (session.backlogSince && now - *session.backlogSince >= _options.backlogTimeout)
            backlogged.append(c);
        else if (now - session.lastActive >= _options.idleTimeout && !_sessionIsPaired(c, session))
            idle.append(c);
    }
    for (const QPointer<WebSocketConnection>& c : std::as_const(backlogged))
        if (c)
            c->close(WebSocketConnection::policyViolation, "Replies left unread");
    for (const QPointer<WebSocketConnection>& c : std::as_const(idle))
        if (c)
            c->close(WebSocketConnection::normalClosure, "Idle");
    if (_sessions.empty() && !_pendingCode)
        _sweeper->stop(); // woken again by the next connection or pairing
}

bool BridgeServer::_dropMostIdle() {
    WebSocketConnection* victim = nullptr;
    std::pair<Timestamp, quint64> oldest{};
    for (const auto& [connection, session] : _sessions) {
        if (_sessionIsPaired(connection, session))
            continue;
        const std::pair<Timestamp, quint64> age{session.lastActive, session.serial};
        if (!victim || age < oldest) {
            victim = const_cast<WebSocketConnection*>(connection);
            oldest = age;
        }
    }
    if (!victim)
        return false;
    victim->abort();
    delete victim; // at once, so that the count of open connections is exact
    return true;
}

const Json& BridgeServer::_pairings() const {
    static const Json none = Json::array();
    const Vault* vault = _host.vault();
    if (!vault)
        return none;
    const auto it = vault->settings.find("bridgePairings");
    return it != vault->settings.end() && it->is_array() ? *it : none;
}

bool BridgeServer::_isPaired(const QString& origin, const Json& token) const {
    if (!token.is_string())
        return false;
    const QString given = fromUtf8(token.get_ref<const std::string&>());
    const std::string originText = toUtf8(origin);
    for (const Json& entry : _pairings()) {
        if (!entry.is_object())
            continue;
        const auto o = entry.find("origin");
        const auto t = entry.find("token");
        if (o != entry.end() && *o == originText && t != entry.end() && t->is_string() &&
            constantTimeEquals(fromUtf8(t->get_ref<const std::string&>()), given))
            return true;
    }
    return false;
}

QStringList BridgeServer::pairedOrigins() const {
    QStringList origins;
    for (const Json& entry : _pairings())
        if (entry.is_object())
            if (const auto o = entry.find("origin"); o != entry.end() && o->is_string())
                origins.append(fromUtf8(o->get_ref<const std::string&>()));
    return origins;
}

QCoro::Task<> BridgeServer::unpair(QString origin) {
    Vault* vault = _host.vault();
    if (!vault)
        co_return;
    Json kept = Json::array();
    for (const Json& entry : _pairings())
        if (!entry.is_object() || entry.value("origin", Json()) != toUtf8(origin))
            kept.push_back(entry);
    vault->settings["bridgePairings"] = std::move(kept);
    co_await vault->save();
}

void BridgeServer::cancelPairing() {
    _pendingCode.reset();
    _pendingOrigin.reset();
    _pendingShownAt = {};
    _wrongCodes = 0;
}

QCoro::Task<> BridgeSlot::startOnce(BridgeHost& host, std::shared_ptr<const Clock> clock,
                                    BridgeOptions options) {
    if (_server || _starting)
        co_return;
    _starting = true;
    auto server = std::make_unique<BridgeServer>(host, std::move(clock), std::move(options));
    std::optional<quint16> port;
    try {
        port = co_await server->start();
    } catch (...) {
        _starting = false;
        throw;
    }
    _starting = false;
    if (port)
        _server = std::move(server);
}

void BridgeSlot::empty() {
    _server.reset();
}

} // namespace zendari
