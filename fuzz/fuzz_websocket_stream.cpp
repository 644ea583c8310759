// One bridge connection fed a byte stream as a client sends it: the opening handshake, then frames of
// every kind (fragments, control frames between fragments, masked or not, lengths at every boundary),
// cut into pieces at arbitrary points. The connection gate reads the head, the frame reader the rest; text
// messages are echoed, so the writer runs too.
//
// The input is a list of pieces, each a length byte and that many bytes. A first byte with bit 0 set puts
// a valid handshake before them, so most inputs go straight to the frames.
//
// The same stream is played twice, cut as the input says and in one piece: what the reader hands on and
// what the server writes back must not depend on the cuts. And whatever comes: every message handed on is
// within the size cap (text ones valid UTF-8), and the server writes an HTTP answer, then, after a 101,
// only whole unmasked frames of its own kinds, with at most one closing frame and nothing after it.

#include "bridge/connection_gate.h"
#include "bridge/websocket.h"
#include "fuzz_support.h"

#include <QTcpSocket>
#include <QPointer>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zendari;

namespace {

constexpr qsizetype kMaxMessage = 1024; // small, so that inputs reach the cap and beyond
constexpr qsizetype kMaxUnsent = 1024 * 1024;
constexpr std::chrono::milliseconds kLongTime{60000};

const QByteArray kHandshake = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Origin: chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// What one play of a stream gave: the messages handed on ('t' or 'b' and the bytes) and the server's output.
struct Outcome {
    QList<QByteArray> messages;
    QByteArray output;
    bool operator==(const Outcome&) const = default;
};

void drain(int fd, QByteArray& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        into.append(buffer, n);
    }
}

// Runs the event loop until the server has taken every byte sent and written all it will.
void settle(int client, int server, QByteArray& output) {
    for (int round = 0; round < 64; ++round) {
        QCoreApplication::processEvents();
        drain(client, output);
        int pending = 0;
        if (::ioctl(server, FIONREAD, &pending) == 0 && pending == 0 && round >= 2)
            break;
    }
}

Outcome play(const QList<QByteArray>& pieces) {
    Outcome outcome;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        fuzz::broken("a socket pair can be made");
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    {
        ConnectionGate gate({});
        // It deletes itself when its socket ends.
        QPointer<WebSocketConnection> connection;
        QObject::connect(&gate, &ConnectionGate::accepted, [&](QTcpSocket* socket, const QString& origin) {
            connection = new WebSocketConnection(socket, origin, kMaxMessage, kLongTime, kMaxUnsent);
            QObject::connect(connection.get(), &WebSocketConnection::textMessageReceived,
                             [&](const QByteArray& utf8) {
                                 if (utf8.size() > kMaxMessage || !isValidUtf8(utf8))
                                     fuzz::broken("a text message is within the cap and UTF-8");
                                 outcome.messages.append('t' + utf8);
                                 connection->sendText(utf8);
                             });
            QObject::connect(connection.get(), &WebSocketConnection::binaryMessageReceived,
                             [&](const QByteArray& bytes) {
                                 if (bytes.size() > kMaxMessage)
                                     fuzz::broken("a binary message is within the cap");
                                 outcome.messages.append('b' + bytes);
                             });
        });
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(fds[0]))
            fuzz::broken("a socket takes the pair's end");
        gate.inspect(socket);
        for (const QByteArray& piece : pieces) {
            qsizetype done = 0;
            while (done < piece.size()) {
                const ssize_t n = ::send(fds[1], piece.constData() + done, size_t(piece.size() - done),
                                         MSG_NOSIGNAL);
                if (n <= 0)
                    break; // the server closed its end
                done += n;
                settle(fds[1], fds[0], outcome.output);
            }
            settle(fds[1], fds[0], outcome.output);
        }
        delete connection.get();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(fds[1]);
    return outcome;
}

// Checks the server's output: an HTTP answer, then, after a 101, whole frames of the server's own kinds.
void checkOutput(const QByteArray& output) {
    const qsizetype end = output.indexOf("\r\n\r\n");
    if (end < 0) {
        if (!output.isEmpty())
            fuzz::broken("the server answers with a whole HTTP head or nothing");
        return;
    }
    const QByteArray status = output.left(output.indexOf("\r\n"));
    if (!status.startsWith("HTTP/1.1 101 ")) {
        if (output.size() != end + 4)
            fuzz::broken("a refused connection gets no body");
        return;
    }
    qsizetype at = end + 4;
    bool closed = false;
    while (at < output.size()) {
        if (closed)
            fuzz::broken("nothing follows the closing frame");
        if (output.size() - at < 2)
            fuzz::broken("the server writes whole frames");
        const auto b0 = uchar(output[at]), b1 = uchar(output[at + 1]);
        const quint8 opcode = b0 & 0x0f;
        if ((b0 & 0xf0) != 0x80 || (b1 & 0x80) || (opcode != 0x1 && opcode != 0x8 && opcode != 0xA))
            fuzz::broken("the server writes final unmasked text, pong and closing frames");
        quint64 length = b1 & 0x7f;
        qsizetype head = 2;
        if (length == 126 || length == 127) {
            const int bytes = length == 126 ? 2 : 8;
            if (output.size() - at < 2 + bytes)
                fuzz::broken("the server writes whole frames");
            length = 0;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | uchar(output[at + 2 + i]);
            head += bytes;
        }
        if (quint64(output.size() - at - head) < length)
            fuzz::broken("the server writes whole frames");
        if (opcode != 0x1 && length > 125)
            fuzz::broken("a control frame holds at most 125 bytes");
        closed = opcode == 0x8;
        at += head + qsizetype(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    QList<QByteArray> pieces;
    if (data[0] & 1)
        pieces.append(kHandshake);
    for (std::size_t at = 1; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        pieces.append(fuzz::bytes(data + at + 1, length));
        at += 1 + length;
    }
    QByteArray whole;
    for (const QByteArray& piece : std::as_const(pieces))
        whole += piece;

    const Outcome cut = play(pieces);
    checkOutput(cut.output);
    if (play({whole}) != cut)
        fuzz::broken("how the stream is cut changes nothing");
    return 0;
}
