// Saving and loading a vault of 10,000 accounts, next to the floor: writing and fsyncing the same number
// of bytes to a file. And the longest a failed open can take: a damaged vault file at the size bound, which
// is read, scanned, decoded and decrypted before the tag check refuses it.

#include "bench_main.h"
#include "core/file_io.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 10000;

struct BigVault {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::unique_ptr<Vault> vault = openVault(storage, dir.path());

    BigVault() {
        waitForTask(vault->load());
        for (int i = 0; i < kAccounts; ++i)
            vault->accounts.append(std::make_shared<Account>(
                newId(), u"Issuer %1"_s.arg(i), u"user%1@example.com"_s.arg(i), u"JBSWY3DPEHPK3PXPJBSWY3DP"_s,
                OtpType::totp, OtpAlgorithm::sha1, 6, 30, 0, QStringList{u"example.com"_s}));
        waitForTask(vault->save());
    }
    qint64 fileSize() const { return QFileInfo(vault->file()).size(); }
};

BigVault& bigVault() {
    static BigVault v;
    return v;
}

void vaultSave10k(benchmark::State& state) {
    BigVault& v = bigVault();
    for (auto _ : state)
        waitForTask(v.vault->save());
    state.SetBytesProcessed(state.iterations() * v.fileSize());
}
BENCHMARK(vaultSave10k)->Unit(benchmark::kMillisecond);

void vaultLoad10k(benchmark::State& state) {
    BigVault& v = bigVault();
    auto reader = openVault(v.storage, v.dir.path());
    for (auto _ : state)
        waitForTask(reader->load());
    state.SetBytesProcessed(state.iterations() * v.fileSize());
}
// The opening runs on a worker thread: count the whole process's CPU time, not only this thread's.
BENCHMARK(vaultLoad10k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void vaultLoadDamaged64MiB(benchmark::State& state) {
    BigVault& v = bigVault();
    QTemporaryDir dir;
    // A well-formed file of exactly the size bound whose ciphertext fails its tag: the worst case.
    std::string text = R"({"v":1,"nonce":"AAAAAAAAAAAAAAAA","ct":")";
    const std::string tail = R"(","mac":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    const std::size_t ctChars = (std::size_t(kMaxInputFileBytes) - text.size() - tail.size()) / 4 * 4;
    text.append(ctChars, 'Q');
    text += tail;
    replaceFileDurably(dir.path() + u"/vault.json"_s, QByteArrayView(text.data(), qsizetype(text.size())));
    auto reader = openVault(v.storage, dir.path());
    for (auto _ : state) {
        try {
            waitForTask(reader->load());
        } catch (const VaultException&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
}
BENCHMARK(vaultLoadDamaged64MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The floor: the same number of bytes written and fsynced, nothing else.
void writeAndFsyncSameBytes(benchmark::State& state) {
    BigVault& v = bigVault();
    const QByteArray bytes(v.fileSize(), 'x');
    const QString path = v.dir.path() + u"/floor.bin"_s;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.flush();
        ::fsync(f.handle());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(writeAndFsyncSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(argc, argv, {{"vaultSave10k", "writeAndFsyncSameBytes", 3.0}});
}
