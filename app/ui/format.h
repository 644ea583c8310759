#pragma once
// How accounts and codes are written on screen.

#include <QString>

namespace zendari {

class Account;

// 6 digits as "123 456", 8 as "1234 5678"; any other length unchanged.
QString groupCode(const QString& code);
// The issuer, or the label when there is no issuer.
QString accountTitle(const Account& account);
// Digits separated by spaces, so that a screen reader reads them one by one: "1 2 3 4 5 6".
QString spokenCode(const QString& code);

} // namespace zendari
