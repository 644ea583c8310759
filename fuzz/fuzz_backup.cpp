// Backup files. The first byte picks what the rest is: 0 means the file text as it would be opened;
// anything else means the clear contents, which the target seals into a well-formed file under a known
// passphrase so that the fuzzer reaches the reading of the accounts. The fuzz build derives every key with
// one iteration (see _deriveKey), so a file costs microseconds.
//
// importBackup must either give accounts or raise BackupException; any other exception ends the run as a
// crash. Accounts that were read must survive an export and an import unchanged.

#include "core/backup.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "core/wait.h"
#include "fuzz_support.h"

using namespace zendari;

namespace {

const QString kPassphrase = QStringLiteral("correct horse");

QString sealedFile(QByteArray clear) {
    const QByteArray salt(16, '\x5a');
    const QByteArray nonce(12, '\x33');
    const QByteArray key = crypto::pbkdf2Sha256(kPassphrase.toUtf8(), salt, 1, 32);
    const QByteArray tag =
        crypto::aesGcmSealInPlace(key, nonce, clear.data(), clear.size(), "zendari-auth-backup-v1");
    const Json file{
        {"format", "zendari-auth-backup"},
        {"v", 1},
        {"kdf",
         Json{{"name", "pbkdf2-hmac-sha256"}, {"iterations", 1}, {"salt", encodeBase64(salt).toStdString()}}},
        {"nonce", encodeBase64(nonce).toStdString()},
        {"ct", encodeBase64(clear).toStdString()},
        {"mac", encodeBase64(tag).toStdString()},
    };
    return QString::fromStdString(file.dump(1));
}

std::string asJson(const QList<AccountPtr>& accounts) {
    std::string out;
    for (const AccountPtr& a : accounts)
        a->appendJson(out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QString file =
        data[0] == 0 ? fuzz::text(data + 1, size - 1) : sealedFile(fuzz::bytes(data + 1, size - 1));

    QList<AccountPtr> accounts;
    try {
        accounts = waitForTask(importBackup(file, kPassphrase));
    } catch (const BackupException&) {
        return 0;
    }

    QList<AccountPtr> again;
    try {
        const QString written = waitForTask(exportBackup(accounts, kPassphrase));
        again = waitForTask(importBackup(written, kPassphrase));
    } catch (const std::exception&) {
        fuzz::broken("accounts that were read can be written and read again");
    }
    if (asJson(accounts) != asJson(again))
        fuzz::broken("accounts survive an export and an import unchanged");
    return 0;
}
