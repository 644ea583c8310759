#pragma once
// Base64 in the two forms the formats use.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace zendari {

// Standard alphabet with "=" padding, as the vault and backup files write it. Nothing for anything else.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

// Appends the standard base64 of `bytes` to `out`.
void appendBase64(std::string& out, const char* bytes, qsizetype size);

// Base64 as it arrives in links: URL-safe characters, percent escapes of base64 characters and missing
// padding are all forgiven. Nothing for anything else.
std::optional<QByteArray> decodeBase64Lenient(QStringView text);

inline QByteArray encodeBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}

} // namespace zendari
