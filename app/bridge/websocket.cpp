#include "bridge/websocket.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace zendari {

namespace {

constexpr quint8 kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

WebSocketConnection::WebSocketConnection(QTcpSocket* socket, QString origin, qsizetype maxMessageBytes,
                                         std::chrono::milliseconds closeGrace, qsizetype maxUnsentBytes,
                                         QObject* parent)
    : QObject(parent), _socket(socket), _origin(std::move(origin)), _maxMessageBytes(maxMessageBytes),
      _closeGrace(closeGrace), _maxUnsentBytes(maxUnsentBytes) {
    _socket->setParent(this);
    // The largest frame we accept fits in the buffer; beyond it the client waits on TCP, so a client
    // that floods us costs no more memory than that.
    _socket->setReadBufferSize(maxMessageBytes + 64);
    // The system's own send buffer would hold several megabytes of replies beyond the bound before the
    // bound is even reached, each made at some cost; a replies' worth of it is plenty on loopback.
    _socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 256 * 1024);
    connect(_socket, &QTcpSocket::readyRead, this, &WebSocketConnection::_read);
    // The client took some of its replies: read on when it has caught up.
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_backlogged && !_checkBacklog() && _state == State::open)
            _read();
    });
    connect(_socket, &QTcpSocket::disconnected, this, [this] {
        _state = State::closing;
        Q_EMIT disconnected();
        deleteLater();
    });
    // Frames that came in the handshake's packet are already buffered and won't raise readyRead again.
    if (_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &WebSocketConnection::_read);
}

void WebSocketConnection::sendText(QByteArrayView utf8) {
    if (_state == State::open)
        _sendFrame(kText, utf8);
}

void WebSocketConnection::close(CloseCode code, QByteArrayView reason) {
    if (_state != State::open)
        return;
    QByteArray payload;
    payload.append(char(quint16(code) >> 8));
    payload.append(char(quint16(code) & 0xff));
    payload.append(reason.first(std::min<qsizetype>(reason.size(), 123)));
    _sendFrame(kClose, payload);
    _state = State::closing;
    // Ending the connection with unread bytes in it would reset it, and the client could lose the
    // closing frame: drop what still comes for a while (the client normally ends it first).
    _socket->readAll();
    QTimer::singleShot(_closeGrace, this, [this] {
        _socket->disconnectFromHost();
        _dropIfStalled(-1);
    });
}

void WebSocketConnection::_dropIfStalled(qint64 unsentBefore) {
    // Ending waits for what is still unsent: as long as the client takes it, but a client that takes
    // nothing for as long as the grace doesn't get to hold the connection open.
    if (_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    const qint64 unsent = _socket->bytesToWrite();
    if (unsent == unsentBefore)
        return _socket->abort();
    QTimer::singleShot(_closeGrace, this, [this, unsent] { _dropIfStalled(unsent); });
}

qint64 WebSocketConnection::unsentBytes() const {
    return _socket->bytesToWrite();
}

bool WebSocketConnection::_checkBacklog() {
    const bool over = _socket->bytesToWrite() > _maxUnsentBytes;
    if (over != _backlogged) {
        _backlogged = over;
        Q_EMIT backlogChanged(over);
    }
    return over;
}

void WebSocketConnection::abort() {
    _state = State::closing;
    _socket->abort();
}

void WebSocketConnection::_sendFrame(quint8 opcode, QByteArrayView payload) {
    QByteArray frame;
    const auto size = quint64(payload.size());
    frame.reserve(qsizetype(size) + 10);
    frame.append(char(0x80 | opcode));
    if (size < 126) {
        frame.append(char(size));
    } else if (size <= 0xFFFF) {
        frame.append(char(126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xff));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xff));
    }
    frame.append(payload);
    _socket->write(frame);
}

void WebSocketConnection::_read() {
    // Qt stops fetching from the system once its buffer is full, and starts again only on a read that
    // goes past what is buffered, which reading whole frames never does: the rest of a frame cut at the
    // buffer's end would never come. Setting the buffer's size again starts it.
    if (_socket->bytesAvailable() >= _socket->readBufferSize())
        _fetchStopped = true;
    const QPointer<WebSocketConnection> self(this);
    _readFrames();
    // While the client leaves its replies unread, what it sends waits in the system's buffers.
    if (self && _fetchStopped && _state == State::open && !_backlogged) {
        _fetchStopped = false;
        _socket->setReadBufferSize(0);
        _socket->setReadBufferSize(_maxMessageBytes + 64);
    }
}

