#pragma once
// Google Authenticator export links built with a small protobuf writer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <initializer_list>

// A minimal protobuf writer: just the wire format the links use.
struct Proto {
    QByteArray bytes;

    static void varintTo(QByteArray& out, std::uint64_t v) {
        do {
            out.append(char((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
            v >>= 7;
        } while (v);
    }
    Proto& varint(std::uint64_t field, std::uint64_t v) {
        varintTo(bytes, field << 3);
        varintTo(bytes, v);
        return *this;
    }
    Proto& data(std::uint64_t field, const QByteArray& v) {
        varintTo(bytes, (field << 3) | 2);
        varintTo(bytes, std::uint64_t(v.size()));
        bytes.append(v);
        return *this;
    }
    Proto& text(std::uint64_t field, const QString& v) { return data(field, v.toUtf8()); }
    Proto& fixed64(std::uint64_t field) {
        varintTo(bytes, (field << 3) | 1);
        bytes.append(QByteArray(8, '\x11'));
        return *this;
    }
    Proto& fixed32(std::uint64_t field) {
        varintTo(bytes, (field << 3) | 5);
        bytes.append(QByteArray(4, '\x22'));
        return *this;
    }
    Proto& raw(const QByteArray& b) {
        bytes.append(b);
        return *this;
    }
};

inline const QByteArray kMigrationSecret = "Hello!\xde\xad\xbe\xef";

// One account message: secret, name, issuer.
inline Proto migrationOtp(const QString& name = QStringLiteral("alice"),
                          const QString& issuer = QStringLiteral("ACME"),
                          const QByteArray& secret = kMigrationSecret) {
    return Proto{}.data(1, secret).text(2, name).text(3, issuer);
}

inline QString migrationLink(const QByteArray& payload) {
    return QStringLiteral("otpauth-migration://offline?data=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(payload.toBase64())));
}

inline QString migrationLinkOf(std::initializer_list<Proto> accounts) {
    Proto payload;
    for (const Proto& a : accounts)
        payload.data(1, a.bytes);
    payload.varint(2, 1).varint(3, 1).varint(4, 0).varint(5, 12345); // version, batch size, index, id
    return migrationLink(payload.bytes);
}
