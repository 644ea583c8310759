// The vault's load, both stages, with a fixed key in memory-backed secure storage. The first byte picks
// what the rest is: 0 means the file as it lies on the disk (the outer envelope and its decryption);
// anything else means the clear contents, which the target seals with the vault's own sealing under the
// fixed key, so that the fuzzer reaches the reading of accounts and settings.
//
// load() must either succeed or raise VaultException; any other exception ends the run as a crash. A vault
// that loaded must save and load again to the same accounts and settings.

#include "core/base64.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace zendari;

namespace {

const QByteArray kKey(32, '\x42');

struct Scratch {
    QTemporaryDir dir{fuzz::scratchTemplate()};
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();

    Scratch() {
        storage->entries.insert(QStringLiteral("vault_key_v1"), QString::fromLatin1(encodeBase64(kKey)));
    }
};

Scratch* scratch = nullptr;

std::string asJson(const Vault& vault) {
    std::string out;
    for (const AccountPtr& a : vault.accounts)
        a->appendJson(out);
    out += vault.settings.dump();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    scratch = new Scratch; // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QByteArray contents = data[0] == 0 ? rest : Vault::seal(kKey, rest);
    const std::unique_ptr<Vault> vault = openVault(scratch->storage, scratch->dir.path());
    {
        QFile file(vault->file());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            fuzz::broken("the scratch file can be written");
    }

    try {
        waitForTask(vault->load());
    } catch (const VaultException&) {
        if (!vault->accounts.isEmpty() || vault->settings != Json::object())
            fuzz::broken("a failed load leaves the vault untouched");
        return 0;
    }

    const std::unique_ptr<Vault> reopened = openVault(scratch->storage, scratch->dir.path());
    try {
        waitForTask(vault->save());
        waitForTask(reopened->load());
    } catch (const std::exception&) {
        fuzz::broken("a vault that loaded saves and loads again");
    }
    if (asJson(*vault) != asJson(*reopened))
        fuzz::broken("a vault keeps its accounts and settings through a save");
    return 0;
}
