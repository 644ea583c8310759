// The home screen's one-second tick while a backup's key is derived under the busy overlay: the derivation
// (600,000 PBKDF2 iterations, the real one) runs on its worker, so the ticks should keep their rhythm.
// Prints the longest gap between two ticks while derivations run back to back for about eight seconds.

#include "core/backup.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "ui/busy.h"
#include "ui/clipboard.h"
#include "ui/home.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace zendari;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyTheme(resolveTheme(QStringLiteral("dark"), true));

    QTemporaryDir dir;
    auto vault = openVault(std::make_shared<MemorySecureStorage>(), dir.path());
    waitForTask(vault->load());
    for (int i = 0; i < 50; ++i)
        vault->accounts.append(std::make_shared<Account>(newId(), QStringLiteral("Issuer %1").arg(i),
                                                         QStringLiteral("user%1").arg(i),
                                                         QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")));
    CodeCopier copier(std::make_shared<SystemClipboard>());
    QWidget window;
    window.resize(480, 720);
    auto* home = new HomeScreen(*vault, {std::make_shared<SystemClock>(), &copier, &window, {}, {}}, &window);
    home->resize(480, 720);
    window.show();

    QElapsedTimer clock;
    clock.start();
    QList<qint64> ticks;
    for (QTimer* t : home->findChildren<QTimer*>())
        if (t->interval() == 1000)
            QObject::connect(t, &QTimer::timeout, [&] { ticks << clock.elapsed(); });

    int derivations = 0;
    qint64 busyStart = -1, busyEnd = -1;
    auto run = [&]() -> QCoro::Task<> {
        busyStart = clock.elapsed();
        while (clock.elapsed() - busyStart < 8000) {
            QCoro::Task<QString> sealing = exportBackup(vault->accounts, QStringLiteral("correct horse"));
            co_await _busy(&window, QStringLiteral("Encrypting backup…"), std::move(sealing));
            ++derivations;
        }
        busyEnd = clock.elapsed();
    };
    waitForTask(run());

    qint64 longest = 0;
    int during = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        if (ticks[i - 1] >= busyStart && ticks[i] <= busyEnd) {
            longest = std::max(longest, ticks[i] - ticks[i - 1]);
            ++during;
        }
    std::printf("%d derivations of 600,000 iterations in %.1f s under the busy overlay\n", derivations,
                (busyEnd - busyStart) / 1000.0);
    std::printf("home-screen ticks while busy: %d gaps, the longest %.3f s (target <= 1.1 s)\n", during,
                longest / 1000.0);
    return 0;
}
