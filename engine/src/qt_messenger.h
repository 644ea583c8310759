#pragma once
// Method channels on the Qt event loop: calls and replies travel through the standard codec and are
// delivered from the loop, as between the two sides of a real engine.

#include "zendari/engine.h"

#include <unordered_map>

namespace zengine {

// Exported for the engine's tests, which drive it directly.
class ZENGINE_API QtMessenger : public Messenger {
public:
    void setMethodHandler(const std::string& channel, MethodHandler handler) override;
    void invokeMethod(const std::string& channel, const MethodCall& call, Reply reply) override;
    // Drops every handler: calls still on their way, and any made later, get the empty reply.
    void closeChannels() { _handlers.clear(); }

private:
    std::unordered_map<std::string, MethodHandler> _handlers;
};

} // namespace zengine
