#pragma once
// The first look at a new loopback connection: reads the HTTP request head without consuming it and
// decides whether it may become a WebSocket. Extension origins with a WebSocket opening handshake go on;
// others get 403 or 400 with an empty body. A head that is too large or too slow to arrive is dropped.

#include <QObject>
#include <chrono>

class QTcpSocket;

class ConnectionGate : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qsizetype maxHeadBytes = 16 * 1024;
        std::chrono::milliseconds headTimeout{5000};
    };

    explicit ConnectionGate(Limits limits, QObject* parent = nullptr);

    // Takes the socket; emits accepted() with it, or answers and closes it.
    void inspect(QTcpSocket* socket);

    // Whether the text is an extension origin: "chrome-extension://" and 32 letters from a to p.
    static bool isExtensionOrigin(QByteArrayView origin);

    enum class Verdict { incomplete, tooLarge, forbidden, badRequest, accepted };
    // What the bytes buffered so far on a connection call for; no socket needed, so the decision can be
    // driven on its own.
    static Verdict judge(QByteArrayView buffered, qsizetype maxHeadBytes);

Q_SIGNALS:
    // The head is still unread in the socket, ready for QWebSocketServer::handleConnection.
    void accepted(QTcpSocket* socket);

private:
    void _examine(QTcpSocket* socket);

    Limits _limits;
};
