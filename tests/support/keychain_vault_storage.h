#pragma once
// The keychain plug-in's storage as the vault's secure storage, for the tests and benchmarks that use the
// real keyring without an engine in between. The plug-in's errors become the vault's, as over the channel.

#include "core/secure_storage.h"
#include "secure_storage/keychain_storage.h"

namespace zendari {

class KeychainVaultStorage : public SecureStorage {
public:
    explicit KeychainVaultStorage(QString service = QStringLiteral("Zendari Auth")) : _keychain(service) {}

    QCoro::Task<std::optional<QString>> read(QString name) override {
        std::string failure;
        try {
            std::optional<QString> value = co_await _keychain.read(name);
            co_return value;
        } catch (const KeychainError& e) {
            failure = e.what();
        }
        throw SecureStorageError(failure);
    }

    QCoro::Task<> write(QString name, QString value) override {
        std::string failure;
        try {
            co_await _keychain.write(name, value);
            co_return;
        } catch (const KeychainError& e) {
            failure = e.what();
        }
        throw SecureStorageError(failure);
    }

    QCoro::Task<> remove(QString name) override {
        std::string failure;
        try {
            co_await _keychain.remove(name);
            co_return;
        } catch (const KeychainError& e) {
            failure = e.what();
        }
        throw SecureStorageError(failure);
    }

private:
    KeychainSecureStorage _keychain;
};

} // namespace zendari
