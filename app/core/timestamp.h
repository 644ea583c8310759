#pragma once
// Instants with microsecond resolution (QDateTime stops at milliseconds) and their ISO-8601 text.

#include <QStringView>
#include <chrono>
#include <optional>
#include <string>

namespace zendari {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// The system clock's current time.
Timestamp nowUtc();

// Timestamp from Unix seconds, for callers that think in seconds.
constexpr Timestamp fromUnixSeconds(std::int64_t seconds) {
    return Timestamp{std::chrono::seconds{seconds}};
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", with three more fraction digits only when the microseconds are not zero.
QString formatIso8601Utc(Timestamp t);
// The same text appended to a byte buffer, for writers that build JSON by hand.
void appendIso8601Utc(std::string& out, Timestamp t);

// Reads a date with an optional time, fraction of a second and zone designator
// ("2024-05-01", "2024-05-01T10:00", "20240501T100000,5+0200", "2024-05-01 10:00:00.123456Z").
// A text without a zone designator is local time. Returns nothing for a text that is not a valid
// date and time.
std::optional<Timestamp> parseIso8601(QStringView text);

} // namespace zendari
