/*
 * Builds the display and screen-reader text for codes and accounts, keeping no state between
 * calls.
 */
#include "ui/format.h"

#include "core/account.h"

namespace zendari {

QString groupCode(const QString& code) {
    if (code.size() == 6)
        return code.left(3) + u' ' + code.mid(3);
    if (code.size() == 8)
        return code.left(4) + u' ' + code.mid(4);
    return code;
}

QString accountTitle(const Account& account) {
    return account.issuer.isEmpty() ? account.label : account.issuer;
}

QString spokenCode(const QString& code) {
    QString out;
    // Room for a space with every character; six digits fill 11 of the 12.
    out.reserve(code.size() * 2);
    for (const QChar c : code) {
        if (!out.isEmpty())
            out += u' ';
        out += c;
    }
    return out;
}

} // namespace zendari
