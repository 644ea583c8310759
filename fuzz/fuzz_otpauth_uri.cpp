// Setup links: any text either reads or fails with a format error; a link that reads can make a code or
// says why not; and what toOtpauthUri writes for it reads back to the same account.

#include "core/format_error.h"
#include "core/otpauth_uri.h"
#include "fuzz_support.h"

#include <QRegularExpression>
#include <optional>

using namespace zendari;

namespace {

// Accounts whose names the link format itself can't carry through a write and a read: an issuer holding a
// colon (the label splits there on the way back), a name holding a valid percent escape (kept as an
// escape when written, decoded when read), and names made only of dots (path segments that URI rules
// remove). An empty issuer with a colon in the label is the documented exception.
bool roundTripsByDesign(const Account& a) {
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    const auto dotsOnly = [](const QString& s) { return !s.isEmpty() && s.count(u'.') == s.size(); };
    if (a.issuer.contains(u':') || (a.issuer.isEmpty() && a.label.contains(u':')))
        return false;
    if (a.issuer.contains(escape) || a.label.contains(escape))
        return false;
    return !dotsOnly(a.label) && !dotsOnly(a.issuer) && !dotsOnly(a.issuer + u':' + a.label);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<Account> account;
    try {
        account = parseOtpauthUri(fuzz::text(data, size));
    } catch (const FormatError&) {
        return 0;
    }

    try {
        (void)account->codeAt(fromUnixSeconds(1700000000));
    } catch (const FormatError&) {
    }

    if (!roundTripsByDesign(*account))
        return 0;
    std::optional<Account> again;
    try {
        again = parseOtpauthUri(toOtpauthUri(*account));
    } catch (const FormatError&) {
        fuzz::broken("a written link reads back");
    }
    const Account& a = *account;
    const Account& b = *again;
    if (a.type != b.type || a.issuer.trimmed() != b.issuer || a.label.trimmed() != b.label ||
        a.secret != b.secret || a.algorithm != b.algorithm || a.digits != b.digits)
        fuzz::broken("a written link reads back to the same account");
    if (a.type == OtpType::totp ? a.period != b.period : a.counter != b.counter)
        fuzz::broken("a written link keeps its period or counter");
    return 0;
}
