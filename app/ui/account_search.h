#pragma once
// How a search text picks accounts, the one rule for every place that searches them (the home screen, the
// quick-copy box): the issuer, the label or a website contains the text, ignoring case and the spaces
// around it. The secret and the code are never searched.

#include "core/account.h"

#include <QList>
#include <QString>

namespace zendari {

// The accounts the query lets through, in list order; all of them for an empty or blank query.
QList<AccountPtr> searchAccounts(const QList<AccountPtr>& accounts, const QString& query);

} // namespace zendari