std::optional<WebSocketConnection::FrameHead> WebSocketConnection::_peekFrameHead(qint64 available) const {
    if (available < 2)
        return std::nullopt;
    uchar head[14];
    const qint64 peeked = _socket->peek(reinterpret_cast<char*>(head), std::min<qint64>(available, 14));
    FrameHead h;
    h.fin = head[0] & 0x80;
    h.opcode = head[0] & 0x0F;
    const bool masked = head[1] & 0x80;
    const quint8 shortLength = head[1] & 0x7F;
    // Clients must mask every frame (RFC 6455, 5.1); no extension is agreed, so no reserved bit.
    if ((head[0] & 0x70) != 0 || !masked)
        return h.refuse(protocolError);
    const qint64 lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    if (peeked < 2 + lengthBytes)
        return std::nullopt;
    h.length = shortLength;
    if (lengthBytes > 0) {
        h.length = 0;
        for (qint64 i = 0; i < lengthBytes; ++i)
            h.length = (h.length << 8) | head[2 + i];
        if (h.length >> 63)
            return h.refuse(protocolError);
    }
    h.headerSize = 2 + lengthBytes + 4;

    if (h.isControl()) {
        if ((h.opcode != kClose && h.opcode != kPing && h.opcode != kPong) || !h.fin || h.length > 125)
            return h.refuse(protocolError);
    } else {
        if (h.opcode != kContinuation && h.opcode != kText && h.opcode != kBinary)
            return h.refuse(protocolError);
        // A continuation with nothing to continue, or a new message inside one.
        if ((h.opcode == kContinuation) != _inMessage)
            return h.refuse(protocolError);
        // Refused on the header, before a byte of the payload is kept.
        if (h.length > quint64(_maxMessageBytes - (h.opcode == kContinuation ? _message.size() : 0)))
            return h.refuse(messageTooBig);
    }
    return h;
}

void WebSocketConnection::_readFrames() {
    if (_state == State::closing) {
        _socket->readAll();
        return;
    }
    const QPointer<WebSocketConnection> self(this);
    while (_state == State::open) {
        if (_checkBacklog() || !self)
            return;
        const qint64 available = _socket->bytesAvailable();
        const std::optional<FrameHead> head = _peekFrameHead(available);
        if (!head)
            return; // the rest of the head is on its way
        if (head->refusal)
            return close(*head->refusal);
        if (available < head->headerSize + qint64(head->length))
            return; // the rest of the frame is on its way
        _socket->skip(head->headerSize - 4);
        char key[4];
        _socket->read(key, 4);
        QByteArray payload = _socket->read(qint64(head->length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ key[i % 4]);

        if (head->isControl()) {
            if (!_takeControlFrame(head->opcode, payload))
                return;
            continue;
        }
        if (!_takeDataFrame(*head, std::move(payload)) || !self)
            return;
    }
}

bool WebSocketConnection::_takeControlFrame(quint8 opcode, const QByteArray& payload) {
    if (opcode == kPing) {
        _sendFrame(kPong, payload);
    } else if (opcode == kClose) {
        if (payload.size() == 1) {
            close(protocolError);
            return false;
        }
        // Echo the client's code, then end the connection.
        _sendFrame(kClose, payload.first(std::min<qsizetype>(payload.size(), 2)));
        _state = State::closing;
        _socket->disconnectFromHost();
        return false;
    }
    return true; // a pong needs nothing
}

bool WebSocketConnection::_takeDataFrame(const FrameHead& head, QByteArray payload) {
    if (head.opcode != kContinuation) {
        _inMessage = true;
        _messageIsText = head.opcode == kText;
        _message = std::move(payload);
    } else {
        _message += payload;
    }
    if (!head.fin)
        return true;
    _inMessage = false;
    const QByteArray message = std::exchange(_message, {});
    if (_messageIsText) {
        if (!isValidUtf8(message)) {
            close(invalidPayload);
            return false;
        }
        Q_EMIT textMessageReceived(message);
    } else {
        Q_EMIT binaryMessageReceived(message);
    }
    return true;
}

} // namespace zendari
