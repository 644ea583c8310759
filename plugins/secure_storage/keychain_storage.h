#pragma once
// Secure storage over QtKeychain: Windows Credential Manager on Windows, the Secret Service
// (gnome-keyring, KWallet) on Linux.

#include "core/secure_storage.h"

class KeychainSecureStorage : public SecureStorage {
public:
    // Entries are kept under this service name; their keys are the names passed to read and write.
    explicit KeychainSecureStorage(QString service = QStringLiteral("Zendari Auth"));

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;

private:
    QString _service;
};
