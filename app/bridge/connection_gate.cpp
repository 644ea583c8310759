/*
 * Holds each new socket until its HTTP request head is whole, then hands it on as a WebSocket or
 * ends it. inspect() parks the socket in _waiting with a timer, and arriving bytes lead to
 * _examine(), which peeks at them and acts on the verdict of judge(). Every verdict but incomplete
 * goes through _forget() before the socket is closed or passed on, so its later signals no longer
 * reach the gate.
 */
#include "bridge/connection_gate.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTimer>

namespace zendari {

namespace {

constexpr QByteArrayView kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr QByteArrayView kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct Head {
    QByteArray method;
    QByteArray version;
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case

    // The first header of that name wins, and a missing one gives an empty value, which fails the
    // origin, key and version checks. Names must be passed in lower case.
    QByteArray value(QByteArrayView name) const {
        for (const auto& [n, v] : headers)
            if (n == name)
                return v;
        return {};
    }
    // Whether a comma-separated header holds the token, compared without case.
    bool hasToken(QByteArrayView name, QByteArrayView token) const {
        // Repeated headers are all searched, and parts must match whole: "keep-alive, Upgrade"
        // holds "upgrade", "upgrades" doesn't.
        for (const auto& [n, v] : headers)
            if (n == name)
                for (const QByteArray& part : v.split(','))
                    if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                        return true;
        return false;
    }
};

Head parseHead(QByteArrayView text) {
    Head head;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            // Any other shape leaves method and version empty, so isWebSocketOpening() turns the
            // request down.
            if (parts.size() == 3) {
                head.method = parts[0];
                head.version = parts[2];
            }
            continue;
        }
        // Only the first colon splits, so an origin keeps the one in "://". Lines with no colon or
        // no name are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            head.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

bool isWebSocketOpening(const Head& head) {
    // The key is 16 random bytes in base64 (RFC 6455, 4.1).
    const auto key = QByteArray::fromBase64Encoding(head.value("sec-websocket-key"),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    return head.method == "GET" && head.version == "HTTP/1.1" && head.hasToken("upgrade", "websocket") &&
           head.hasToken("connection", "upgrade") && key && key.decoded.size() == 16 &&
           head.value("sec-websocket-version") == "13";
}

// The hash covers the key's base64 text as sent, not its 16 decoded bytes; the text added to it is
// fixed by RFC 6455.
QByteArray switchingProtocols(const QByteArray& key) {
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

void refuse(QTcpSocket* socket, QByteArrayView answer) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(answer.data(), answer.size());
    // Closes only after the pending answer has been written.
    socket->disconnectFromHost();
    // If the socket is already down, no further disconnected signal will come to delete it. A
    // second deleteLater() does no harm.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace

ConnectionGate::ConnectionGate(Limits limits, QObject* parent) : QObject(parent), _limits(limits) {}

ConnectionGate::~ConnectionGate() {
    // The sockets still being looked at are children; they go with the gate.
    for (QTcpSocket* socket : std::as_const(_waiting))
        disconnect(socket, nullptr, this, nullptr);
}

bool ConnectionGate::isExtensionOrigin(QByteArrayView origin) {
    constexpr QByteArrayView scheme = "chrome-extension://";
    // 19 + 32 = 51 bytes exactly, so a trailing slash or a port is refused.
    if (origin.size() != scheme.size() + 32 || !origin.startsWith(scheme))
        return false;
    for (const char c : origin.sliced(scheme.size()))
        if (c < 'a' || c > 'p')
            return false;
    return true;
}

bool ConnectionGate::dropOldest() {
    if (_waiting.isEmpty())
        return false;
    QTcpSocket* oldest = _waiting.takeFirst();
    // Must come before abort(), whose disconnected signal would otherwise run the gate's handler
    // on a socket about to be deleted.
    disconnect(oldest, nullptr, this, nullptr);
    oldest->abort();
    delete oldest; // at once, so that the count of open connections is exact
    return true;
}

void ConnectionGate::_forget(QTcpSocket* socket) {
    _waiting.removeOne(socket);
    // This cuts only the socket's own signals. The head timer is a separate sender and keeps
    // running, so a refused socket that is slow to close is still aborted when it fires.
    disconnect(socket, nullptr, this, nullptr);
}

void ConnectionGate::inspect(QTcpSocket* socket) {
    socket->setParent(this);
    _waiting.append(socket);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    // A client that never finishes its head is dropped, so it can't hold a socket open for free.
    connect(timer, &QTimer::timeout, this, [this, socket] {
        _forget(socket);
        socket->abort();
        socket->deleteLater();
    });
    // Never restarted by arriving bytes: the limit covers the whole head, however it trickles in.
    timer->start(_limits.headTimeout);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _examine(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        _forget(socket);
        socket->deleteLater();
    });
    // Bytes may already be waiting.
    if (socket->bytesAvailable() > 0)
        _examine(socket);
}

ConnectionGate::Verdict ConnectionGate::judge(QByteArrayView buffered, qsizetype maxHeadBytes) {
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // With a limit of 16384, that many bytes without a blank line still wait; 16385 are too many.
    // _examine() peeks one byte past the limit so that this can show.
    if (end < 0)
        return buffered.size() > maxHeadBytes ? Verdict::tooLarge : Verdict::incomplete;
    const Head head = parseHead(buffered.first(end));
    // Checked before the handshake, so a foreign origin gets 403 even when its request is
    // malformed too.
    if (!isExtensionOrigin(head.value("origin")))
        return Verdict::forbidden;
    if (!isWebSocketOpening(head))
        return Verdict::badRequest;
    return Verdict::accepted;
}

void ConnectionGate::_examine(QTcpSocket* socket) {
    // Peek until the head is whole; then take exactly the head, so that frames sent in the same packet
    // stay in the socket for the WebSocket connection.
    const QByteArray buffered = socket->peek(_limits.maxHeadBytes + 1);
    switch (judge(buffered, _limits.maxHeadBytes)) {
    case Verdict::incomplete:
        return; // wait for more
    case Verdict::tooLarge:
        _forget(socket);
        socket->abort();
        socket->deleteLater();
        return;
    case Verdict::forbidden:
        _forget(socket);
        refuse(socket, kForbidden);
        return;
    case Verdict::badRequest:
        _forget(socket);
        refuse(socket, kBadRequest);
        return;
    case Verdict::accepted:
        break;
    }
    _forget(socket);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    const Head head = parseHead(QByteArrayView(buffered).first(end));
    // _forget() left the timer connected; if it lived on, it would abort the accepted connection.
    qDeleteAll(socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly));
    // The 4 is the blank line's "\r\n\r\n": with end at 200, 204 bytes go and the next read starts
    // at the first frame.
    socket->skip(end + 4);
    socket->write(switchingProtocols(head.value("sec-websocket-key")));
    // Without this the socket would be deleted along with the gate.
    socket->setParent(nullptr);
    Q_EMIT accepted(socket, QString::fromLatin1(head.value("origin")));
}

} // namespace zendari
