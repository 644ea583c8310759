#pragma once
// Base64 in the two forms the formats use.

#include <QByteArray>
#include <optional>
#include <string>

// Standard alphabet with "=" padding, as the vault and backup files write it. Nothing for anything else.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

// Appends the standard base64 of `bytes` to `out`.
void appendBase64(std::string& out, const char* bytes, qsizetype size);

inline QByteArray encodeBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}
