// The first look at a loopback connection: any bytes buffered so far give one of the gate's verdicts.
// Whatever follows a complete head can't change the verdict, since the gate decides on the head alone.

#include "bridge/connection_gate.h"
#include "fuzz_support.h"

using namespace zendari;

namespace {
constexpr qsizetype kMaxHead = 16 * 1024;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The gate peeks at most one byte more than a head may hold.
    const QByteArray buffered = fuzz::bytes(data, std::min<std::size_t>(size, kMaxHead + 1));
    using Verdict = ConnectionGate::Verdict;
    const Verdict verdict = ConnectionGate::judge(buffered, kMaxHead);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if ((verdict == Verdict::incomplete || verdict == Verdict::tooLarge) != (end < 0))
        fuzz::broken("the gate waits exactly while the head is unfinished");
    if (end >= 0 &&
        ConnectionGate::judge(buffered.first(end + 4) + "GET / HTTP/1.1\r\n", kMaxHead) != verdict)
        fuzz::broken("bytes after the head don't change the verdict");
    return 0;
}
