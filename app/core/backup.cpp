#include "backup.h"

#include "base64.h"
#include "crypto.h"
#include "file_io.h"
#include "json.h"

#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string>
#include <qcoro/qcorofuture.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Associated data of every backup seal: names the format and its version, and differs from the vault's.
constexpr QByteArrayView kBackupAad = "zendari-auth-backup-v1";
static_assert(kBackupAad.size() == 22);

const QString kNotABackup = u"That file isn't a Zendari Auth backup."_s;
const QString kNewerVersion =
    u"This backup was made by a newer version of Zendari Auth. Update the app and try again."_s;
const QString kWrongPassphrase = u"Wrong passphrase, or the backup file is damaged."_s;
const QString kDamagedContents = u"The backup unlocked but its contents are damaged."_s;

// A member holding standard base64, or nothing.
std::optional<QByteArray> base64Member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return decodeBase64Strict(QByteArrayView(it->get_ref<const std::string&>()));
}

} // namespace

std::optional<QString> backupTextFromBytes(QByteArrayView bytes) {
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<QByteArray> _deriveKey(QString passphrase, QByteArray salt, int iterations) {
#ifdef ZENDARI_FUZZING_BUILD
    // A fuzzer runs thousands of backups a second only if each key takes one iteration. The switch is set
    // by the fuzz build alone; every other build derives exactly what the file asks for.
    iterations = std::min(iterations, 1);
#endif
    QByteArray password = passphrase.toUtf8(); // exactly as typed: no trimming, no normalisation
    // The future is a named variable, not a temporary inside the co_await: GCC 12 mishandles the lifetime
    // of temporaries with captures there (they end up destroyed twice).
    QFuture<QByteArray> derivation = QtConcurrent::run(
        [password, salt, iterations] {
            const crypto::ReleaseThreadStateOnExit release;
            return crypto::pbkdf2Sha256(password, salt, iterations, 32);
        });
    QByteArray key = co_await derivation;
    derivation = {};
    crypto::wipe(password);
    co_return key;
}

std::string backupClearText(const QList<AccountPtr>& accounts) {
    std::string clear = R"({"accounts":[)";
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0)
            clear += ',';
        accounts[i]->appendJson(clear);
    }
    clear += "]}";
    return clear;
}

QByteArray sealBackup(QByteArrayView key, QByteArrayView salt, std::string& clear) {
    const QByteArray nonce = crypto::randomBytes(12);
    const QByteArray tag =
        crypto::aesGcmSealInPlace(key, nonce, clear.data(), qsizetype(clear.size()), kBackupAad);
    // Written by hand in the pretty-printed form (one-space indent), as a JSON writer would: base64 needs no
    // escaping, and an automatic backup writes this on every change, so the ciphertext isn't copied through
    // a document.
    std::string file;
    file.reserve(clear.size() * 4 / 3 + 256);
    file += "{\n \"format\": \"zendari-auth-backup\",\n \"v\": 1,\n \"kdf\": {\n  \"name\": "
            "\"pbkdf2-hmac-sha256\",\n  \"iterations\": ";
    file += std::to_string(kBackupIterations);
    file += ",\n  \"salt\": \"";
    appendBase64(file, salt.data(), salt.size());
    file += "\"\n },\n \"nonce\": \"";
    appendBase64(file, nonce.constData(), nonce.size());
    file += "\",\n \"ct\": \"";
    appendBase64(file, clear.data(), qsizetype(clear.size()));
    file += "\",\n \"mac\": \"";
    appendBase64(file, tag.constData(), tag.size());
    file += "\"\n}";
    return QByteArray::fromStdString(file);
}

QCoro::Task<QString> exportBackup(QList<AccountPtr> accounts, QString passphrase) {
    const QByteArray salt = crypto::randomBytes(16);
    QByteArray key = co_await _deriveKey(std::move(passphrase), salt, kBackupIterations);
    const crypto::WipeOnExit wipeKey(key);
    std::string clear = backupClearText(accounts);
    co_return QString::fromUtf8(sealBackup(key, salt, clear));
}

