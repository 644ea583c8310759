// Helper for the crash-safety test: opens the vault in argv[1] with the key argv[2] (base64) and saves it
// again and again, one account more each time, printing the account count after each save until killed.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"

#include <QCoreApplication>
#include <cstdio>

using namespace zendari;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 1;
    auto storage = std::make_shared<MemorySecureStorage>();
    storage->entries.insert(QStringLiteral("vault_key_v1"), QString::fromLatin1(argv[2]));
    auto vault = openVault(storage, QString::fromLocal8Bit(argv[1]));
    waitForTask(vault->load());
    std::printf("ready %lld\n", static_cast<long long>(vault->accounts.size()));
    std::fflush(stdout);
    for (;;) {
        const QString label = QString::number(vault->accounts.size());
        vault->accounts.append(std::make_shared<Account>(newId(), QStringLiteral("Crash"), label,
                                                         QStringLiteral("JBSWY3DPEHPK3PXP")));
        waitForTask(vault->save());
        std::printf("%lld\n", static_cast<long long>(vault->accounts.size()));
        std::fflush(stdout);
    }
}
