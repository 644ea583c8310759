#pragma once
// The first look at a new loopback connection: reads the HTTP request head and decides whether it may
// become a WebSocket. Extension origins with a WebSocket opening handshake are answered 101 and go on;
// others get 403 or 400 with an empty body. A head that is too large or too slow to arrive is dropped.

#include <QList>
#include <QObject>
#include <chrono>

class QTcpSocket;

namespace zendari {

class ConnectionGate : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qsizetype maxHeadBytes = 16 * 1024;
        std::chrono::milliseconds headTimeout{5000};
    };

    explicit ConnectionGate(Limits limits, QObject* parent = nullptr);
    ~ConnectionGate() override;

    // Takes the socket; emits accepted() with it, or answers and closes it.
    void inspect(QTcpSocket* socket);
    // Drops the connection that has waited longest for its head; false when none is waiting. Lets a
    // new connection in when the open ones are used up by clients that never finish their heads.
    bool dropOldest();

    // Whether the text is an extension origin: "chrome-extension://" and 32 letters from a to p.
    static bool isExtensionOrigin(QByteArrayView origin);

    enum class Verdict { incomplete, tooLarge, forbidden, badRequest, accepted };
    // What the bytes buffered so far on a connection call for; no socket needed, so the decision can be
    // driven on its own.
    static Verdict judge(QByteArrayView buffered, qsizetype maxHeadBytes);

Q_SIGNALS:
    // The handshake is answered and its head consumed; whatever followed it is still in the socket.
    // The receiver takes the socket.
    void accepted(QTcpSocket* socket, const QString& origin);

private:
    void _examine(QTcpSocket* socket);
    void _forget(QTcpSocket* socket);

    Limits _limits;
    // Sockets whose heads are still awaited, oldest first.
    QList<QTcpSocket*> _waiting;
};

} // namespace zendari
