#pragma once
// The server side of one WebSocket connection (RFC 6455), on a socket whose opening handshake the
// connection gate has already answered. Reads the client's frames into messages, answers pings and
// closing frames, and sends text messages. A client that breaks the protocol (an unmasked frame, a
// reserved bit or opcode, a broken fragment sequence) is closed with 1002, a message over the size cap
// with 1009 as soon as its frame header says so, text that isn't UTF-8 with 1007. While the client
// leaves more replies unread than a bound, its frames are left unread too, so a client that sends but
// never reads makes the program hold no more than that.
//
// The bridge reads frames itself rather than through QWebSocket: on a server QWebSocket takes no
// notice of the masking bit, and it reads the frames that came in the handshake's packet before its
// owner can connect to its signals, so those messages were lost.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QTcpSocket;

namespace zendari {

class WebSocketConnection : public QObject {
    Q_OBJECT

public:
    enum CloseCode : quint16 {
        normalClosure = 1000,
        protocolError = 1002,
        invalidPayload = 1007,
        policyViolation = 1008,
        messageTooBig = 1009,
    };

    // Takes the socket (its buffer may already hold frames) and starts reading at once, from the event
    // loop. `maxMessageBytes` caps a whole message, fragments together. After sending a closing frame,
    // the connection reads and drops what the client still sends for up to `closeGrace`, so that the
    // client can read the closing frame before the connection ends; a client that still reads nothing
    // then is dropped after as long again. No frame is read while more than `maxUnsentBytes` of what
    // the connection sent waits to be taken by the client.
    WebSocketConnection(QTcpSocket* socket, QString origin, qsizetype maxMessageBytes,
                        std::chrono::milliseconds closeGrace, qsizetype maxUnsentBytes,
                        QObject* parent = nullptr);

    const QString& origin() const { return _origin; }
    bool isOpen() const { return _state == State::open; }
    // What was sent and the client hasn't taken yet, as far as this program still holds it.
    qint64 unsentBytes() const;

    // One text frame holding the UTF-8 bytes. Ignored once the connection is closing.
    void sendText(QByteArrayView utf8);
    // Sends a closing frame with the code, then ends the connection.
    void close(CloseCode code, QByteArrayView reason = {});
    // Drops the connection without a closing frame.
    void abort();

Q_SIGNALS:
    // A whole text message, valid UTF-8.
    void textMessageReceived(const QByteArray& utf8);
    void binaryMessageReceived(const QByteArray& bytes);
    // The socket is gone; the object deletes itself later.
    void disconnected();
    // The unsent bytes went over the bound (reading stops) or back under it (reading goes on).
    void backlogChanged(bool over);

private:
    enum class State { open, closing };

    // A frame's head as it came: its flags, the payload's length and the bytes the head takes (mask key
    // included), or the closing code when the protocol refuses it.
    struct FrameHead {
        bool fin = false;
        quint8 opcode = 0;
        quint64 length = 0;
        qint64 headerSize = 0;
        std::optional<CloseCode> refusal;

        bool isControl() const { return opcode & 0x8; }
        FrameHead refuse(CloseCode code) {
            refusal = code;
            return *this;
        }
    };

    void _read();
    void _readFrames();
    // Whether reading waits for the client to take its replies; tells when that changes.
    bool _checkBacklog();
    // The next frame's head, read without taking it; none while not all of it has come.
    std::optional<FrameHead> _peekFrameHead(qint64 available) const;
    // Answers a ping or a closing frame; false when the connection is closing.
    bool _takeControlFrame(quint8 opcode, const QByteArray& payload);
    // Adds a fragment to the message and hands a whole one on; false when the connection is closing.
    bool _takeDataFrame(const FrameHead& head, QByteArray payload);
    void _sendFrame(quint8 opcode, QByteArrayView payload);
    // Once a closing connection is ending: drops it when nothing more was sent since the last look.
    void _dropIfStalled(qint64 unsentBefore);

    QTcpSocket* _socket;
    QString _origin;
    qsizetype _maxMessageBytes;
    std::chrono::milliseconds _closeGrace;
    qsizetype _maxUnsentBytes;
    bool _backlogged = false;
    State _state = State::open;
    // The message being put together from fragments, and whether it is text.
    QByteArray _message;
    bool _inMessage = false;
    bool _messageIsText = false;
    // The socket's buffer was seen full, so Qt may have stopped fetching from the system.
    bool _fetchStopped = false;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

} // namespace zendari
