// Aegis vault exports: {"version": 1, "header": {"slots", "params"}, "db": ...}. A plain export holds the
// database object in "db"; an encrypted one holds it as base64 AES-256-GCM ciphertext under a random
// master key, which every password slot keeps wrapped (AES-256-GCM) under a key derived with scrypt.

#include "core/base64.h"
#include "core/crypto.h"
#include "core/importers/readers.h"

namespace zendari::importers {

namespace {

// scrypt's memory is 128·r·N bytes. A file asks for its own parameters before the password can be
// checked, so a hostile one could ask for gigabytes or hours: anything above these bounds is refused
// unread. Aegis itself writes N = 2^15, r = 8, p = 1 (32 MiB, one lane).
constexpr quint64 kMaxScryptMemory = 256 * 1024 * 1024;
// Lanes run one after another here, so the work is bounded like the memory: no more than one lane at
// the memory limit.
constexpr quint64 kMaxScryptWork = kMaxScryptMemory;
// Aegis writes one password slot; a few more are plausible, hundreds are an attack on our time.
constexpr int kMaxPasswordSlots = 8;

struct PasswordSlot {
    QByteArray wrappedKey, nonce, tag, salt;
    quint64 n = 0;
    quint32 r = 0, p = 0;
};

std::optional<QByteArray> hexMember(const Json& object, const char* key, qsizetype size = -1) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
    if (size >= 0 && bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::optional<quint64> positiveMember(const Json& object, const char* key, quint64 max) {
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v >= 1 && v <= max ? std::optional<quint64>(v) : std::nullopt;
    }
    const auto v = value->get<std::int64_t>();
    return v >= 1 && quint64(v) <= max ? std::optional<quint64>(quint64(v)) : std::nullopt;
}

bool acceptableScrypt(quint64 n, quint64 r, quint64 p) {
    if (n < 2 || (n & (n - 1)) != 0)
        return false;
    if (n > kMaxScryptMemory / 128 / r) // 128·r·N, without overflowing
        return false;
    return p <= kMaxScryptWork / (128 * r * n);
}

// The password slots, each checked in full before any key is derived.
QList<PasswordSlot> passwordSlots(const Json& header) {
    const Json* slots = member(header, "slots");
    if (!slots || !slots->is_array())
        throw ImportWrongPassword();
    QList<PasswordSlot> out;
    for (const Json& slot : *slots) {
        const Json* type = member(slot, "type");
        if (!type || *type != 1)
            continue; // raw and biometric slots belong to the phone they were made on
        PasswordSlot s;
        const Json* keyParams = member(slot, "key_params");
        const auto wrapped = hexMember(slot, "key", 32);
        const auto salt = hexMember(slot, "salt");
        const auto nonce = keyParams ? hexMember(*keyParams, "nonce", 12) : std::nullopt;
        const auto tag = keyParams ? hexMember(*keyParams, "tag", 16) : std::nullopt;
        const auto n = positiveMember(slot, "n", std::numeric_limits<quint64>::max());
        const auto r = positiveMember(slot, "r", std::numeric_limits<quint32>::max());
        const auto p = positiveMember(slot, "p", std::numeric_limits<quint32>::max());
        if (!wrapped || !salt || !nonce || !tag || !n || !r || !p || !acceptableScrypt(*n, *r, *p))
            throw ImportWrongPassword();
        s.wrappedKey = *wrapped;
        s.salt = *salt;
        s.nonce = *nonce;
        s.tag = *tag;
        s.n = *n;
        s.r = quint32(*r);
        s.p = quint32(*p);
        out.append(s);
        if (out.size() > kMaxPasswordSlots)
            throw ImportWrongPassword();
    }
    if (out.isEmpty())
        throw ImportWrongPassword();
    return out;
}

// The database object of an encrypted export.
Json unlock(const Json& header, const std::string& db, const QByteArray& password) {
    const QList<PasswordSlot> slots = passwordSlots(header);
    const Json* params = member(header, "params");
    const auto nonce = params ? hexMember(*params, "nonce", 12) : std::nullopt;
    const auto tag = params ? hexMember(*params, "tag", 16) : std::nullopt;
    const std::optional<QByteArray> ciphertext = decodeBase64Strict(QByteArrayView(db));
    if (!nonce || !tag || !ciphertext)
        throw ImportWrongPassword();

    QByteArray masterKey;
    const crypto::WipeOnExit wipeMaster(masterKey);
    for (const PasswordSlot& slot : slots) {
        QByteArray slotKey = crypto::scrypt(password, slot.salt, slot.n, slot.r, slot.p, 32,
                                            2 * kMaxScryptMemory + 1024 * 1024);
        const crypto::WipeOnExit wipeSlotKey(slotKey);
        try {
            masterKey = crypto::aesGcmOpen(slotKey, slot.nonce, slot.wrappedKey, slot.tag, {});
            break;
        } catch (const crypto::CryptoError&) {
            // not this slot's password; try the next
        }
    }
    if (masterKey.isEmpty())
        throw ImportWrongPassword();

    QByteArray clear;
    const crypto::WipeOnExit wipeClear(clear);
    try {
        clear = crypto::aesGcmOpen(masterKey, *nonce, *ciphertext, *tag, {});
    } catch (const crypto::CryptoError&) {
        throw ImportWrongPassword();
    }
    return parseImportJson(clear);
}

} // namespace

bool isAegis(const Json& root) {
    return root.is_object() && root.contains("header") && root.contains("db");
}

ImportResult readAegis(const Json& root, const std::optional<QByteArray>& password) {
    const Json* version = member(root, "version");
    if (!version || !version->is_number_integer() || *version != 1)
        throw UserFacingError(newerVersionMessage(ImportFormat::aegis));

    const Json& db = root.at("db");
    Json decrypted;
    const Json* content = &db;
    if (db.is_string()) {
        if (!password)
            throw ImportPasswordNeeded(ImportFormat::aegis);
        decrypted = unlock(root.at("header"), db.get_ref<const std::string&>(), *password);
        content = &decrypted;
    }
    const Json* entries = member(*content, "entries");
    if (!entries || !entries->is_array())
        throw UserFacingError(damagedMessage());

    ImportResult result{ImportFormat::aegis, {}, 0};
    for (const Json& e : *entries) {
        static const Json none;
        const Json* found = member(e, "info");
        const Json& info = found ? *found : none;
        const Entry entry{textMember(e, "type"),  textMember(e, "issuer"), textMember(e, "name"),
                          member(info, "secret"), member(info, "algo"),    member(info, "digits"),
                          member(info, "period"), member(info, "counter")};
        addEntry(result, entry);
    }
    return result;
}

} // namespace zendari::importers