QCoro::Task<QList<AccountPtr>> importBackup(QString text, QString passphrase) {
    // The file is UTF-8 without a byte-order mark; the JSON parser would skip one silently.
    if (text.startsWith(QChar(0xFEFF)))
        throw BackupException(kNotABackup);
    Json file;
    try {
        file = parseJsonBounded(text.toStdString());
    } catch (const std::exception&) { // bad syntax, or nesting deeper than any backup has
        throw BackupException(kNotABackup);
    }
    if (!file.is_object())
        throw BackupException(kNotABackup);
    if (const auto format = file.find("format"); format == file.end() || *format != "zendari-auth-backup")
        throw BackupException(kNotABackup);
    if (const auto v = file.find("v"); v == file.end() || !v->is_number() || *v != 1)
        throw BackupException(kNewerVersion);

    // Unlock.
    const auto kdf = file.find("kdf");
    if (kdf == file.end() || !kdf->is_object())
        throw BackupException(kWrongPassphrase);
    const std::optional<QByteArray> salt = base64Member(*kdf, "salt");
    const auto iterations = kdf->find("iterations");
    if (!salt || iterations == kdf->end() || !iterations->is_number_integer())
        throw BackupException(kWrongPassphrase);
    // A count outside 1..10,000,000 is refused before any work: a hostile file could otherwise keep the
    // program busy for hours, with no way to cancel.
    const std::int64_t count =
        iterations->is_number_unsigned() && iterations->get<std::uint64_t>() > INT64_MAX
            ? INT64_MAX
            : iterations->get<std::int64_t>();
    if (count < 1 || count > kMaxBackupIterations)
        throw BackupException(kWrongPassphrase);

    QByteArray key = co_await _deriveKey(std::move(passphrase), *salt, int(count));
    const crypto::WipeOnExit wipeKey(key);
    const auto ct = base64Member(file, "ct");
    const auto nonce = base64Member(file, "nonce");
    const auto mac = base64Member(file, "mac");
    if (!ct || !nonce || !mac)
        throw BackupException(kWrongPassphrase);
    QByteArray clear;
    const crypto::WipeOnExit wipeClear(clear);
    try {
        clear = crypto::aesGcmOpen(key, *nonce, *ct, *mac, kBackupAad);
    } catch (const crypto::CryptoError&) {
        throw BackupException(kWrongPassphrase);
    }

    // Read the contents.
    QList<AccountPtr> accounts;
    try {
        // nlohmann's parser refuses malformed UTF-8, so this is also the strict UTF-8 check.
        const Json content = parseJsonBounded(std::string_view(clear.constData(), std::size_t(clear.size())));
        const auto list = content.is_object() ? content.find("accounts") : content.end();
        if (list == content.end() || !list->is_array())
            throw BackupException(kDamagedContents);
        accounts.reserve(qsizetype(list->size()));
        for (const Json& a : *list)
            accounts.append(std::make_shared<Account>(Account::fromJson(a)));
    } catch (const BackupException&) {
        throw;
    } catch (const std::exception&) {
        throw BackupException(kDamagedContents);
    }
    co_return accounts;
}

namespace {

// `read`'s bytes as a backup's text.
template <typename Read> QString readBackupText(Read read) {
    QByteArray bytes;
    try {
        bytes = read();
    } catch (const FileRefused&) {
        throw BackupException(kNotABackup);
    }
    // Strict UTF-8 with a byte-order mark kept, so the reader refuses a marked file as it does any other
    // text that isn't a backup.
    std::optional<QString> text = backupTextFromBytes(bytes);
    if (!text)
        throw BackupException(kNotABackup);
    return *text;
}

} // namespace

QString readBackupFile(const QString& path) {
    return readBackupText([&] { return readFileBounded(path); });
}

QString readBackupStdin() {
    return readBackupText([] { return readStandardInputBounded(); });
}

MergeResult mergeAccounts(QList<AccountPtr>& existing, const QList<AccountPtr>& incoming) {
    QSet<QString> ids, secrets;
    for (const AccountPtr& a : existing) {
        ids.insert(a->id);
        secrets.insert(a->secret);
    }
    MergeResult result;
    for (const AccountPtr& a : incoming) {
        if (ids.contains(a->id) || secrets.contains(a->secret)) {
            ++result.skipped;
            continue;
        }
        ids.insert(a->id);
        secrets.insert(a->secret);
        existing.append(a);
        ++result.added;
    }
    return result;
}

} // namespace zendari
