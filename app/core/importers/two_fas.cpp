// 2FAS backups (.2fas): {"services": [...], "schemaVersion": ...}. An encrypted backup leaves "services"
// empty and carries them in "servicesEncrypted" as three base64 parts joined by colons: the AES-256-GCM
// ciphertext with its 16-byte tag at the end, the salt, and the nonce. The key is PBKDF2-HMAC-SHA256 of
// the password with 10,000 iterations.

#include "core/base64.h"
#include "core/crypto.h"
#include "core/importers/readers.h"

namespace zendari::importers {

namespace {

constexpr int kIterations = 10000;

Json unlock(const std::string& sealed, const QByteArray& password) {
    QList<QByteArrayView> parts; // views into `sealed`
    for (size_t start = 0;;) {
        const size_t colon = sealed.find(':', start);
        parts.append(QByteArrayView(sealed).sliced(
            qsizetype(start), qsizetype((colon == std::string::npos ? sealed.size() : colon) - start)));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
        if (parts.size() > 3)
            throw ImportWrongPassword();
    }
    if (parts.size() != 3)
        throw ImportWrongPassword();
    const auto ciphertext = decodeBase64Strict(parts[0]);
    const auto salt = decodeBase64Strict(parts[1]);
    const auto nonce = decodeBase64Strict(parts[2]);
    if (!ciphertext || !salt || !nonce || ciphertext->size() < 16 || nonce->size() != 12)
        throw ImportWrongPassword();

    QByteArray key = crypto::pbkdf2Sha256(password, *salt, kIterations, 32);
    const crypto::WipeOnExit wipeKey(key);
    QByteArray clear;
    const crypto::WipeOnExit wipeClear(clear);
    try {
        clear = crypto::aesGcmOpen(key, *nonce, QByteArrayView(*ciphertext).chopped(16),
                                   QByteArrayView(*ciphertext).last(16), {});
    } catch (const crypto::CryptoError&) {
        throw ImportWrongPassword();
    }
    return parseImportJson(clear);
}

} // namespace

bool isTwoFas(const Json& root) {
    return root.is_object() && (root.contains("services") || root.contains("servicesEncrypted"));
}

ImportResult readTwoFas(const Json& root, const std::optional<QByteArray>& password) {
    Json decrypted;
    const Json* services = member(root, "services");
    const Json* sealed = member(root, "servicesEncrypted");
    if (sealed && sealed->is_string() && !sealed->get_ref<const std::string&>().empty()) {
        if (!password)
            throw ImportPasswordNeeded(ImportFormat::twoFas);
        decrypted = unlock(sealed->get_ref<const std::string&>(), *password);
        services = &decrypted;
    }
    if (!services || !services->is_array())
        throw UserFacingError(damagedMessage());

    ImportResult result{ImportFormat::twoFas, {}, 0};
    for (const Json& service : *services) {
        static const Json none;
        const Json* found = member(service, "otp");
        const Json& otp = found ? *found : none;
        // The service's name is what 2FAS shows as the title; the otp block's issuer is what the setup
        // link said, when there was one.
        QString issuer = textMember(otp, "issuer");
        if (issuer.trimmed().isEmpty())
            issuer = textMember(service, "name");
        QString label = textMember(otp, "account");
        if (label.trimmed().isEmpty())
            label = textMember(otp, "label");
        QString type = textMember(otp, "tokenType");
        if (type.isEmpty())
            type = QStringLiteral("totp");
        const Entry entry{type,
                          issuer,
                          label,
                          member(service, "secret"),
                          member(otp, "algorithm"),
                          member(otp, "digits"),
                          member(otp, "period"),
                          member(otp, "counter")};
        addEntry(result, entry);
    }
    return result;
}

} // namespace zendari::importers
