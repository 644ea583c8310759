// Secure storage on Windows: each text is a generic credential of the user's Credential Manager, named
// "<service>/<name>" and kept on this machine (not roamed). Credential Manager protects it with the user's
// logon; the program never writes the value anywhere else.

#include "secure_storage/keychain_storage.h"

#include <windows.h>
#include <wincred.h>

#include <string>

namespace {

std::wstring targetName(const QString& service, const QString& name) {
    return (service + QLatin1Char('/') + name).toStdWString();
}

[[noreturn]] void fail(const char* what, DWORD error) {
    // The system's error number names the failure; the value is never part of the text.
    throw KeychainError(std::string(what) + " (Windows error " + std::to_string(error) + ")");
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString name) {
    const std::wstring target = targetName(_service, name);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND)
            co_return std::nullopt;
        fail("Secure storage could not be read", error);
    }
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                                            qsizetype(credential->CredentialBlobSize));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    co_return value;
}

QCoro::Task<> KeychainSecureStorage::write(QString name, QString value) {
    std::wstring target = targetName(_service, name);
    std::wstring user = name.toStdWString();
    QByteArray blob = value.toUtf8();
    if (blob.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
        throw KeychainError("Secure storage could not be written: the value is too long");
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    const DWORD error = GetLastError();
    SecureZeroMemory(blob.data(), size_t(blob.size()));
    if (!written)
        fail("Secure storage could not be written", error);
    co_return;
}

QCoro::Task<> KeychainSecureStorage::remove(QString name) {
    const std::wstring target = targetName(_service, name);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_FOUND)
            fail("Secure storage could not be written", error);
    }
    co_return;
}
