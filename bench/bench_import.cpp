// Unlocking an encrypted Aegis export with its default scrypt parameters (N = 2^15, r = 8, p = 1):
// importAccounts, which reads the whole file on a worker thread (scrypt, unwrapping the master key,
// decrypting and reading the database), next to OpenSSL's EVP_PBE_scrypt alone on the same inputs.
// While the unlock runs, a 10 ms timer on this thread counts its ticks: the event loop keeps running. The
// CPU column is the whole process's (the worker thread included), which the machine's load disturbs less.

#include "bench_main.h"
#include "core/importers/import.h"
#include "core/json.h"
#include "core/wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <openssl/evp.h>

using namespace zendari;

namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

QByteArray fixture() {
    QFile f(QStringLiteral(TEST_DATA_DIR "/import/aegis-encrypted.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

void unlockAegisOnWorker(benchmark::State& state) {
    const QByteArray file = fixture();
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    for (auto _ : state) {
        const ImportResult result = waitForTask(importAccounts(file, kPassword));
        if (result.accounts.size() != 3)
            state.SkipWithError("wrong accounts");
    }
    state.counters["uiTicksPerUnlock"] = benchmark::Counter(double(ticks) / double(state.iterations()));
}
BENCHMARK(unlockAegisOnWorker)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void opensslScrypt(benchmark::State& state) {
    // The first password slot's parameters, straight from the file.
    const Json slot = Json::parse(fixture().toStdString())["header"]["slots"][0];
    const QByteArray salt = QByteArray::fromHex(QByteArray::fromStdString(slot["salt"].get<std::string>()));
    const QByteArray password = kPassword.toUtf8();
    unsigned char key[32];
    for (auto _ : state) {
        if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()),
                           slot["n"].get<uint64_t>(), slot["r"].get<uint64_t>(), slot["p"].get<uint64_t>(),
                           64 << 20, key, sizeof key) != 1)
            state.SkipWithError("scrypt failed");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(opensslScrypt)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
                                {{"unlockAegisOnWorker/iterations:20/process_time/real_time",
                                  "opensslScrypt/iterations:20/process_time/real_time", 1.10}});
}
