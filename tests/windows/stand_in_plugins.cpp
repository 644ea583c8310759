// Stand-ins for the plug-ins built on Qt (secure storage, share, URL launcher), which have no cross-built
// Qt to link against here. They register their channels so that the program's start-up is the real one.

#include "secure_storage/plugin.h"
#include "share/plugin.h"
#include "url_launcher/plugin.h"
#include "zendari/channels.h"

namespace {

void notImplemented(zengine::PluginRegistrar registrar, const char* channel) {
    registrar.messenger->setMethodHandler(channel, [](const zengine::MethodCall&, zengine::Reply reply) {
        reply(zengine::MethodResult::notImplemented());
    });
}

} // namespace

void registerSecureStoragePlugin(zengine::PluginRegistrar registrar) {
    notImplemented(registrar, zendari::channels::secureStorage::name);
}

void registerSharePlugin(zengine::PluginRegistrar registrar) {
    notImplemented(registrar, zendari::channels::share::name);
}

void registerUrlLauncherPlugin(zengine::PluginRegistrar registrar) {
    notImplemented(registrar, zendari::channels::urlLauncher::name);
}
