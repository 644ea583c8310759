#pragma once
// Google Authenticator's export links (otpauth-migration://offline?data=...): a base64 protobuf payload
// holding one message per account.

#include "account.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zendari {

// The accounts of a link, in payload order, as new records. Throws FormatError with a message for the user;
// one bad account fails the whole link.
QList<AccountPtr> parseGoogleMigration(const QString& text);

// One account message.
Account _otp(QByteArrayView message);

// Reads protobuf wire format in one pass, yielding varint and length-delimited fields; the byte values
// are views into the message, not copies. Fixed-width fields are skipped.
class WireFields {
public:
    struct Field {
        std::uint64_t number = 0;
        bool isBytes = false;
        std::uint64_t varint = 0;
        QByteArrayView bytes;
    };

    explicit WireFields(QByteArrayView message) : _data(message) {}

    // The next field, or false at the end. Throws FormatError on a group or a read past the end.
    bool next(Field& field);

private:
    std::uint64_t _readVarint();

    QByteArrayView _data;
    qsizetype _pos = 0;
};

} // namespace zendari
