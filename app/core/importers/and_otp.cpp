// andOTP's plain JSON backups: an array of entries, each with "secret", "issuer", "label", "type"
// ("TOTP", "HOTP", "STEAM"), "algorithm", "digits", "period" and, for counter-based ones, "counter".

#include "core/importers/readers.h"

namespace zendari::importers {

bool isAndOtp(const Json& root) {
    if (!root.is_array())
        return false;
    for (const Json& e : root)
        if (!e.is_object() || !e.contains("secret"))
            return false;
    return true;
}

ImportResult readAndOtp(const Json& root) {
    ImportResult result{ImportFormat::andOtp, {}, 0};
    for (const Json& e : root) {
        const Entry entry{textMember(e, "type"), textMember(e, "issuer"), textMember(e, "label"),
                          member(e, "secret"),   member(e, "algorithm"),  member(e, "digits"),
                          member(e, "period"),   member(e, "counter")};
        addEntry(result, entry);
    }
    return result;
}

} // namespace zendari::importers
