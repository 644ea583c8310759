#include "vault.h"

#include "base64.h"
#include "crypto.h"
#include "file_io.h"
#include "vault_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Associated data of every vault seal: names the format and its version, and differs from the backups'.
constexpr QByteArrayView kVaultAad = "zendari-auth-vault-v1";
static_assert(kVaultAad.size() == 21);

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kNonceBytes = 12;

// The key text decoded; anything but 32 bytes of standard base64 is not a key.
QByteArray decodeKey(const QString& keyText) {
    auto key = decodeBase64Strict(keyText.toLatin1());
    if (!key || key->size() != kKeyBytes)
        throw crypto::CryptoError("the stored key is not a vault key");
    return std::move(*key);
}

// An existing vault file opened with its key, or the failure that ends the load.
struct OpenedVault {
    std::optional<VaultFailure> failure;
    VaultContents contents;
};

// The decryption stage, then the parsing stage, each mapping any error of its own to its failure. Touches
// nothing but its arguments, so it can run on any thread.
OpenedVault openSealedVault(const QString& file, const QString& keyText) {
    OpenedVault opened;
    QByteArray clear;
    const crypto::WipeOnExit wipeClear(clear);
    try {
        // Read with the size bound of every outside file: a vault of 10,000 accounts is under 4 MB.
        const QByteArray fileText = readFileBounded(file);
        const SealedVault sealed =
            readSealedVault(std::string_view(fileText.constData(), std::size_t(fileText.size())));
        QByteArray key = decodeKey(keyText);
        const crypto::WipeOnExit wipeKey(key);
        clear = crypto::aesGcmOpen(key, sealed.nonce, sealed.ct, sealed.mac, kVaultAad);
    } catch (...) {
        opened.failure = VaultFailure::decryptFailed;
        return opened;
    }
    try {
        // Refuses malformed UTF-8 as it reads, so this is also the strict UTF-8 check.
        opened.contents = readVaultContents(std::string_view(clear.constData(), std::size_t(clear.size())));
        // Equal orders only come from files written elsewhere; they keep the order they came in.
        std::stable_sort(opened.contents.accounts.begin(), opened.contents.accounts.end(),
                         [](const AccountPtr& a, const AccountPtr& b) { return a->order < b->order; });
    } catch (...) {
        opened.failure = VaultFailure::badJson;
        opened.contents = {};
    }
    return opened;
}

} // namespace

VaultException::VaultException(VaultFailure failure)
    : UserFacingError(messageFor(failure)), _failure(failure) {}

QString VaultException::toString() const {
    return u"VaultException(VaultFailure.%1): %2"_s.arg(nameOf(_failure), message());
}

QString VaultException::messageFor(VaultFailure failure) {
    switch (failure) {
    case VaultFailure::fileMissing:
        return u"Your accounts file is missing. If you have a backup, restore it. Otherwise you can start a "
               u"new, empty vault."_s;
    case VaultFailure::keyMissing:
        return u"The key that unlocks your accounts is missing from this device's secure storage. Restore a "
               u"backup to get your accounts back."_s;
    case VaultFailure::decryptFailed:
        return u"Your accounts file could not be unlocked. It may be damaged or was changed outside the app. "
               u"Restore a backup."_s;
    case VaultFailure::badJson:
        break;
    }
    return u"Your accounts file unlocked but its contents are damaged. Restore a backup."_s;
}

QString VaultException::nameOf(VaultFailure failure) {
    switch (failure) {
    case VaultFailure::fileMissing:
        return u"fileMissing"_s;
    case VaultFailure::keyMissing:
        return u"keyMissing"_s;
    case VaultFailure::decryptFailed:
        return u"decryptFailed"_s;
    case VaultFailure::badJson:
        break;
    }
    return u"badJson"_s;
}

Vault::Vault(QString file, SecureKeyStore keyStore)
    : _file(std::move(file)), _keyStore(std::move(keyStore)) {}

Vault::~Vault() = default;

QCoro::Task<> Vault::load() {
    const std::optional<QString> keyText = co_await _keyStore.read();
    const bool fileExists = QFileInfo::exists(_file);

    if (!fileExists && !keyText) {
        // The first run on this machine.
        co_await _createKey();
        accounts.clear();
        co_await save();
        co_return;
    }
    if (!keyText)
        throw VaultException(VaultFailure::keyMissing);
    if (!fileExists)
        throw VaultException(VaultFailure::fileMissing);

    // Both stages run on a worker: at the size bound a damaged file takes a fifth of a second to read,
    // scan and decrypt, and the Gate's loading indicator keeps turning meanwhile.
    QFuture<OpenedVault> opening = QtConcurrent::run(openSealedVault, _file, *keyText);
    OpenedVault opened = co_await opening;
    opening = {};
    if (opened.failure)
        throw VaultException(*opened.failure);
    accounts = std::move(opened.contents.accounts);
    settings = std::move(opened.contents.settings);
    if (_accountsChangedListener)
        _accountsDigest = _digestOfAccounts();
}

void Vault::setAccountsChangedListener(std::function<void()> listener) {
    _accountsChangedListener = std::move(listener);
    _accountsDigest = _accountsChangedListener ? _digestOfAccounts() : QByteArray();
}

