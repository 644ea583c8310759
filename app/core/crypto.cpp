/*
 * Wraps OpenSSL's random generator, hashing, HMAC, AES-256-GCM and key derivation in functions
 * that take byte views and turn a failed step into a CryptoError. The entry points that compute
 * something first make sure the library was started with this program's options. The HMAC and AES
 * implementations are fetched once and shared, while each call builds its own context, so calls
 * don't share working state. Buffers that may hold unverified or half-made secrets are wiped
 * before the error leaves.
 */
#include "crypto.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace zendari::crypto {
namespace {

// These deleters let a throw at any step still release the OpenSSL object. Freeing a cipher
// context also clears the key data it holds.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct KdfFree {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;

const unsigned char* bytes(QByteArrayView v) {
    // OpenSSL wants a non-null pointer even for empty input.
    static const unsigned char empty = 0;
    return v.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(v.data());
}

// The non-const data() detaches first, so writing through this pointer leaves other copies of the
// array unchanged.
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

// OpenSSL's cipher calls take int lengths. A plain cast would turn 2^32 + 16 bytes into 16 and
// process only those.
int checkedInt(qsizetype n) {
    if (n < 0 || n > std::numeric_limits<int>::max())
        throw CryptoError("input too large");
    return int(n);
}

const char* digestName(Hash hash) {
    switch (hash) {
    case Hash::sha1:
        return "SHA1";
    case Hash::sha256:
        return "SHA256";
    case Hash::sha512:
        return "SHA512";
    }
    return "SHA1";
}

// Starts OpenSSL the way this program needs it, before its first use here. The algorithms are fixed and
// standard, and all come from the built-in default provider, so the system's configuration file has
// nothing to give: what it sets is TLS policy (no TLS here) or further providers and engines, which would be
// code loaded into the process that holds the vault key. Skipping it, and the error texts that nothing
// here shows, spares about 0.6 MB for the life of the program.
void startLibrary() {
    // The static is set once, even when several threads arrive together, and a failed start is
    // remembered, so later calls throw too. This must come before other OpenSSL calls, since the
    // library otherwise starts itself with its default options, configuration file included.
    static const bool started =
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr) == 1;
    if (!started)
        throw CryptoError("the crypto library did not start");
}

// Fetching the HMAC implementation is the costly part of a MAC; it is done once per process.
EVP_MAC* hmacImplementation() {
    startLibrary();
    // A failed fetch is kept as null and makes every later call throw. The pointer handed out
    // stays owned here, so callers must not free it.
    static const std::unique_ptr<EVP_MAC, MacFree> mac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    if (!mac)
        throw CryptoError("HMAC is not available");
    return mac.get();
}

// AES-256-GCM fetched once, not looked up again on every seal and open.
const EVP_CIPHER* aesGcmImplementation() {
    startLibrary();
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher{
        EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr)};
    if (!cipher)
        throw CryptoError("AES-256-GCM is not available");
    return cipher.get();
}

} // namespace

QByteArray randomBytes(qsizetype count) {
    startLibrary();
    QByteArray out(count, Qt::Uninitialized);
    // RAND_bytes reports failure as 0 or as a negative number, so only 1 counts as success. A
    // count of zero gives an empty array without asking the generator.
    if (count > 0 && RAND_bytes(bytes(out), checkedInt(count)) != 1)
        throw CryptoError("the random generator failed");
    return out;
}

QByteArray sha256(QByteArrayView data) {
    startLibrary();
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(bytes(data), size_t(data.size()), bytes(out), &len, EVP_sha256(), nullptr) != 1 ||
        len != 32)
        throw CryptoError("SHA-256 failed");
    return out;
}

QByteArray hmac(Hash hash, QByteArrayView key, QByteArrayView message) {
    MacCtx ctx{EVP_MAC_CTX_new(hmacImplementation())};
    if (!ctx)
        throw CryptoError("HMAC failed");
    // The list keeps pointers, not copies. The digest name is a string literal and outlives the
    // call; the 0 tells OpenSSL to measure it itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(hash)), 0),
        OSSL_PARAM_construct_end()};
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t len = 0;
    // A null key would mean "keep the key already set" to EVP_MAC_init, so an empty key depends on
    // the non-null pointer that bytes() gives.
    if (EVP_MAC_init(ctx.get(), bytes(key), size_t(key.size()), params) != 1 ||
        EVP_MAC_update(ctx.get(), bytes(message), size_t(message.size())) != 1 ||
        EVP_MAC_final(ctx.get(), bytes(out), &len, size_t(out.size())) != 1)
        throw CryptoError("HMAC failed");
    // The buffer fits the longest digest; SHA-1 leaves 20 bytes of it, SHA-256 32 and SHA-512 64.
    out.truncate(qsizetype(len));
    return out;
}

