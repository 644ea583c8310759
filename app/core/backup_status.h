#pragma once
// What the program knows about how well the accounts are backed up, kept in the vault's settings under
// "backupStatus": how many times the accounts have changed and when last, how many of those changes the
// latest backup holds and when it was made, and up to which change the reminder was closed. It survives
// restarts with the vault and goes nowhere else (a backup holds accounts only).

#include "core/json.h"
#include "core/timestamp.h"

#include <QtGlobal>
#include <optional>

namespace zendari {

class Vault;

struct BackupStatus {
    qint64 changes = 0;         // changes to the accounts, counted from the first one this program saw
    std::optional<Timestamp> changedAt;
    qint64 backedUpChanges = 0; // of those, how many the latest backup (of any kind) holds
    std::optional<Timestamp> backedUpAt;
    qint64 dismissedChanges = 0; // the reminder was closed when `changes` was this

    // Missing or malformed members read as their defaults: the map may have come from anywhere.
    static BackupStatus read(const Json& settings);
    void write(Json& settings) const;

    bool changedSinceBackup() const { return changes > backedUpChanges; }
};

// Counts a change of the accounts; the vault tells of one during the save that writes it.
void noteAccountsChanged(Json& settings, Timestamp now);
// A backup holding the accounts as they were after `changesHeld` changes was written at `now`.
void noteBackedUp(Json& settings, qint64 changesHeld, Timestamp now);
// "Changes are not backed up" is closed until the next change.
void dismissBackupReminder(Json& settings);
// Whether the home screen shows "Changes are not backed up": there are accounts, they changed since the
// latest backup, and the reminder wasn't closed since the latest change.
bool backupReminderDue(const Vault& vault);

} // namespace zendari