QByteArray Vault::_digestOfAccounts() const {
    std::string text;
    _writeAccounts(text);
    QByteArray digest = crypto::sha256(QByteArrayView(text.data(), qsizetype(text.size())));
    crypto::wipe(text);
    return digest;
}

QCoro::Task<> Vault::save() {
    if (_accountsChangedListener) {
        QByteArray digest = _digestOfAccounts();
        if (digest != _accountsDigest) {
            _accountsDigest = std::move(digest);
            _accountsChangedListener();
        }
    }
    // Join the save that has not started yet, or become it.
    if (!_pendingSave)
        _pendingSave = std::make_shared<SaveRun>();
    const std::shared_ptr<SaveRun> mine = _pendingSave;
    if (!_saving)
        _runSaves(); // runs on by itself; we wait on our run below
    co_await mine->finished;
    if (mine->error)
        std::rethrow_exception(mine->error);
}

QCoro::Task<> Vault::_runSaves() {
    _saving = true;
    while (_pendingSave) {
        const std::shared_ptr<SaveRun> run = std::exchange(_pendingSave, nullptr);
        try {
            co_await _saveNow();
        } catch (...) {
            run->error = std::current_exception();
        }
        // Every save writes the whole vault, so one that works also saves whatever an earlier one lost.
        _setSaveError(run->error);
        run->finished.set();
    }
    _saving = false;
}

void Vault::_setSaveError(std::exception_ptr error) {
    const bool changed = _saveError || error;
    _saveError = std::move(error);
    if (changed && _saveStateListener)
        _saveStateListener();
}

QCoro::Task<bool> Vault::saveChange() {
    try {
        co_await save();
    } catch (...) {
        co_return false; // kept in saveError()
    }
    co_return true;
}

QCoro::Task<> Vault::_saveNow() {
    const std::optional<QString> keyText = co_await _keyStore.read();
    if (!keyText)
        throw VaultException(VaultFailure::keyMissing);

    // From here to the write nothing waits, so the file gets the state exactly as it is now.
    QByteArray key = decodeKey(*keyText);
    const crypto::WipeOnExit wipeKey(key);
    try {
        _writeClearText(_textBuffer);
        sealInPlace(key, _textBuffer, _fileBuffer);
    } catch (...) {
        crypto::wipe(_textBuffer); // may still hold clear text
        throw;
    }
    replaceFileDurably(_file, QByteArrayView(_fileBuffer.data(), qsizetype(_fileBuffer.size())));
}

void Vault::_writeAccounts(std::string& text) const {
    text += '[';
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0)
            text += ',';
        // As the save numbers it, whatever a file brought: a load followed by a save changes nothing.
        Account& a = *accounts[i];
        const auto kept = std::exchange(a.order, decltype(a.order)(i));
        a.appendJson(text);
        a.order = kept;
    }
    text += ']';
}

void Vault::_writeClearText(std::string& text) {
    // Written by hand rather than through a DOM: this runs on every save, for every account.
    text.clear();
    text += R"({"accounts":)";
    for (qsizetype i = 0; i < accounts.size(); ++i)
        accounts[i]->order = i;
    _writeAccounts(text);
    text += R"(,"settings":)";
    text += settings.dump();
    text += '}';
}

void Vault::sealInPlace(QByteArrayView key, std::string& clear, std::string& file) {
    const QByteArray nonce = crypto::randomBytes(kNonceBytes);
    const QByteArray tag =
        crypto::aesGcmSealInPlace(key, nonce, clear.data(), qsizetype(clear.size()), kVaultAad);
    // Base64 needs no escaping, so the file object is written directly.
    file.clear();
    file += R"({"v":1,"nonce":")";
    appendBase64(file, nonce.constData(), nonce.size());
    file += R"(","ct":")";
    appendBase64(file, clear.data(), qsizetype(clear.size()));
    file += R"(","mac":")";
    appendBase64(file, tag.constData(), tag.size());
    file += R"("})";
}

QByteArray Vault::seal(QByteArrayView key, QByteArrayView clear) {
    std::string text(clear.data(), std::size_t(clear.size()));
    std::string file;
    sealInPlace(key, text, file);
    return QByteArray(file.data(), qsizetype(file.size()));
}

QCoro::Task<> Vault::_createKey() {
    QByteArray key = crypto::randomBytes(kKeyBytes);
    const crypto::WipeOnExit wipeKey(key);
    co_await _keyStore.write(QString::fromLatin1(encodeBase64(key)));
}

QCoro::Task<> Vault::resetToEmpty() {
    co_await _createKey();
    accounts.clear();
    settings = Json::object();
    co_await save();
}

QString applicationSupportDirectory() {
#ifdef Q_OS_WIN
    // The roaming application-data folder, as the maker and product in the version information name it.
    const QString base = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return base + u"/Nimsey/Zendari Auth"_s;
}

std::unique_ptr<Vault> openVault(std::shared_ptr<SecureStorage> storage, const QString& directory) {
    return std::make_unique<Vault>(directory + u"/vault.json"_s, SecureKeyStore(std::move(storage)));
}

} // namespace zendari
