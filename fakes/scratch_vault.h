#pragma once
// A loaded vault in a scratch folder with its key in in-memory secure storage, and a look at what is on
// disk through a second, freshly loaded vault.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zendari {

class ScratchVault {
public:
    ScratchVault() : vault(openVault(storage, dir.path())) { waitForTask(vault->load()); }

    // What a new start of the program would read.
    std::unique_ptr<Vault> reopened() const {
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        return v;
    }
    QStringList savedLabels() const {
        QStringList out;
        const std::unique_ptr<Vault> v = reopened();
        for (const AccountPtr& a : v->accounts)
            out << a->label;
        return out;
    }
    // The accounts folder becomes a file, so every later write to it fails; undone by `restoreFolder`.
    void breakFolder() {
        QDir().rename(dir.path(), dir.path() + QStringLiteral(".away"));
        QFile blocker(dir.path());
        blocker.open(QIODevice::WriteOnly);
    }
    void restoreFolder() {
        QFile::remove(dir.path());
        QDir().rename(dir.path() + QStringLiteral(".away"), dir.path());
    }

    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::unique_ptr<Vault> vault;
};

} // namespace zendari
