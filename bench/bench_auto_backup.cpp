// Automatic backups of 1,000 accounts: what one file costs on the worker with the kept key (sealing,
// writing beside its name, renaming), against writing and fsyncing the same bytes; and the home screen's
// one-second tick while backups are written back to back for about eight seconds (the longest gap between
// two ticks; target at most 1.1 s).

#include "bench_main.h"
#include "core/auto_backup.h"
#include "core/backup.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_secure_storage.h"
#include "ui/clipboard.h"
#include "ui/home.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace zendari;

namespace {

QList<AccountPtr> accounts(int n) {
    QList<AccountPtr> out;
    for (int i = 0; i < n; ++i) {
        auto a = std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                           QStringLiteral("user%1@example.com").arg(i),
                                           QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
        a->domains = {QStringLiteral("example%1.com").arg(i)};
        out.append(a);
    }
    return out;
}

// The worker's part of one automatic backup, with the derived key kept (no derivation).
void BM_AutoBackupOnTheWorker(benchmark::State& state) {
    QTemporaryDir dir;
    const QList<AccountPtr> list = accounts(int(state.range(0)));
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray salt = crypto::randomBytes(16);
    const std::string clear = backupClearText(list);
    for (auto _ : state) {
        const AutoBackup::Written w =
            AutoBackup::writeFile(dir.path(), QStringLiteral("b.zendariauth"), key, salt, clear, {});
        if (w.result != AutoBackup::Written::written)
            state.SkipWithError("the file was not written");
    }
}
BENCHMARK(BM_AutoBackupOnTheWorker)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor: the same number of bytes written and fsynced the same way, without sealing.
void BM_WriteSameBytes(benchmark::State& state) {
    QTemporaryDir dir;
    std::string clear = backupClearText(accounts(int(state.range(0))));
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray bytes = sealBackup(key, crypto::randomBytes(16), clear);
    for (auto _ : state)
        replaceFileDurably(dir.filePath(QStringLiteral("b.zendariauth")), bytes);
}
BENCHMARK(BM_WriteSameBytes)->Arg(1000)->Unit(benchmark::kMillisecond);

// The home screen ticking while automatic backups of 1,000 accounts are written back to back.
void tickWhileBackingUp() {
    QTemporaryDir dir, folder;
    auto storage = std::make_shared<MemorySecureStorage>();
    auto vault = openVault(storage, dir.path());
    waitForTask(vault->load());
    vault->accounts = accounts(1000);
    waitForTask(vault->save());
    auto clock = std::make_shared<ManualClock>();
    AutoBackup automatic(*vault, {storage, clock, std::chrono::seconds(10)});
    QElapsedTimer timer;
    timer.start();
    waitForTask(automatic.turnOn(folder.path(), QStringLiteral("correct horse battery")));
    const qint64 firstMs = timer.elapsed();

    applyTheme(resolveTheme(QStringLiteral("dark"), true));
    CodeCopier copier(std::make_shared<SystemClipboard>());
    QWidget window;
    window.resize(480, 720);
    auto* home = new HomeScreen(*vault, {std::make_shared<SystemClock>(), &copier, &window, {}, {}}, &window);
    home->resize(480, 720);
    window.show();

    QList<qint64> ticks;
    for (QTimer* t : home->findChildren<QTimer*>())
        if (t->interval() == 1000)
            QObject::connect(t, &QTimer::timeout, [&] { ticks << timer.elapsed(); });
    int files = 0;
    qint64 start = -1, end = -1;
    auto run = [&]() -> QCoro::Task<> {
        start = timer.elapsed();
        while (timer.elapsed() - start < 8000) {
            clock->current += std::chrono::seconds(1); // a new name for each
            if (co_await automatic.backUpNow())
                ++files;
        }
        end = timer.elapsed();
    };
    waitForTask(run());
    qint64 longest = 0;
    int gaps = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        if (ticks[i - 1] >= start && ticks[i] <= end) {
            longest = std::max(longest, ticks[i] - ticks[i - 1]);
            ++gaps;
        }
    std::printf("turning on (one derivation and the first file): %lld ms\n", static_cast<long long>(firstMs));
    std::printf("%d automatic backups of 1,000 accounts in %.1f s (each with the vault's save of its status)\n",
                files, (end - start) / 1000.0);
    std::printf("home-screen ticks meanwhile: %d gaps, the longest %.3f s (target <= 1.1 s)\n", gaps,
                longest / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tickWhileBackingUp();
    return 0;
}
