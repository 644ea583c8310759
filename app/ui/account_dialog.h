#pragma once
// The one dialog in which the user reviews and edits an account's service, account name and websites.

#include "core/account.h"
#include "core/clock.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

// Opens the dialog over `host`. True when the user confirmed, and then the account has been updated;
// false, with the account untouched, otherwise. Clicking beside the dialog means not confirmed.
QCoro::Task<bool> showAccountDialog(QWidget* host, std::shared_ptr<Account> account, QString confirmLabel,
                                    QString title, std::shared_ptr<const Clock> clock);

// The bare host name of one typed website entry: no scheme, path, query, fragment, port or "www.".
QString normalizeDomain(const QString& text);

} // namespace zendari
