#include "bridge/rate_limit.h"

namespace zendari {

namespace {

// Drops the times older than the window, and any after now (the clock was set back).
void prune(std::deque<Timestamp>& times, Timestamp now, std::chrono::microseconds window) {
    while (!times.empty() && times.front() < now - window)
        times.pop_front();
    while (!times.empty() && times.back() > now)
        times.pop_back();
}

// Drops every origin whose times have all left the window.
void pruneAll(QHash<QString, std::deque<Timestamp>>& byOrigin, Timestamp now,
              std::chrono::microseconds window) {
    for (auto it = byOrigin.begin(); it != byOrigin.end();) {
        prune(it.value(), now, window);
        it = it.value().empty() ? byOrigin.erase(it) : std::next(it);
    }
}

} // namespace

bool BridgeRateLimits::admitCodeRequest(const QString& origin, Timestamp now) {
    pruneAll(_codeRequests, now, kCodeWindow);
    Times& times = _codeRequests[origin];
    if (times.size() >= kCodesPerSecond)
        return false;
    times.push_back(now);
    return true;
}

bool BridgeRateLimits::admitPairing(const QString& origin, Timestamp now) {
    pruneAll(_pairingStarts, now, kPairingWindow);
    const auto mine = _pairingStarts.find(origin);
    if (mine != _pairingStarts.end()) {
        if (mine->size() >= kPairingsPerOrigin)
            return false;
        mine->push_back(now);
        return true;
    }
    if (_pairingStarts.size() >= kPairingOrigins)
        return false;
    _pairingStarts[origin].push_back(now);
    return true;
}

} // namespace zendari
