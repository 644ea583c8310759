// The engine's channels, on the Qt event loop: shared by the Linux and the Windows engine.

#include "qt_messenger.h"

#include <QCoreApplication>

namespace zengine {

namespace {

std::vector<std::uint8_t> encodeResult(const MethodResult& r) {
    switch (r.kind) {
    case MethodResult::Kind::notImplemented:
        return {};
    case MethodResult::Kind::success: {
        auto bytes = encodeValue(r.value);
        bytes.insert(bytes.begin(), 0);
        return bytes;
    }
    case MethodResult::Kind::error:
        break;
    }
    auto bytes = encodeValue(List{r.errorCode, r.errorMessage});
    bytes.insert(bytes.begin(), 1);
    return bytes;
}

MethodResult decodeResult(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        return MethodResult::notImplemented();
    const std::optional<Value> v = decodeValue({bytes.begin() + 1, bytes.end()});
    if (!v)
        return MethodResult::notImplemented();
    if (bytes[0] == 0)
        return MethodResult::success(*v);
    const List* l = std::get_if<List>(&*v);
    if (!l || l->size() != 2 || !std::holds_alternative<std::string>((*l)[0]))
        return MethodResult::notImplemented();
    return MethodResult::error(std::get<std::string>((*l)[0]), std::get_if<std::string>(&(*l)[1])
                                                                   ? std::get<std::string>((*l)[1])
                                                                   : std::string());
}

void later(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

} // namespace

void QtMessenger::setMethodHandler(const std::string& channel, MethodHandler handler) {
    if (handler)
        _handlers[channel] = std::move(handler);
    else
        _handlers.erase(channel);
}

void QtMessenger::invokeMethod(const std::string& channel, const MethodCall& call, Reply reply) {
    // Through the codec both ways, as a message would travel between two sides.
    const std::vector<std::uint8_t> message =
        encodeValue(Map{{"method", call.method}, {"args", call.arguments}});
    later([this, channel, message, reply = std::move(reply)] {
        auto answer = [reply](MethodResult r) {
            const std::vector<std::uint8_t> bytes = encodeResult(r);
            later([reply, bytes] {
                if (reply)
                    reply(decodeResult(bytes));
            });
        };
        const auto handler = _handlers.find(channel);
        const std::optional<Value> decoded = decodeValue(message);
        const Map* m = decoded ? std::get_if<Map>(&*decoded) : nullptr;
        const auto method = m ? m->find("method") : Map::const_iterator{};
        if (handler == _handlers.end() || !m || method == m->end() ||
            !std::holds_alternative<std::string>(method->second)) {
            answer(MethodResult::notImplemented());
            return;
        }
        const auto args = m->find("args");
        handler->second(
            MethodCall{std::get<std::string>(method->second), args == m->end() ? Value{} : args->second},
            answer);
    });
}

} // namespace zengine
