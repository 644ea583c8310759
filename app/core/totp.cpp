/*
 * Turns an account's secret and a moving factor into a one-time code. Account::codeAt checks the
 * bounds, decodes the base32 secret and picks the factor, either the stored counter or the time
 * step; hotp then runs the HMAC over it and cuts the result down to decimal digits. Producing a
 * code leaves the counter where it is, so advanceCounter is a separate call.
 */
#include "totp.h"

#include "base32.h"
#include "crypto.h"
#include "format_error.h"

#include <array>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

crypto::Hash hashOf(OtpAlgorithm algorithm) {
    switch (algorithm) {
    case OtpAlgorithm::sha256:
        return crypto::Hash::sha256;
    case OtpAlgorithm::sha512:
        return crypto::Hash::sha512;
    case OtpAlgorithm::sha1:
        break;
    }
    return crypto::Hash::sha1;
}

} // namespace

QString hotp(QByteArrayView key, qint64 counter, OtpAlgorithm algorithm, qint64 digits) {
    if (digits < 1 || digits > 18)
        throw FormatError(u"This account's number of digits can't make a code."_s);

    std::array<char, 8> message{};
    auto c = std::uint64_t(counter); // two's complement, most significant byte first
    for (int i = 7; i >= 0; --i, c >>= 8)
        message[std::size_t(i)] = char(c & 0xFF);

    QByteArray mac = crypto::hmac(hashOf(algorithm), key, QByteArrayView(message.data(), 8));
    // Declared after mac, so it is destroyed first, while the bytes still exist.
    const crypto::WipeOnExit wipeMac(mac);
    const auto* b = reinterpret_cast<const std::uint8_t*>(mac.constData());
    // The last byte's low four bits give an offset of 0 to 15, so the four bytes read end at index
    // 18 at most, inside even SHA-1's 20.
    const int offset = b[mac.size() - 1] & 0x0F;
    // Masking the top bit leaves 31 bits, never negative. With 6 digits, 1284755224 gives 755224.
    const std::int64_t value = (std::int64_t(b[offset] & 0x7F) << 24) | (std::int64_t(b[offset + 1]) << 16) |
                               (std::int64_t(b[offset + 2]) << 8) | std::int64_t(b[offset + 3]);

    std::int64_t power = 1;
    for (qint64 i = 0; i < digits; ++i)
        power *= 10;
    return QString::number(value % power).rightJustified(qsizetype(digits), u'0');
}

qint64 unixSeconds(Timestamp t) {
    // Milliseconds rounded down, then whole seconds towards zero, as the time step is defined.
    const qint64 ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms / 1000;
}

namespace {

[[noreturn]] void refuseStep() {
    throw FormatError(u"This account's time step can't make a code."_s);
}

} // namespace

qint64 secondsLeft(qint64 period, Timestamp now) {
    if (!periodInBounds(period))
        refuseStep();
    const qint64 s = unixSeconds(now);
    // The second remainder handles times before 1970: for s = -1 and period 30, -1 becomes 29,
    // leaving 1 second.
    const qint64 mod = ((s % period) + period) % period;
    return period - mod;
}

QString Account::codeAt(Timestamp time) const {
    if (type == OtpType::totp && !periodInBounds(period))
        refuseStep();
    if (type == OtpType::hotp && !counterInBounds(counter))
        throw FormatError(u"This account's counter can't make a code."_s);
    QByteArray key = base32Decode(secret);
    const crypto::WipeOnExit wipeKey(key);
    // Division truncates: second 59 with period 30 is step 1.
    const qint64 movingFactor = type == OtpType::hotp ? counter : unixSeconds(time) / period;
    return hotp(key, movingFactor, algorithm, digits);
}

void Account::advanceCounter() {
    // Stops at the top of the bounds, so that the counter can never wrap to a negative number.
    if (!counterInBounds(counter) || counter == kMaxCounter)
        throw FormatError(u"This account's counter can't go any further."_s);
    ++counter;
}

} // namespace zendari
