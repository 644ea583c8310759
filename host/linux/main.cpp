// ZendariAuth on Linux: starts the engine from the data folder beside the program, makes the window,
// registers the plug-ins, serves the window channel, hands a later start's arguments to the application,
// and shows the window once its first frame is drawn.

#include "local_auth/plugin.h"
#include "secure_storage/plugin.h"
#include "share/plugin.h"
#include "url_launcher/plugin.h"
#include "zendari/channels.h"
#include "zendari/crash_dumps.h"
#include "zendari/engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::filesystem::path programDirectory(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::absolute(argv0) : self).parent_path();
}

// Restores and raises the window, asking for attention when raising is refused.
void bringForward(zengine::View* view) {
    if (view->isMinimized())
        view->showNormal();
    if (!view->activate())
        view->requestAttention();
}

// "focus" brings the window forward. Anything else is not implemented.
void installWindowChannel(zengine::Messenger& messenger, zengine::View* view) {
    messenger.setMethodHandler(zendari::channels::window::name,
                               [view](const zengine::MethodCall& call, zengine::Reply reply) {
                                   if (call.method != zendari::channels::window::focus) {
                                       reply(zengine::MethodResult::notImplemented());
                                       return;
                                   }
                                   bringForward(view);
                                   reply(zengine::MethodResult::success());
                               });
}

// One running copy per user and accounts folder: the name follows the data folder the accounts live under,
// so a copy started with another home (a scratch one, say) is a separate program.
std::string instanceName() {
    std::string dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        dataHome = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dataHome = std::string(home) + "/.local/share";
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : dataHome)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("zendari-auth-") + hex;
}

// A setup link holds its account's secret, and a process's arguments are there for every user of the
// machine to read (ps, /proc/<pid>/cmdline) for as long as it runs. Once copied, the links are overwritten
// in place with zero bytes, so the process list shows them as empty arguments. What no program can help is
// the moment between its start and this line, and the link on the command line of whatever started it.
void hideSetupLinks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (zendari::channels::launch::isSetupLink(argv[i]))
            std::memset(argv[i], 0, std::strlen(argv[i]));
}

} // namespace

int main(int argc, char** argv) {
    // Before anything holds a secret.
    zendari::keepSecretsOutOfCrashDumps();
    const std::filesystem::path data = programDirectory(argv[0]) / "data";
    zengine::EngineProject project;
    project.applicationLibraryPath = (data / "app.so").string();
    // Linux hands arguments over as bytes; the application opens the setup links among them.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    project.entrypointArguments = arguments;
    hideSetupLinks(argc, argv);

    // A second start hands its arguments over to the copy already running, which comes forward, and ends
    // here: it never opens the accounts, the browser's port or anything else.
    const std::unique_ptr<zengine::InstanceClaim> instance = zengine::claimInstance(instanceName(), arguments);
    if (!instance)
        return 0;

    auto engine = zengine::Engine::create(project, argc, argv);
    if (!engine)
        return 1;
    zengine::View* view = engine->createView(480, 720);
    if (!view)
        return 1;
    view->setTitle("Zendari Auth");
    view->setPosition(10, 10);
    view->setMinimumSize(360, 480);

    registerSecureStoragePlugin(engine->registrar("SecureStoragePlugin"));
    registerLocalAuthPlugin(engine->registrar("LocalAuthPlugin"));
    registerSharePlugin(engine->registrar("SharePlugin"));
    registerUrlLauncherPlugin(engine->registrar("UrlLauncherPlugin"));
    installWindowChannel(engine->messenger(), view);
    instance->setActivationHandler([view, &messenger = engine->messenger()](std::vector<std::string> arguments) {
        bringForward(view);
        if (arguments.empty())
            return;
        namespace launch = zendari::channels::launch;
        messenger.invokeMethod(launch::name,
                               {launch::open, zengine::Map{{launch::argumentsKey,
                                                            zengine::List(arguments.begin(), arguments.end())}}},
                               [](zengine::MethodResult) {});
    });

    // Hidden until the first frame is drawn: no empty window ever flashes. The start-up benchmark asks
    // to be told when that happens.
    const bool report = std::getenv("ZENDARI_REPORT_FIRST_FRAME") != nullptr;
    view->setNextFrameCallback([view, report] {
        view->show();
        if (report) {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
        }
    });
    view->forceRedraw();
    return engine->run();
}
