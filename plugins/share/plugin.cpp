/*
 * Puts the text of a share request on the clipboard and replies at once with success. Another
 * method, arguments that aren't a map, or a text that is missing or not a string get
 * notImplemented and leave the clipboard alone.
 */
#include "share/plugin.h"

#include "zendari/channels.h"

#include <QClipboard>
#include <QGuiApplication>

void registerSharePlugin(zengine::PluginRegistrar registrar) {
    namespace ch = zendari::channels::share;
    registrar.messenger->setMethodHandler(ch::name, [](const zengine::MethodCall& call,
                                                       zengine::Reply reply) {
        const auto* args = std::get_if<zengine::Map>(&call.arguments);
        const auto text = args ? args->find(ch::textKey) : zengine::Map::const_iterator{};
        // The order matters: without a map, `text` is a default iterator, and !args stops the test
        // before it is compared or dereferenced.
        if (call.method != ch::shareText || !args || text == args->end() ||
            !std::holds_alternative<std::string>(text->second)) {
            reply(zengine::MethodResult::notImplemented());
            return;
        }
        QGuiApplication::clipboard()->setText(QString::fromStdString(std::get<std::string>(text->second)));
        reply(zengine::MethodResult::success());
    });
}
