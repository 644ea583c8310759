// The work of one home-screen tick: computing and painting the cards in view, with 10 accounts and with
// 10,000, in the narrow and the wide layout. Only the cards in view should cost anything.

#include "bench_main.h"
#include "core/clock.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "ui/clipboard.h"
#include "ui/home.h"
#include "ui/theme.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

using namespace zendari;

namespace {

// Members are destroyed in reverse order, so the window goes first and deletes the home screen,
// its child, while the vault and copier that screen was given still exist. The directory, declared
// first, outlasts the vault opened on its path.
struct Screen {
    QTemporaryDir dir;
    std::unique_ptr<Vault> vault = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    CodeCopier copier{std::make_shared<SystemClipboard>()};
    QWidget window;
    HomeScreen* home = nullptr;

    Screen(int accounts, int width) {
        waitForTask(vault->load());
        for (int i = 0; i < accounts; ++i) {
            auto a = std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                               QStringLiteral("user%1@example.com").arg(i),
                                               QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
            a->domains = {QStringLiteral("example%1.com").arg(i)};
            vault->accounts.append(a);
        }
        window.resize(width, 720);
        home = new HomeScreen(
            *vault, {std::make_shared<SystemClock>(), &copier, &window, {}, {}, std::chrono::hours(1)},
            &window);
        home->resize(width, 720);
        window.show();
        // Handles the events that showing and resizing have queued, so that the first timed
        // iteration doesn't pay for them.
        QApplication::processEvents();
    }
};

// The screen is built before the loop, so filling the vault with up to 10,000 accounts isn't
// timed; an iteration is one tick plus one synchronous paint of the list's viewport.
void tick(benchmark::State& state, int accounts, int width) {
    Screen s(accounts, width);
    for (auto _ : state) {
        s.home->tick();
        s.home->cardsView()->viewport()->repaint(); // paint now, not on the next event
    }
}

void tick10Narrow(benchmark::State& st) {
    tick(st, 10, 480);
}
void tick10000Narrow(benchmark::State& st) {
    tick(st, 10000, 480);
}
void tick10Wide(benchmark::State& st) {
    tick(st, 10, 1300);
}
void tick10000Wide(benchmark::State& st) {
    tick(st, 10000, 1300);
}
// The function's name becomes the benchmark's name, which main uses to look up its pairs. After a
// rename on one side only, that ratio is silently left out.
BENCHMARK(tick10Narrow)->Unit(benchmark::kMicrosecond);
BENCHMARK(tick10000Narrow)->Unit(benchmark::kMicrosecond);
BENCHMARK(tick10Wide)->Unit(benchmark::kMicrosecond);
BENCHMARK(tick10000Wide)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(resolveTheme(QStringLiteral("light"), false));
    // With 60 µs for 10,000 accounts and 50 µs for 10, the ratio prints as 1.200x. The limit is
    // only printed: exceeding it doesn't change the exit code.
    return bench::runWithRatios(
        argc, argv, {{"tick10000Narrow", "tick10Narrow", 1.2}, {"tick10000Wide", "tick10Wide", 1.2}});
}
