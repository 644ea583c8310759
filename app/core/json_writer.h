#pragma once
// Compact JSON text written straight into a buffer, for the vault's hot path: building a DOM for
// thousands of accounts only to print it costs far more than the encryption and the disk.
// The output parses to the same values that nlohmann's dump() gives.

#include <QStringView>
#include <cstdint>
#include <string>

namespace zendari {

// A JSON string literal with its quotes. Lone surrogates become U+FFFD, as in QString::toUtf8().
void appendJsonString(std::string& out, QStringView text);

void appendJsonInt(std::string& out, std::int64_t value);

} // namespace zendari
