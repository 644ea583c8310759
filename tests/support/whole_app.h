#pragma once
// The whole program in a window: the root with its notice, the Gate and the real home, add and settings
// screens, over a vault in a scratch folder whose key is kept in memory, a clock that stands still until
// moved, and a verifier, file dialogs and a clipboard that the caller answers for. Shared by the tests that
// drive the whole program and the tool that renders its pictures.

#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_screen_grab.h"
#include "fakes/fake_verifier.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_clipboard.h"
#include "fakes/memory_secure_storage.h"
#include "ui/add.h"
#include "ui/app.h"
#include "ui/backup_ui.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/settings.h"

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <memory>

namespace zendari {

struct WholeApp {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    QWidget window;
    ZendariAuthApp* app = nullptr;

    // What the program is made with: the real screens over the parts above. The screens' own timers tick
    // once an hour, so that nothing moves unless the clock is moved.
    Gate::Services services() {
        Gate::Services s;
        s.storage = storage;
        s.vaultDirectory = dir.path();
        s.verifier = verifier;
        s.clock = clock;
        s.bridgeOptions.ports = {0};
        s.makeHome = [this](Vault& vault, QWidget* parent, QWidget* overlayHost,
                            std::function<void(const QString&)> open) -> HomeView* {
            HomeScreen::Services o;
            o.clock = clock;
            o.overlayHost = overlayHost;
            o.onAdd = [open] { open(QStringLiteral("add")); };
            o.onSettings = [open] { open(QStringLiteral("settings")); };
            o.tick = std::chrono::hours(1);
            return new HomeScreen(vault, o, parent);
        };
        s.makeAdd = [this](Vault& vault, QWidget* overlayHost, std::function<void()> close) -> QWidget* {
            AddScreen::Services a;
            a.clock = clock;
            a.files = files;
            a.clipboard = clipboard;
            a.screens = std::make_shared<FakeScreenGrab>();
            a.overlayHost = overlayHost;
            a.close = std::move(close);
            return new AddScreen(vault, a);
        };
        s.makeSettings = [this](Vault& vault, QWidget* overlayHost, std::function<void()> close) -> QWidget* {
            SettingsScreen::Services o;
            o.clock = clock;
            o.verifier = verifier;
            o.theme = app->theme();
            o.bridge = app->bridge();
            o.files = files;
            o.overlayHost = overlayHost;
            o.close = std::move(close);
            o.tick = std::chrono::hours(1);
            return new SettingsScreen(vault, o);
        };
        s.exportBackup = [this](QWidget* host, Vault& vault) {
            return exportBackupFlow(host, host, files, vault);
        };
        return s;
    }

    // Makes the program, filling the window at `size`, with `s`; the Gate starts loading at once.
    void build(QSize size, Gate::Services s) {
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        app = new ZendariAuthApp(std::move(s), nullptr, &window);
        layout->addWidget(app);
    }
    void build(QSize size) { build(size, services()); }
};

} // namespace zendari
