#pragma once
// Setup links (otpauth://totp/Issuer:name?secret=...), read into a new account and written back out.

#include "account.h"

#include <QString>

namespace zendari {

// Reads a pasted or scanned link. The account gets a fresh id, the current time, no domains and order 0.
// Throws FormatError with a message for the user.
Account parseOtpauthUri(const QString& text);

// The link for an account; reads back through parseOtpauthUri to the same account (apart from id and
// creation time).
QString toOtpauthUri(const Account& account);

// An integer literal as links write them: optional sign, then decimal digits or 0x and hexadecimal digits,
// with white space around it ignored. Nothing for anything else, or for a value outside 64 bits.
std::optional<qint64> parseIntegerLiteral(QStringView text);

} // namespace zendari
