// The backup key derivation (600,000 iterations of PBKDF2-HMAC-SHA256) through _deriveKey, which hops to a
// worker thread and back, next to OpenSSL's PKCS5_PBKDF2_HMAC called directly on this thread.

#include "bench_main.h"
#include "core/backup.h"
#include "core/wait.h"

#include <QCoreApplication>
#include <openssl/evp.h>

using namespace zendari;

namespace {

const QByteArray kSalt = QByteArray::fromHex("00112233445566778899aabbccddeeff");

void deriveKeyThroughWorker(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            waitForTask(_deriveKey(QStringLiteral("correct horse battery"), kSalt, 600000)));
}
BENCHMARK(deriveKeyThroughWorker)->Unit(benchmark::kMillisecond)->Iterations(10);

void pbkdf2Direct(benchmark::State& state) {
    const QByteArray password = "correct horse battery";
    unsigned char key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(kSalt.constData()), int(kSalt.size()),
                          600000, EVP_sha256(), 32, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(pbkdf2Direct)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(
        argc, argv, {{"deriveKeyThroughWorker/iterations:10", "pbkdf2Direct/iterations:10", 1.05}});
}