// The caller must never repeat a nonce under the same key: with GCM that exposes relations between
// the clear texts and lets tags be forged.
QByteArray aesGcmSealInPlace(QByteArrayView key, QByteArrayView nonce, char* data, qsizetype size,
                             QByteArrayView aad) {
    if (key.size() != 32 || nonce.size() != 12)
        throw CryptoError("AES-GCM needs a 32-byte key and a 12-byte nonce");
    const EVP_CIPHER* cipher = aesGcmImplementation();
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    QByteArray tag(16, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(data);
    int len = 0;
    // The order is fixed: choose the cipher, set the nonce length, then give key and nonce.
    // Associated data goes in before the text, marked by the null output pointer. The tag exists
    // only after the final step, which adds no bytes in GCM. The first failure stops the chain.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), checkedInt(aad.size())) == 1 &&
                    (size == 0 || EVP_EncryptUpdate(ctx.get(), p, &len, p, checkedInt(size)) == 1) &&
                    EVP_EncryptFinal_ex(ctx.get(), p + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, bytes(tag)) == 1;
    // By now `data` may be partly encrypted, so after a throw the caller can't count on its clear
    // text.
    if (!ok)
        throw CryptoError("encryption failed");
    return tag;
}

Sealed aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView clear, QByteArrayView aad) {
    // The ciphertext starts as a copy of the clear text and is then encrypted where it lies, so
    // the caller's bytes stay unchanged.
    Sealed out{clear.toByteArray(), {}};
    out.ciphertext.detach();
    out.tag = aesGcmSealInPlace(key, nonce, out.ciphertext.data(), out.ciphertext.size(), aad);
    return out;
}

QByteArray aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                      QByteArrayView aad) {
    // The tag's size matters for memory too: the call below reads 16 bytes from it whatever its
    // length.
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16)
        throw CryptoError("AES-GCM needs a 32-byte key, a 12-byte nonce and a 16-byte tag");
    const EVP_CIPHER* cipher = aesGcmImplementation();
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    QByteArray clear(ciphertext.size(), Qt::Uninitialized);
    int len = 0;
    // The clear bytes are written before anything is verified; only the final step compares the
    // tag, which has to be set by then. The associated data must equal what was given when
    // sealing, or that step fails.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), checkedInt(aad.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), bytes(clear), &len, bytes(ciphertext),
                                      checkedInt(ciphertext.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                                        const_cast<unsigned char*>(bytes(tag))) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), bytes(clear) + len, &len) == 1;
    if (!ok) {
        // What was decrypted so far is unverified and must not reach the caller or stay in memory.
        wipe(clear);
        throw CryptoError("decryption failed");
    }
    return clear;
}

void releaseThreadState() {
    // Acts on the calling thread alone, so a worker has to call it itself.
    OPENSSL_thread_stop();
}

QByteArray pbkdf2Sha256(QByteArrayView passphrase, QByteArrayView salt, int iterations, int length) {
    if (iterations < 1 || length < 1)
        throw CryptoError("bad key-derivation parameters");
    startLibrary();
    QByteArray out(length, Qt::Uninitialized);
    // The explicit length lets a passphrase contain NUL bytes. Time grows with each started 32
    // bytes of output: a length of 33 costs twice as much as 32.
    if (PKCS5_PBKDF2_HMAC(passphrase.data() ? passphrase.data() : "", checkedInt(passphrase.size()),
                          bytes(salt), checkedInt(salt.size()), iterations, EVP_sha256(), length,
                          bytes(out)) != 1)
        throw CryptoError("key derivation failed");
    return out;
}

QByteArray scrypt(QByteArrayView passphrase, QByteArrayView salt, quint64 n, quint32 r, quint32 p, int length,
                  quint64 maxMemory) {
    if (length < 1)
        throw CryptoError("bad key-derivation parameters");
    startLibrary();
    // Both objects are made anew for each call. A failed fetch leads to a null context, so the one
    // test below covers both.
    const std::unique_ptr<EVP_KDF, KdfFree> kdf{EVP_KDF_fetch(nullptr, "SCRYPT", nullptr)};
    const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx{kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr};
    if (!ctx)
        throw CryptoError("scrypt is not available");
    // The parameter list needs non-const pointers to values of exactly these widths, and the
    // copies must live until the derivation has read them.
    uint64_t nParam = n, maxMem = maxMemory;
    uint32_t rParam = r, pParam = p;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                                             const_cast<unsigned char*>(bytes(passphrase)),
                                                             size_t(passphrase.size())),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                             const_cast<unsigned char*>(bytes(salt)),
                                                             size_t(salt.size())),
                           OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &nParam),
                           OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &rParam),
                           OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &pParam),
                           OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMem),
                           OSSL_PARAM_construct_end()};
    QByteArray out(length, Qt::Uninitialized);
    // The memory needed is about 128 * n * r bytes: n = 16384 and r = 8 take 16 MiB and a little
    // more, so a `maxMemory` of exactly 16 MiB is refused here.
    if (EVP_KDF_derive(ctx.get(), bytes(out), size_t(length), params) != 1) {
        wipe(out);
        throw CryptoError("key derivation failed");
    }
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    // Different lengths end the comparison at once. Two empty views are equal, and their possibly
    // null pointers never reach CRYPTO_memcmp.
    return a.size() == b.size() && (a.isEmpty() || CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// On a shared buffer, data() would detach and the overwriting would hit a fresh copy. The secret
// then lives on with the other holders until they wipe or release it.
void wipe(QByteArray& bytes) {
    // Only a buffer we hold alone is ours to overwrite; a shared one we just let go of.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(std::string& bytes) {
    // Covers size() bytes and not the spare capacity, so wipe a secret before shortening its
    // string.
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace zendari::crypto
