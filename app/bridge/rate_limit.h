#pragma once
// The bridge's rate limits, kept in memory: code requests per origin (five a second), and new pairings per
// origin (three a minute) from at most six origins a minute. Time comes in from the caller's clock, so a
// test moves it instead of waiting.

#include "core/timestamp.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <cstddef>
#include <deque>

namespace zendari {

class BridgeRateLimits {
public:
    static constexpr std::size_t kCodesPerSecond = 5;
    static constexpr std::chrono::microseconds kCodeWindow = std::chrono::seconds(1);
    static constexpr std::size_t kPairingsPerOrigin = 3;
    static constexpr qsizetype kPairingOrigins = 6;
    static constexpr std::chrono::microseconds kPairingWindow = std::chrono::minutes(1);

    // A code request ("code" or "codes") from `origin` at `now`: true and recorded when the origin had
    // fewer than five within the last second (one exactly a second old still counts); false and not
    // recorded otherwise.
    bool admitCodeRequest(const QString& origin, Timestamp now);
    // A new pairing from `origin` at `now`: true and recorded while the origin started fewer than three
    // within the last minute, and, for an origin that started none, fewer than six origins did; false and
    // not recorded otherwise. The overall limit counts origins rather than starts, so that an origin's
    // own three starts don't use up the starts of the others.
    bool admitPairing(const QString& origin, Timestamp now);

    // Origins the code limit still remembers. An origin is forgotten once its last request has left the
    // window, so made-up origins cost nothing lasting. (The pairing limit remembers at most six origins: it
    // records only the starts it allowed.)
    qsizetype rememberedOrigins() const { return _codeRequests.size(); }

private:
    using Times = std::deque<Timestamp>;

    QHash<QString, Times> _codeRequests;
    QHash<QString, Times> _pairingStarts;
};

} // namespace zendari
