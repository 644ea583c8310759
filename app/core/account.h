#pragma once
// One stored one-time-password account: its setup key, how codes are made from it, and the names and
// websites the user knows it by. Its JSON object form is the element of the vault and of backups.

#include "json.h"
#include "timestamp.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum class OtpType { totp, hotp };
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
    // not decode, or when the record's period or digits cannot make a code.
    QString codeAt(Timestamp time) const;
};

// The accounts list shares records: screens, dialogs and the bridge hold the same objects the vault owns.
using AccountPtr = std::shared_ptr<Account>;

// A fresh id: 16 secure random bytes as 32 lower-case hexadecimal digits.
QString newId();
