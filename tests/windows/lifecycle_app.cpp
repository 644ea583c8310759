// An application library for the Wine test of the lifecycle on Windows: loaded by the real ZendariAuth.exe
// and its Qt engine in place of data\app.so, it runs the real root application and Gate, with a clock the
// test moves and a user verification that is there but never succeeds (Windows Hello itself is not there
// under Wine). Everything after the first step runs from the host program's message loop, as on Windows:
//   1. once the home screen shows, the lock is switched on and the settings screen pushed;
//   2. the host's window is minimised as its title-bar button does, the clock moves on 31 seconds, and the
//      window is restored;
//   3. a second later: the settings screen is closed and deleted, its timer with it, and the lock shows.
// What it finds goes to the file named by ZENDARI_TEST_LOG, one "key=value" line at a time; then it closes
// the window, so the program ends as after a user's close.

#include "core/clock.h"
#include "core/secure_storage.h"
#include "core/user_verifier.h"
#include "core/vault.h"
#include "ui/app.h"
#include "ui/file_dialogs.h"
#include "ui/gate.h"
#include "ui/settings.h"
#include "zendari/app_api.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <functional>
#include <windows.h>

using namespace zendari;

namespace {

void note(const char* key, long long value) {
    QFile log(qEnvironmentVariable("ZENDARI_TEST_LOG"));
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write(QByteArray(key) + '=' + QByteArray::number(value) + '\n');
}

class MovableClock final : public Clock {
public:
    Timestamp now() const override { return nowUtc() + offset; }
    std::chrono::microseconds offset{0};
};

class RefusingVerifier final : public UserVerifier {
public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<bool> verify(QString) override {
        ++asked;
        co_return false;
    }
    int asked = 0;
};

class MemoryStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override {
        const auto it = _values.constFind(name);
        co_return it == _values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString name, QString value) override {
        _values.insert(name, value);
        co_return;
    }
    QCoro::Task<> remove(QString name) override {
        _values.remove(name);
        co_return;
    }

private:
    QHash<QString, QString> _values;
};

// Runs `step` after `delay` from the event loop, which on Windows is the host's message loop.
void after(int delayMs, QObject* context, std::function<void()> step) {
    QTimer::singleShot(delayMs, context, std::move(step));
}

HWND hostWindow(QWidget* widget) {
    return GetAncestor(reinterpret_cast<HWND>(widget->window()->winId()), GA_ROOT);
}

} // namespace

extern "C" Q_DECL_EXPORT void zendari_app_main(zengine::AppContext* context) {
    auto clock = std::make_shared<MovableClock>();
    auto verifier = std::make_shared<RefusingVerifier>();
    Gate::Services services;
    services.storage = std::make_shared<MemoryStorage>();
    const QString folder = QDir::temp().filePath(QStringLiteral("zendari-lifecycle-test"));
    QDir(folder).removeRecursively();
    services.vaultDirectory = folder;
    services.verifier = verifier;
    services.clock = clock;
    SettingsScreen::Services settings;
    settings.clock = clock;
    settings.verifier = verifier;
    settings.files = platformFileDialogs();
    services.makeSettings = [settings](Vault& vault, QWidget* overlayHost,
                                       std::function<void()> close) -> QWidget* {
        SettingsScreen::Services s = settings;
        s.overlayHost = overlayHost;
        s.close = std::move(close);
        return new SettingsScreen(vault, std::move(s));
    };
    auto* app = new ZendariAuthApp(std::move(services), context->platform, context->root);
    if (!context->root->layout())
        new QVBoxLayout(context->root);
    context->root->layout()->setContentsMargins(0, 0, 0, 0);
    context->root->layout()->addWidget(app);

    struct Run {
        QPointer<QWidget> settings;
        QPointer<QTimer> timer;
        int polls = 0;
    };
    auto run = std::make_shared<Run>();
    auto finish = [app] { PostMessageW(hostWindow(app), WM_CLOSE, 0, 0); };

    // 3. Back after more than 30 seconds away.
    auto check = [=] {
        note("settingsDeleted", run->settings.isNull() ? 1 : 0);
        note("timerStopped", run->timer.isNull() || !run->timer->isActive() ? 1 : 0);
        note("locked", app->gate()->state() == Gate::State::locked ? 1 : 0);
        note("verificationAsked", verifier->asked);
        finish();
    };
    // 2. Away, as Windows tells it: the host's window messages reach the application through the engine.
    auto away = [=] {
        ShowWindow(hostWindow(app), SW_MINIMIZE);
        after(500, app, [=] {
            note("minimized", IsIconic(hostWindow(app)) ? 1 : 0);
            clock->offset = std::chrono::seconds(31);
            ShowWindow(hostWindow(app), SW_RESTORE);
            SetForegroundWindow(hostWindow(app));
            after(1000, app, check);
        });
    };
    // 1. The home screen, then the lock on and the settings screen pushed over it.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        Gate* gate = app->gate();
        if (gate->state() != Gate::State::home) {
            if (++run->polls > 200) {
                note("home", 0);
                finish();
                return;
            }
            after(100, app, *poll);
            return;
        }
        note("home", 1);
        gate->vault()->settings["lock"] = true;
        gate->showScreen(QStringLiteral("settings"));
        after(300, app, [=] {
            run->settings = app->findChild<SettingsScreen*>();
            note("settingsShown", run->settings && run->settings->isVisible() ? 1 : 0);
            if (run->settings)
                for (QTimer* timer : run->settings->findChildren<QTimer*>())
                    if (timer->isActive() && timer->interval() == 1000)
                        run->timer = timer;
            note("settingsTimerRunning", run->timer ? 1 : 0);
            after(500, app, away);
        });
    };
    after(0, app, *poll);
}
