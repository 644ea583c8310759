// Opening the quick-copy box, from the key press to the box shown and painted, with 1,000 accounts (the
// target: within 100 ms) and with 10. Only the eight rows in sight should cost anything beyond the search.

#include "bench_main.h"
#include "core/clock.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "ui/clipboard.h"
#include "ui/quick_copy.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace zendari;

namespace {

struct Box {
    QTemporaryDir dir;
    std::unique_ptr<Vault> vault = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    CodeCopier copier{std::make_shared<SystemClipboard>()};
    QuickCopyBox box{{std::make_shared<SystemClock>(), &copier, {}, {}, nullptr, std::chrono::hours(1)}};

    explicit Box(int accounts) {
        waitForTask(vault->load());
        for (int i = 0; i < accounts; ++i) {
            auto a = std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                               QStringLiteral("user%1@example.com").arg(i),
                                               QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
            a->domains = {QStringLiteral("example%1.com").arg(i)};
            vault->accounts.append(a);
        }
    }
};

// One opening: shown, laid out and painted (repaint paints now), then closed again as Escape would.
void open(benchmark::State& state, int accounts) {
    Box b(accounts);
    for (auto _ : state) {
        b.box.popUp(*b.vault, nullptr);
        b.box.repaint();
        QApplication::processEvents();
        b.box.close();
    }
}

// Typing one letter in the open box: the search over every account and the rows it leaves.
void type(benchmark::State& state, int accounts) {
    Box b(accounts);
    b.box.popUp(*b.vault, nullptr);
    int i = 0;
    for (auto _ : state) {
        b.box.setQuery(QStringLiteral("issuer %1").arg(i++ % 10));
        b.box.repaint();
    }
}

void open10(benchmark::State& st) {
    open(st, 10);
}
void open1000(benchmark::State& st) {
    open(st, 1000);
}
void type1000(benchmark::State& st) {
    type(st, 1000);
}
BENCHMARK(open10)->Unit(benchmark::kMillisecond);
BENCHMARK(open1000)->Unit(benchmark::kMillisecond);
BENCHMARK(type1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(resolveTheme(QStringLiteral("light"), false));
    return bench::runWithRatios(argc, argv, {{"open1000", "open10", 1.5}});
}
