#pragma once
// What the format readers share: each reads one app's export into an ImportResult, checking every entry
// the way a pasted setup link is checked.

#include "core/importers/import.h"
#include "core/json.h"

namespace zendari::importers {

// One entry as the apps describe it. Numbers stay as JSON values: each app writes them its own way, and
// the checks below read them like a link's parameters.
struct Entry {
    QString type; // "totp" or "hotp" in any case; anything else is a kind of code we don't make
    QString issuer;
    QString label;
    const Json* secret = nullptr;
    const Json* algorithm = nullptr;
    const Json* digits = nullptr;
    const Json* period = nullptr;
    const Json* counter = nullptr;
};

// Adds the entry's account to `result`, or counts the entry as skipped when it can't be used here.
void addEntry(ImportResult& result, const Entry& entry);

// The member `key` of an object, or null when it is absent (or the value isn't an object).
const Json* member(const Json& object, const char* key);
// A string member as text; empty when absent or not a string.
QString textMember(const Json& object, const char* key);

// Messages shared by the readers.
QString damagedMessage();
QString newerVersionMessage(ImportFormat format);

bool isAegis(const Json& root);
ImportResult readAegis(const Json& root, const std::optional<QByteArray>& password);

bool isTwoFas(const Json& root);
ImportResult readTwoFas(const Json& root, const std::optional<QByteArray>& password);

bool isAndOtp(const Json& root);
ImportResult readAndOtp(const Json& root);

// Nothing when the text holds no setup link at all.
std::optional<ImportResult> readSetupLinks(QStringView text);

// Outside JSON (the file, or what an encrypted file decrypts to); throws UserFacingError when damaged.
Json parseImportJson(QByteArrayView bytes);

} // namespace zendari::importers
