#pragma once
// The small OpenSSL wrapper that the vault, the backups, the codes and the bridge share.
// Errors never carry key material: their texts only say which step failed.

#include <QByteArray>
#include <QByteArrayView>
#include <stdexcept>
#include <string>

namespace zendari::crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Hash { sha1, sha256, sha512 };

// Bytes from the system's cryptographically secure generator.
QByteArray randomBytes(qsizetype count);

QByteArray sha256(QByteArrayView data);

// Standard HMAC; keys of any length.
QByteArray hmac(Hash hash, QByteArrayView key, QByteArrayView message);

struct Sealed {
    QByteArray ciphertext; // as long as the clear text
    QByteArray tag;        // 16 bytes
};

// AES-256-GCM with a 12-byte nonce, a 16-byte tag and associated data.
Sealed aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView clear, QByteArrayView aad);

// Encrypts `data` in place and returns the tag: the clear text never exists twice.
QByteArray aesGcmSealInPlace(QByteArrayView key, QByteArrayView nonce, char* data, qsizetype size,
                             QByteArrayView aad);

// Throws CryptoError when the tag does not verify (wrong key, changed bytes) or the sizes are wrong.
QByteArray aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag,
                      QByteArrayView aad);

// PBKDF2 with HMAC-SHA-256. Slow by design: callers run it off the UI thread.
QByteArray pbkdf2Sha256(QByteArrayView passphrase, QByteArrayView salt, int iterations, int length);

// scrypt (RFC 7914) through OpenSSL's KDF. `maxMemory` bounds what OpenSSL may allocate; parameters that
// need more fail with CryptoError instead of allocating. Slow by design, like PBKDF2.
QByteArray scrypt(QByteArrayView passphrase, QByteArrayView salt, quint64 n, quint32 r, quint32 p, int length,
                  quint64 maxMemory);

// Compares without leaking where the first difference is (the lengths are not secret).
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// Overwrites the bytes in place in a way the optimiser keeps, then empties the container.
void wipe(QByteArray& bytes);
void wipe(std::string& bytes);

// Frees what OpenSSL keeps for the calling thread (its error queue, at least). A worker thread does this
// when its job ends: a pool thread can outlive OpenSSL's own clean-up at exit, and its state would leak.
void releaseThreadState();

class ReleaseThreadStateOnExit {
public:
    ReleaseThreadStateOnExit() = default;
    ~ReleaseThreadStateOnExit() { releaseThreadState(); }
    ReleaseThreadStateOnExit(const ReleaseThreadStateOnExit&) = delete;
    ReleaseThreadStateOnExit& operator=(const ReleaseThreadStateOnExit&) = delete;
};

// Wipes a secret when it goes out of scope.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& bytes) : _bytes(bytes) {}
    ~WipeOnExit() { wipe(_bytes); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& _bytes;
};

} // namespace zendari::crypto
