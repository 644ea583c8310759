#pragma once
// Base64 in the two forms the formats use.

#include <QByteArray>

#include <optional>

// Standard alphabet with "=" padding, as the vault and backup files write it. Nothing for anything else.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

inline QByteArray encodeBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}
