#pragma once
// Secure storage of the platform: Windows Credential Manager on Windows (credential_storage_windows.cpp),
// the Secret Service (gnome-keyring, KWallet) through QtKeychain on Linux (keychain_storage.cpp). The
// plug-in serves it on its channel; it knows nothing of the application that asks.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// The keychain could not be reached or refused the request. The text names what failed, never a value.
class KeychainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KeychainSecureStorage {
public:
    // Entries are kept under this service name; their keys are the names passed to read and write.
    explicit KeychainSecureStorage(QString service = QStringLiteral("Zendari Auth"));

    // The text stored under `name`, or nothing when there is no such entry.
    QCoro::Task<std::optional<QString>> read(QString name);
    // Stores or replaces the text under `name`.
    QCoro::Task<> write(QString name, QString value);
    // Deletes the entry under `name`; an entry that isn't there is no failure.
    QCoro::Task<> remove(QString name);

private:
    QString _service;
};
