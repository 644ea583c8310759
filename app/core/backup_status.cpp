/*
 * Keeps a running count of account changes and two marks against it, one for the latest backup and
 * one for the closed reminder, in a single JSON object of the vault's settings. Each update reads
 * that object into a struct, alters it and writes it back whole, so two updates of the same
 * settings must not overlap. Reading holds both marks at or below the count, and the reminder is
 * due only while both are below it.
 */
#include "core/backup_status.h"

#include "core/vault.h"

namespace zendari {

namespace {

constexpr char kKey[] = "backupStatus";

// A missing, non-integer or negative member gives 0, so 3.5 and "3" count as absent.
qint64 count(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? std::max<qint64>(0, it->get<qint64>()) : 0;
}

std::optional<Timestamp> instant(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return parseIso8601(fromUtf8(it->get_ref<const std::string&>()));
}

} // namespace

BackupStatus BackupStatus::read(const Json& settings) {
    BackupStatus s;
    const auto it = settings.find(kKey);
    if (it == settings.end() || !it->is_object())
        return s;
    s.changes = count(*it, "changes");
    s.changedAt = instant(*it, "changedAt");
    // Without the bound, a stored mark of 9 beside a count of 5 would keep the reminder silent
    // until the tenth change. The count has to be read first.
    s.backedUpChanges = std::min(count(*it, "backedUpChanges"), s.changes);
    s.backedUpAt = instant(*it, "backedUpAt");
    s.dismissedChanges = std::min(count(*it, "dismissedChanges"), s.changes);
    return s;
}

void BackupStatus::write(Json& settings) const {
    Json o = Json::object();
    o["changes"] = changes;
    if (changedAt)
        o["changedAt"] = toUtf8(formatIso8601Utc(*changedAt));
    o["backedUpChanges"] = backedUpChanges;
    if (backedUpAt)
        o["backedUpAt"] = toUtf8(formatIso8601Utc(*backedUpAt));
    o["dismissedChanges"] = dismissedChanges;
    // Replaces the whole object, so members that the struct doesn't hold are dropped.
    settings[kKey] = std::move(o);
}

void noteAccountsChanged(Json& settings, Timestamp now) {
    BackupStatus s = BackupStatus::read(settings);
    ++s.changes;
    s.changedAt = now;
    s.write(settings);
}

void noteBackedUp(Json& settings, qint64 changesHeld, Timestamp now) {
    BackupStatus s = BackupStatus::read(settings);
    // A slow backup may end after a newer one: the status never goes back.
    if (changesHeld < s.backedUpChanges)
        return;
    // With a count of 9 and a backup that holds 7, the mark becomes 7 and two changes still count
    // as not backed up. An equal mark gets this far too and renews the time.
    s.backedUpChanges = std::min(changesHeld, s.changes);
    s.backedUpAt = now;
    s.write(settings);
}

void dismissBackupReminder(Json& settings) {
    BackupStatus s = BackupStatus::read(settings);
    // Closed at 7, the reminder stays away until the count reaches 8. The backup mark is left
    // alone.
    s.dismissedChanges = s.changes;
    s.write(settings);
}

bool backupReminderDue(const Vault& vault) {
    if (vault.accounts.isEmpty())
        return false;
    const BackupStatus s = BackupStatus::read(vault.settings);
    return s.changedSinceBackup() && s.dismissedChanges < s.changes;
}

} // namespace zendari
