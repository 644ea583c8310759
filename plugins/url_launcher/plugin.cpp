/*
 * Opens a web address with the desktop's handler and replies whether that worked. A call of the
 * wrong shape gets notImplemented, whereas a well-formed call with an unsuitable address is a
 * success carrying false.
 */
#include "url_launcher/plugin.h"

#include "zendari/channels.h"

#include <QDesktopServices>
#include <QUrl>

void registerUrlLauncherPlugin(zengine::PluginRegistrar registrar) {
    namespace ch = zendari::channels::urlLauncher;
    registrar.messenger->setMethodHandler(
        ch::name, [](const zengine::MethodCall& call, zengine::Reply reply) {
            const auto* args = std::get_if<zengine::Map>(&call.arguments);
            const auto url = args ? args->find(ch::urlKey) : zengine::Map::const_iterator{};
            if (call.method != ch::launch || !args || url == args->end() ||
                !std::holds_alternative<std::string>(url->second)) {
                reply(zengine::MethodResult::notImplemented());
                return;
            }
            // Strict parsing leaves malformed text invalid instead of repairing it. QUrl
            // lower-cases the scheme, so "HTTPS" passes the comparison below.
            const QUrl target(QString::fromStdString(std::get<std::string>(url->second)), QUrl::StrictMode);
            // Only web addresses: this is not a way to start programs or open files.
            const bool web = target.isValid() && (target.scheme() == QLatin1StringView("https") ||
                                                  target.scheme() == QLatin1StringView("http"));
            // For a "file:" address `web` is false, so openUrl is not reached.
            reply(zengine::MethodResult::success(web && QDesktopServices::openUrl(target)));
        });
}
