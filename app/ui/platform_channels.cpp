/*
 * Turns the engine's callback-style method calls into coroutines and builds the app's platform
 * services on them. An outgoing call awaits invokeChannel() and then reads the reply in its own
 * way: storage throws unless it succeeded, user verification turns failure into false, raising the
 * window throws on an error reply, and opening an address ignores the answer. The launch channel
 * runs the other way: the host calls in, gets its reply, and the setup links among the arguments
 * go to a callback.
 */
#include "ui/platform_channels.h"

#include "core/async_event.h"
#include "zendari/channels.h"

namespace zendari {

QCoro::Task<zengine::MethodResult> invokeChannel(zengine::Messenger& messenger, std::string channel,
                                                 zengine::MethodCall call) {
    // The reply callback and the coroutine share both objects, so either may end first without
    // leaving the other a dangling pointer. No time limit is set here: the wait lasts until the
    // messenger calls back.
    auto done = std::make_shared<AsyncEvent>();
    auto result = std::make_shared<zengine::MethodResult>();
    messenger.invokeMethod(channel, call, [done, result](zengine::MethodResult r) {
        *result = std::move(r);
        // Set after the result is stored, since the waiter reads it once resumed.
        done->set();
    });
    co_await *done;
    co_return std::move(*result);
}

namespace {

// The plug-in's errors become secure-storage errors; an empty reply means there is no plug-in at all.
void requireSuccess(const zengine::MethodResult& r) {
    // Tested before the general case, so that the plug-in's own message is kept.
    if (r.kind == zengine::MethodResult::Kind::error)
        throw SecureStorageError(r.errorMessage);
    if (r.kind != zengine::MethodResult::Kind::success)
        throw SecureStorageError("Secure storage is not available");
}

} // namespace

QCoro::Task<std::optional<QString>> ChannelSecureStorage::read(QString name) {
    // Calls are built before the co_await: GCC 12 mishandles braced temporaries inside one.
    namespace ch = zendari::channels::secureStorage;
    zengine::MethodCall call{std::string(ch::read), zengine::Map{{ch::nameKey, name.toStdString()}}};
    const zengine::MethodResult r = co_await invokeChannel(_messenger, ch::name, std::move(call));
    requireSuccess(r);
    // A success whose value isn't a string reads as no entry; a stored empty string still comes
    // back as a value.
    if (const std::string* text = std::get_if<std::string>(&r.value))
        co_return QString::fromStdString(*text);
    co_return std::nullopt;
}

QCoro::Task<> ChannelSecureStorage::write(QString name, QString value) {
    namespace ch = zendari::channels::secureStorage;
    zengine::MethodCall call{std::string(ch::write), zengine::Map{{ch::nameKey, name.toStdString()},
                                                                  {ch::valueKey, value.toStdString()}}};
    const zengine::MethodResult r = co_await invokeChannel(_messenger, ch::name, std::move(call));
    requireSuccess(r);
}

QCoro::Task<> ChannelSecureStorage::remove(QString name) {
    namespace ch = zendari::channels::secureStorage;
    zengine::MethodCall call{std::string(ch::remove), zengine::Map{{ch::nameKey, name.toStdString()}}};
    const zengine::MethodResult r = co_await invokeChannel(_messenger, ch::name, std::move(call));
    requireSuccess(r);
}

QCoro::Task<bool> ChannelUserVerifier::isAvailable() {
    namespace ch = zendari::channels::localAuth;
    zengine::MethodCall call{std::string(ch::isAvailable), {}};
    const zengine::MethodResult r = co_await invokeChannel(_messenger, ch::name, std::move(call));
    const bool* yes = std::get_if<bool>(&r.value);
    // yes is null when the reply carries something other than a bool, so it is tested before it is
    // read. An error reply gives false here, where secure storage would throw.
    co_return r.kind == zengine::MethodResult::Kind::success&& yes&&* yes;
}

QCoro::Task<bool> ChannelUserVerifier::verify(QString reason) {
    namespace ch = zendari::channels::localAuth;
    zengine::MethodCall call{std::string(ch::verify), zengine::Map{{ch::reasonKey, reason.toStdString()}}};
    const zengine::MethodResult r = co_await invokeChannel(_messenger, ch::name, std::move(call));
    const bool* yes = std::get_if<bool>(&r.value);
    // An error or an empty reply counts as not verified, so the caller can't tell a refusal from a
    // missing plug-in.
    co_return r.kind == zengine::MethodResult::Kind::success&& yes&&* yes;
}

QCoro::Task<> bringToFront(zengine::Messenger& messenger) {
    namespace ch = zendari::channels::window;
    zengine::MethodCall call{std::string(ch::focus), {}};
    const zengine::MethodResult r = co_await invokeChannel(messenger, ch::name, std::move(call));
    // An empty reply means nobody handles the channel: then there is nothing to do. An error is the
    // caller's to handle.
    if (r.kind == zengine::MethodResult::Kind::error)
        throw WindowFocusError(r.errorCode);
}

QCoro::Task<> launchUrl(zengine::Messenger& messenger, QString url) {
    namespace ch = zendari::channels::urlLauncher;
    zengine::MethodCall call{std::string(ch::launch), zengine::Map{{ch::urlKey, url.toStdString()}}};
    co_await invokeChannel(messenger, ch::name, std::move(call));
}

QStringList setupLinksAmong(const std::vector<std::string>& arguments) {
    QStringList links;
    for (const std::string& argument : arguments)
        if (zendari::channels::launch::isSetupLink(argument))
            links.append(QString::fromStdString(argument).trimmed());
    return links;
}

void serveLaunchChannel(zengine::Messenger& messenger, std::function<void(const QStringList& links)> open) {
    namespace ch = zendari::channels::launch;
    messenger.setMethodHandler(ch::name, [open = std::move(open)](const zengine::MethodCall& call,
                                                                  zengine::Reply reply) {
        if (call.method != ch::open) {
            reply(zengine::MethodResult::notImplemented());
            return;
        }
        std::vector<std::string> arguments;
        const auto* map = std::get_if<zengine::Map>(&call.arguments);
        // Without a map the iterator is a placeholder that is never compared, because the next
        // test checks map first. Missing or wrongly typed arguments leave the list empty and still
        // get a success.
        const auto it = map ? map->find(ch::argumentsKey) : zengine::Map::const_iterator{};
        if (map && it != map->end())
            if (const auto* list = std::get_if<zengine::List>(&it->second))
                for (const zengine::Value& v : *list)
                    if (const auto* text = std::get_if<std::string>(&v))
                        arguments.push_back(*text);
        // Replied before open() runs, so the host's call doesn't wait for whatever the links set
        // off.
        reply(zengine::MethodResult::success());
        if (const QStringList links = setupLinksAmong(arguments); !links.isEmpty() && open)
            open(links);
    });
}

} // namespace zendari
