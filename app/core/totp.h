#pragma once
// One-time codes: HOTP (RFC 4226) with a choice of hash, and the time step of TOTP (RFC 6238).
// Account::codeAt lives here too.

#include "account.h"

#include <QByteArrayView>
#include <QString>

namespace zendari {

// The code for a counter, `digits` long with leading zeros kept. Throws FormatError for digits outside
// 1..18, the range in which the code fits a signed 64-bit power of ten.
QString hotp(QByteArrayView key, qint64 counter, OtpAlgorithm algorithm, qint64 digits);

// Seconds left in the current time step: from `period` down to 1, never 0. Throws FormatError for a period
// outside its bounds (see account.h), like codeAt.
qint64 secondsLeft(qint64 period, Timestamp now);

// Unix seconds with the fraction dropped, as the time step counts them.
qint64 unixSeconds(Timestamp t);

} // namespace zendari
