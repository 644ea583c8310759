#pragma once
// Automatic backups: a while after the accounts change, an ordinary encrypted backup file is written, on a
// worker, into a folder the user chose; the newest 20 of them are kept. The key derived from the user's
// passphrase is kept in secure storage beside the vault key, so later files need no passphrase and no
// derivation. Its settings live in the vault's settings map under "autoBackup".

#include "core/clock.h"
#include "core/secure_storage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class QTimer;

namespace zendari {

class Vault;

class AutoBackup : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<SecureStorage> storage;
        std::shared_ptr<const Clock> clock;
        // How long the accounts must stay unchanged before a backup is written: a burst of changes (an
        // import, a few edits) makes one file.
        std::chrono::milliseconds delay{std::chrono::seconds(10)};
    };

    // The entry in secure storage: {"salt": base64, "key": base64} of the derivation.
    static constexpr char kSecretName[] = "auto_backup_key_v1";
    // Automatic files kept in the folder; older ones the program wrote are deleted.
    static constexpr int kKeptFiles = 20;

    // Follows the vault's changes from now on; the vault must outlive this.
    AutoBackup(Vault& vault, Options options, QObject* parent = nullptr);
    ~AutoBackup() override;

    bool isOn() const;
    QString folder() const;
    // When the newest automatic file was written, if one was.
    std::optional<Timestamp> lastWritten() const;
    // "Zendari Auth backup 2025-03-14 091500.zendariauth", in local time.
    static QString fileNameFor(Timestamp t);
    // Where the folder dialog starts: "Zendari Auth backups" in the user's documents.
    static QString proposedFolder();

    // Once the vault is open: when on, and the accounts changed after the newest file, writes one now.
    void start();

    // Turns automatic backups on, or changes their folder or passphrase: derives the key (on a worker),
    // keeps it in secure storage, saves the setting, and writes the first file at once. Secure storage
    // refusing throws, and nothing changes.
    QCoro::Task<> turnOn(QString folder, QString passphrase);
    // Removes the kept key from secure storage, then the setting. Files already written stay.
    QCoro::Task<> turnOff();
    // Writes a file now (the reminder's "Back up now"). True when it was written; a failure is told
    // through `failed`, even when the automatic ones' failures have been told already.
    QCoro::Task<bool> backUpNow();

    // A change waits for its delay, or a file is being written.
    bool busy() const;

    // What the worker does for one file: seals the clear text (wiped afterwards) under the kept key, writes
    // it beside `name` in `folder` and renames it into place, then deletes the `doomed` older files.
    struct Written {
        enum Result { written, folderGone, writeFailed } result = writeFailed;
        QStringList removed; // the doomed files it deleted
    };
    static Written writeFile(const QString& folder, const QString& name, QByteArray key, const QByteArray& salt,
                             std::string clear, const QStringList& doomed);

Q_SIGNALS:
    // A file couldn't be written; the message is for the user. Told once until a file is written again.
    void failed(const QString& message);
    // A file was written, or the feature was turned on or off.
    void changed();

private:
    friend class AutoBackupTestPeer;

    void _accountsChanged();
    QCoro::Task<bool> _write();
    QCoro::Task<bool> _writeOnce();
    void _fail(const QString& message);

    Vault& _vault;
    Options _o;
    QTimer* _delay;
    bool _writing = false;
    bool _again = false;       // a change came while a file was being written
    bool _failureTold = false; // the current run of failures has been told
};

} // namespace zendari
