// Text files of setup links, one per line, as many apps (and our own plain export) write them. A line with
// an otpauth-migration:// link is read as a Google Authenticator export and may bring several accounts.

#include "core/google_migration.h"
#include "core/importers/readers.h"
#include "core/otpauth_uri.h"

namespace zendari {

using namespace Qt::StringLiterals;

namespace importers {

std::optional<ImportResult> readSetupLinks(QStringView text) {
    ImportResult result{ImportFormat::setupLinks, {}, 0};
    bool sawLink = false;
    for (QStringView line : text.tokenize(u'\n')) {
        line = line.trimmed(); // also drops the \r of Windows line ends
        if (line.isEmpty())
            continue;
        try {
            if (line.startsWith(u"otpauth-migration:"_s, Qt::CaseInsensitive)) {
                sawLink = true;
                result.accounts.append(parseGoogleMigration(line.toString()));
            } else if (line.startsWith(u"otpauth:"_s, Qt::CaseInsensitive)) {
                sawLink = true;
                result.accounts.append(std::make_shared<Account>(parseOtpauthUri(line.toString())));
            } else {
                ++result.skipped; // a heading or a note between the links
            }
        } catch (const FormatError&) {
            ++result.skipped;
        }
    }
    if (!sawLink)
        return std::nullopt;
    return result;
}

} // namespace importers

} // namespace zendari
