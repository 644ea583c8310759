#pragma once
// RFC 4648 base32, read leniently (case, spaces, hyphens and padding are forgiven) and written plainly.

#include <QByteArray>
#include <QString>

namespace zendari {

// Raises FormatError with "Not a valid base32 secret (bad character \"X\")" or "Secret is empty".
QByteArray base32Decode(QStringView text);

// Upper-case alphabet, no padding.
QString base32Encode(QByteArrayView bytes);

// The cleaning that setup keys get before decoding and storing: upper case, with every white-space
// character, equals sign and hyphen removed.
QString cleanBase32(QStringView text);

// White space in the sense of setup keys: the ECMAScript \s class (Unicode white space plus the BOM).
bool isKeySpace(char16_t c);

} // namespace zendari
