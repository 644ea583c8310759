#pragma once
// A WebSocket client written byte by byte, for what a well-behaved client never sends: unmasked frames,
// a frame in the same packet as the handshake, oversized or deeply nested messages. It reads the
// server's answer and frames back as they arrive.

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// An opening handshake for the origin, ending in its blank line.
inline QByteArray openingHandshake(const QByteArray& origin) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + origin +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// One final client frame: text unless told otherwise, masked unless told otherwise.
inline QByteArray clientFrame(QByteArrayView payload, quint8 opcode = 0x1, bool masked = true) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const char maskBit = masked ? char(0x80) : char(0);
    const auto size = quint64(payload.size());
    if (size < 126) {
        frame.append(char(maskBit | char(size)));
    } else if (size < 65536) {
        frame.append(char(maskBit | 126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xff));
    } else {
        frame.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xff));
    }
    const char key[4] = {0x37, char(0xfa), 0x21, 0x3d};
    if (masked)
        frame.append(key, 4);
    const qsizetype start = frame.size();
    frame.append(payload.data(), payload.size());
    if (masked)
        for (qsizetype i = start; i < frame.size(); ++i)
            frame[i] = char(frame[i] ^ key[(i - start) % 4]);
    return frame;
}

struct ServerFrame {
    quint8 opcode = 0;
    QByteArray payload;

    bool isClose() const { return opcode == 0x8; }
    // The close frame's status code, or -1.
    int closeCode() const {
        return isClose() && payload.size() >= 2 ? (uchar(payload[0]) << 8) | uchar(payload[1]) : -1;
    }
};

class RawWebSocket {
public:
    explicit RawWebSocket(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            qFatal("the raw client could not connect");
    }

    // Writes the bytes in one call, so that they leave in one packet where they fit.
    void write(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }

    // Waits until `count` frames have come after the server's handshake answer, or the connection ended,
    // or five seconds passed; returns every frame received so far.
    QList<ServerFrame> waitFrames(qsizetype count) {
        (void)QTest::qWaitFor(
            [&] {
                _buffer += socket.readAll();
                _parse();
                return frames.size() >= count || socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        _buffer += socket.readAll();
        _parse();
        return frames;
    }

    // Whether the server closed the connection (waits up to five seconds for it).
    bool waitClosed() {
        return QTest::qWaitFor(
            [&] {
                _buffer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
    }

    QByteArray statusLine() const { return _head.left(_head.indexOf("\r\n")); }

    QTcpSocket socket;
    QList<ServerFrame> frames;

private:
    void _parse() {
        if (_head.isEmpty()) {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            _head = _buffer.left(end + 4);
            _buffer.remove(0, end + 4);
        }
        while (_buffer.size() >= 2) {
            quint64 size = uchar(_buffer[1]) & 0x7f;
            qsizetype at = 2;
            if (size == 126) {
                if (_buffer.size() < 4)
                    return;
                size = (quint64(uchar(_buffer[2])) << 8) | uchar(_buffer[3]);
                at = 4;
            } else if (size == 127) {
                if (_buffer.size() < 10)
                    return;
                size = 0;
                for (int i = 0; i < 8; ++i)
                    size = (size << 8) | uchar(_buffer[2 + i]);
                at = 10;
            }
            if (quint64(_buffer.size() - at) < size)
                return;
            frames.append({quint8(uchar(_buffer[0]) & 0x0f), _buffer.mid(at, qsizetype(size))});
            _buffer.remove(0, at + qsizetype(size));
        }
    }

    QByteArray _buffer;
    QByteArray _head;
};
