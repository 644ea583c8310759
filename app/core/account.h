#pragma once
// One stored one-time-password account: its setup key, how codes are made from it, and the names and
// websites the user knows it by. Its JSON object form is the element of the vault and of backups.

#include "json.h"
#include "timestamp.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zendari {

enum class OtpType { totp, hotp };

// The bounds of the two moving numbers, decided here once for links, the vault, backups and the bridge.
//
// Period: 1 second to 1 day. Services use 30 or 60 seconds; a step of a day is already far past anything
// a one-time code is good for. Keeping it this small keeps the seconds left in a step a small positive
// number wherever it goes: the home screen's ring and text, and the bridge's reply, which extensions may
// read into 32 bits.
//
// Counter: 0 to 2^53 - 1. It rises by one per code handed out, so no one reaches the top by use (a code a
// second would take 285 million years). 2^53 - 1 is the largest integer that every JSON reader keeps
// exact (JavaScript reads numbers as doubles), and it leaves the 64-bit wrap that raising the counter
// would otherwise hit far out of reach.
//
// Records read from a file keep whatever numbers they hold, so a vault written elsewhere still opens and is
// written back unchanged; a record outside the bounds simply has no code, and its counter doesn't move.
inline constexpr qint64 kMinPeriod = 1;
inline constexpr qint64 kMaxPeriod = 24 * 60 * 60;
inline constexpr qint64 kMaxCounter = (qint64(1) << 53) - 1;

constexpr bool periodInBounds(qint64 period) {
    return period >= kMinPeriod && period <= kMaxPeriod;
}
constexpr bool counterInBounds(qint64 counter) {
    return counter >= 0 && counter <= kMaxCounter;
}
enum class OtpAlgorithm { sha1, sha256, sha512 };

QString typeName(OtpType type);
QString algorithmName(OtpAlgorithm algorithm);
// The value whose name is exactly `name` ("totp", "sha256", ...), or none.
std::optional<OtpType> otpTypeFromName(QStringView name);
std::optional<OtpAlgorithm> otpAlgorithmFromName(QStringView name);

class Account {
public:
    // Construction checks nothing: the entry paths validate first.
    Account(QString id, QString issuer, QString label, QString secret, OtpType type = OtpType::totp,
            OtpAlgorithm algorithm = OtpAlgorithm::sha1, qint64 digits = 6, qint64 period = 30,
            qint64 counter = 0, QStringList domains = {}, std::optional<Timestamp> createdAt = std::nullopt,
            qint64 order = 0);

    QString id;
    OtpType type;
    QString issuer;
    QString label;
    QString secret; // base32 text as received; decoded afresh for every code
    OtpAlgorithm algorithm;
    qint64 digits;
    qint64 period;
    qint64 counter;
    QStringList domains;
    Timestamp createdAt;
    qint64 order;

    // The twelve-member object, in the stored member order.
    Json toJson() const;
    // The same object as compact JSON text, appended to `out` without building a DOM.
    void appendJson(std::string& out) const;
    // Throws FormatError on a missing member, a wrong JSON type, an unknown enumeration name or a bad date.
    static Account fromJson(const Json& object);

    // The code at a moment; never changes the counter. Throws FormatError when the stored secret does
    // not decode, or when the record's period, counter or digits cannot make a code.
    QString codeAt(Timestamp time) const;

    // Uses up the current counter-based code: raises the counter by one. Throws FormatError, changing
    // nothing, when the counter is already at the top of its bounds (or outside them).
    void advanceCounter();
};

// The accounts list shares records: screens, dialogs and the bridge hold the same objects the vault owns.
using AccountPtr = std::shared_ptr<Account>;

// A fresh id: 16 secure random bytes as 32 lower-case hexadecimal digits.
QString newId();

} // namespace zendari
