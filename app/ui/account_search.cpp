/*
 * Tests accounts one by one with a lowered substring match, looking at the websites only when
 * issuer and label both failed, and adds the shared pointers themselves rather than copies.
 */
#include "ui/account_search.h"

namespace zendari {

QList<AccountPtr> searchAccounts(const QList<AccountPtr>& accounts, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return accounts;
    QList<AccountPtr> found;
    for (const AccountPtr& a : accounts) {
        bool match = a->issuer.toLower().contains(q) || a->label.toLower().contains(q);
        for (qsizetype i = 0; !match && i < a->domains.size(); ++i)
            match = a->domains[i].toLower().contains(q);
        if (match)
            found.append(a);
    }
    return found;
}

} // namespace zendari
