#pragma once
// The tests' and fuzzers' door into the bridge server's private steps, under their names without the
// underscore.

#include "bridge/server.h"

namespace zendari {

class BridgeServerTestPeer {
public:
    explicit BridgeServerTestPeer(BridgeServer* server) : _server(*server) {}

    // The whole reply to one message as it came off a connection, without the socket.
    QCoro::Task<std::string> reply(std::optional<QString> text, QString origin) {
        return _server._reply(std::move(text), std::move(origin));
    }
    // What the server's periodic look at its time-outs does, at the clock's time.
    void sweep() { _server._sweep(); }

private:
    BridgeServer& _server;
};

} // namespace zendari
