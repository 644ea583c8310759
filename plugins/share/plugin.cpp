#include "share/plugin.h"

#include <QClipboard>
#include <QGuiApplication>

void registerSharePlugin(zengine::PluginRegistrar registrar) {
    registrar.messenger->setMethodHandler("zendari/share", [](const zengine::MethodCall& call,
                                                              zengine::Reply reply) {
        const auto* args = std::get_if<zengine::Map>(&call.arguments);
        const auto text = args ? args->find("text") : zengine::Map::const_iterator{};
        if (call.method != "shareText" || !args || text == args->end() ||
            !std::holds_alternative<std::string>(text->second)) {
            reply(zengine::MethodResult::notImplemented());
            return;
        }
        QGuiApplication::clipboard()->setText(QString::fromStdString(std::get<std::string>(text->second)));
        reply(zengine::MethodResult::success());
    });
}
