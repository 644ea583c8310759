// The application's entry point, called by the engine as the first task of its event loop. It builds the
// services and hands them down, and the setup links it is given to the Gate; all opening work is the Gate's.

#include "bridge/server.h"
#include "core/auto_backup.h"
#include "core/clock.h"
#include "core/qr_image.h"
#include "core/vault.h"
#include "ui/add.h"
#include "ui/app.h"
#include "ui/backup_ui.h"
#include "ui/clipboard.h"
#include "ui/file_dialogs.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/platform_channels.h"
#include "ui/quick_copy.h"
#include "ui/tray.h"
#include "ui/global_shortcut.h"
#include "ui/screen_grab.h"
#include "ui/settings.h"
#include "ui/theme.h"
#include "zendari/app_api.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zendari {
namespace {

// Builds the services and the root application inside the engine's root widget.
void startApplication(zengine::AppContext* context) {
    zengine::Messenger* messenger = context->messenger;
    // What libpng or libjpeg say about a broken picture is not for the user: the add screen says it.
    silenceImagePluginWarnings();

    Gate::Services services;
    services.storage = std::make_shared<ChannelSecureStorage>(*messenger);
    services.vaultDirectory = applicationSupportDirectory();
    services.verifier = std::make_shared<ChannelUserVerifier>(*messenger);
    services.clock = std::make_shared<SystemClock>();
    services.bringToFront = [messenger] { return bringToFront(*messenger); };
    std::shared_ptr<FileDialogs> files = platformFileDialogs();
    services.pickAndOpenBackup = [files](QWidget* host) { return pickAndOpenBackup(host, host, files); };
    services.exportBackup = [files](QWidget* host, Vault& vault) {
        return exportBackupFlow(host, host, files, vault);
    };
    // One clearing timer for the whole program, living beyond any screen.
    auto clipboard = std::make_shared<SystemClipboard>();
    auto* copier = new CodeCopier(clipboard, std::chrono::seconds(30), context->root);
    // The Gate keeps the automatic backups of the open vault; the screens reach them through the root.
    auto app = std::make_shared<QPointer<ZendariAuthApp>>();
    auto autoBackupOf = [app]() -> QPointer<AutoBackup> {
        return *app && (*app)->gate() ? QPointer<AutoBackup>((*app)->gate()->autoBackup()) : nullptr;
    };
    services.makeHome = [copier, files, autoBackupOf,
                         clock = services.clock](Vault& vault, QWidget* parent, QWidget* overlayHost,
                                                 std::function<void(const QString&)> open) -> HomeView* {
        HomeScreen::Services home;
        home.clock = clock;
        home.copier = copier;
        home.overlayHost = overlayHost;
        home.onAdd = [open] { open(QStringLiteral("add")); };
        home.onSettings = [open] { open(QStringLiteral("settings")); };
        auto* screen = new HomeScreen(vault, home, parent);
        // Asked when pressed: the Gate may have made the home screen before the root was in place.
        screen->setBackUpNow([screen = QPointer<QWidget>(screen), overlayHost, files, &vault, autoBackupOf] {
            return backUpNowFlow(screen, overlayHost, files, vault, autoBackupOf());
        });
        return screen;
    };
    AddScreen::Services add;
    add.clock = services.clock;
    add.files = files; // one memory of the last folder for every file dialog
    add.clipboard = clipboard;
    add.screens = platformScreenGrab();
    services.makeAdd = [add](Vault& vault, QWidget* overlayHost, std::function<void()> close) -> QWidget* {
        AddScreen::Services s = add;
        s.overlayHost = overlayHost;
        s.close = std::move(close);
        return new AddScreen(vault, std::move(s));
    };

    // The settings screen reads the theme choice and the bridge slot, which the root application owns.
    auto quickCopy = std::make_shared<QPointer<QuickCopy>>();
    auto tray = std::make_shared<QPointer<TrayIcon>>();
    SettingsScreen::Services settings;
    settings.clock = services.clock;
    settings.verifier = services.verifier;
    settings.files = files;
    settings.openUrl = [messenger](const QString& url) { runFlow(nullptr, launchUrl(*messenger, url)); };
    services.makeSettings = [settings, app, quickCopy, tray](Vault& vault, QWidget* overlayHost,
                                            std::function<void()> close) -> QWidget* {
        SettingsScreen::Services s = settings;
        s.overlayHost = overlayHost;
        s.close = std::move(close);
        if (*app) {
            s.theme = (*app)->theme();
            s.bridge = (*app)->bridge();
            s.autoBackup = (*app)->gate()->autoBackup();
        }
        s.quickCopy = *quickCopy;
        s.tray = *tray;
        return new SettingsScreen(vault, std::move(s));
    };

    auto* root = new ZendariAuthApp(std::move(services), context->platform, context->root);
    *app = root;
    if (!context->root->layout())
        new QVBoxLayout(context->root);
    context->root->layout()->setContentsMargins(0, 0, 0, 0);
    context->root->layout()->addWidget(root);

    // Setup links: those the program was started with, and those a later start hands over (a link
    // clicked in the browser, say, while the program runs). The Gate holds them until the accounts open.
    // The global shortcut and its quick-copy box.
    QuickCopy::Services quick;
    quick.clock = settings.clock;
    quick.copier = copier;
    quick.gate = root->gate();
    quick.overlayHost = root;
    quick.showWindow = [messenger] { runFlow(nullptr, bringToFront(*messenger)); };
    quick.shortcut = platformGlobalShortcut();
    *quickCopy = new QuickCopy(std::move(quick), root);

    // The icon in the notification area, when the setting asks for it; with it, closing hides the window.
    TrayIcon::Services trayServices;
    trayServices.gate = root->gate();
    trayServices.quickCopy = *quickCopy;
    trayServices.window = [root = QPointer<QWidget>(root)]() -> QWidget* { return root ? root->window() : nullptr; };
    *tray = new TrayIcon(std::move(trayServices), root);
    root->setCloseHandler([icon = *tray] { return icon && icon->hideInsteadOfClose(); });

    root->gate()->openLinks(setupLinksAmong(context->arguments));
    serveLaunchChannel(*messenger, [gate = QPointer<Gate>(root->gate())](const QStringList& links) {
        if (gate)
            gate->openLinks(links);
    });
}

} // namespace
} // namespace zendari

extern "C" Q_DECL_EXPORT void zendari_app_main(zengine::AppContext* context) {
    zendari::startApplication(context);
}
