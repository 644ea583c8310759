// codeAt for a time-based SHA-1 account, next to a bare OpenSSL HMAC-SHA1 of the same 8-byte message.
// codeAt's figure includes decoding the base32 secret, which it does on every call by design.

#include "bench_main.h"
#include "core/account.h"
#include "core/base32.h"
#include "core/totp.h"

#include <openssl/evp.h>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

const QString kSecret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s; // the 20-byte key of the RFC vectors

void codeAtTotpSha1(benchmark::State& state) {
    const Account account(u"id"_s, u"ACME"_s, u"alice"_s, kSecret);
    Timestamp t = fromUnixSeconds(1700000000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(account.codeAt(t));
        t += std::chrono::seconds(30);
    }
}
BENCHMARK(codeAtTotpSha1);

void rawHmacSha1(benchmark::State& state) {
    const QByteArray key = base32Decode(kSecret);
    unsigned char message[8] = {0, 0, 0, 0, 0x03, 0x60, 0x77, 0x40};
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLen = 0;
    for (auto _ : state) {
        EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.constData(), size_t(key.size()), message,
                  sizeof message, out, sizeof out, &outLen);
        benchmark::DoNotOptimize(out);
        ++message[7];
    }
}
BENCHMARK(rawHmacSha1);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv, {{"codeAtTotpSha1", "rawHmacSha1", 1.5}});
}
