#pragma once
// The vault: the accounts list and the settings map, kept in memory and stored as one file sealed with
// AES-256-GCM under a random key that lives in the platform's secure storage.

#include "account.h"
#include "async_event.h"
#include "format_error.h"
#include "json.h"
#include "secure_storage.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace zendari {

// Access to the vault key in secure storage: standard base64 of 32 bytes under "vault_key_v1".
class SecureKeyStore {
public:
    explicit SecureKeyStore(std::shared_ptr<SecureStorage> storage,
                            QString name = QStringLiteral("vault_key_v1"))
        : _name(std::move(name)), _storage(std::move(storage)) {}

    const QString& name() const { return _name; }
    QCoro::Task<std::optional<QString>> read() const { return _storage->read(_name); }
    QCoro::Task<> write(QString text) const { return _storage->write(_name, std::move(text)); }

private:
    QString _name;
    std::shared_ptr<SecureStorage> _storage;
};

enum class VaultFailure { fileMissing, keyMissing, decryptFailed, badJson };

// Its message(), the text shown to the user, depends only on the failure.
class VaultException : public UserFacingError {
public:
    explicit VaultException(VaultFailure failure);

    VaultFailure failure() const noexcept { return _failure; }
    // "VaultException(VaultFailure.keyMissing): The key that ..."
    QString toString() const;

    static QString messageFor(VaultFailure failure);
    static QString nameOf(VaultFailure failure);

private:
    VaultFailure _failure;
};

class Vault {
public:
    Vault(QString file, SecureKeyStore keyStore);
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    // A vault must outlive the saves it started: the Gate keeps it for the life of the window.
    ~Vault();

    const QString& file() const { return _file; }
    const SecureKeyStore& keyStore() const { return _keyStore; }

    // In the user's order. Screens and the bridge change records in place, then call save().
    QList<AccountPtr> accounts;
    // Insertion-ordered; keys "lock", "theme", "bridgePairings", and any others a file brought along.
    Json settings = Json::object();

    // Opens the vault, creating the key and an empty file on the first run. Throws VaultException with
    // one of the four failures, leaving accounts and settings untouched; errors of secure storage itself
    // pass through unchanged.
    QCoro::Task<> load();

    // Writes the whole vault. Saves are kept apart: one runs and at most one more waits, and the waiting
    // one writes the state as it is when it starts. Completes once a save that includes the state at the
    // time of the call is on the disk. Throws VaultException(keyMissing) when the key is gone; file and
    // secure-storage errors pass through.
    QCoro::Task<> save();

    // Saves a change made in memory, for the screens: as save(), but a failure is kept instead of thrown.
    // The change stays in memory, and so on screen, flagged as not saved (hasUnsavedChanges, saveError)
    // until a save works, which takes it to the file with everything else. True when this save worked.
    QCoro::Task<bool> saveChange();

    // Whether the last save failed and none has worked since, so that the accounts and settings in memory
    // hold changes the file doesn't. saveError() says why: a VaultException (the key is gone), a
    // SecureStorageError or a FileError; none once a save works again.
    bool hasUnsavedChanges() const { return bool(_saveError); }
    std::exception_ptr saveError() const { return _saveError; }
    // Told whenever a save ends that changed hasUnsavedChanges() or saveError().
    void setSaveStateListener(std::function<void()> listener) { _saveStateListener = std::move(listener); }
    // Told when save() is called with accounts that differ from those at the previous call (or at the
    // listener's coming, or the last load): one added, edited, removed, moved, or its counter stepped. Told
    // before anything waits, so what it puts in `settings` goes out with this same save, and stays in memory
    // if the save fails. Changes to the settings alone don't count. Without a listener nothing is compared.
    void setAccountsChangedListener(std::function<void()> listener);

    // A new key replaces the stored one (an old copy of the file can never be opened again); accounts and
    // settings are cleared and the empty vault is saved.
    QCoro::Task<> resetToEmpty();

    // The file text for a clear text: {"v":1,"nonce":...,"ct":...,"mac":...} with a fresh nonce.
    static QByteArray seal(QByteArrayView key, QByteArrayView clear);
    // The same, encrypting `clear` in place and writing the file text to `file`.
    static void sealInPlace(QByteArrayView key, std::string& clear, std::string& file);

private:
    struct SaveRun {
        AsyncEvent finished;
        std::exception_ptr error;
    };

    QCoro::Task<> _createKey();
    QCoro::Task<> _runSaves();
    QCoro::Task<> _saveNow();
    void _setSaveError(std::exception_ptr error);
    void _writeClearText(std::string& out);
    // The accounts part of the clear text, as the next save writes it (each `order` its index).
    void _writeAccounts(std::string& out) const;
    QByteArray _digestOfAccounts() const;

    QString _file;
    SecureKeyStore _keyStore;
    std::shared_ptr<SaveRun> _pendingSave; // callers waiting for a save that has not started
    bool _saving = false;
    std::exception_ptr _saveError; // why the last save failed; none after one that worked
    std::function<void()> _saveStateListener;
    std::function<void()> _accountsChangedListener;
    // SHA-256 of the accounts as at the last save() or load while a listener is set, to tell a change of
    // the accounts from one of the settings.
    QByteArray _accountsDigest;
    // Kept between saves so that a large vault does not fault in fresh pages for every save. The text
    // buffer is encrypted in place, so no clear text stays behind in it.
    std::string _textBuffer;
    std::string _fileBuffer;
};

// Where the vault lives: the per-user application-support folder of the maker and product.
QString applicationSupportDirectory();

// A new, not yet loaded vault for "vault.json" in `directory`, with its key under "vault_key_v1".
std::unique_ptr<Vault> openVault(std::shared_ptr<SecureStorage> storage,
                                 const QString& directory = applicationSupportDirectory());

} // namespace zendari
