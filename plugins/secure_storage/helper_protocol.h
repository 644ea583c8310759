#pragma once
// The lines between the secure-storage plug-in and its helper process, over the helper's standard input and
// output only. A line is a word, then its fields in base64, each after one space, so that any text (new
// lines included) travels unchanged:
//   request (one line, then the end of input):  "read NAME" | "write NAME VALUE" | "remove NAME"
//   answer (one line):                          "value TEXT" | "none" | "error MESSAGE"
// Before the answer the helper may send "prompt": the keyring is asking the user to unlock it, which can
// take as long as the user needs to type a password.

#include <QByteArray>
#include <QList>
#include <optional>

namespace helper_protocol {

inline constexpr char read[] = "read";
inline constexpr char write[] = "write";
inline constexpr char remove[] = "remove";
inline constexpr char value[] = "value";
inline constexpr char none[] = "none";
inline constexpr char error[] = "error";
inline constexpr char prompt[] = "prompt";

struct Line {
    QByteArray word;
    QList<QByteArray> fields;
};

inline QByteArray encode(const QByteArray& word, const QList<QByteArray>& fields = {}) {
    QByteArray out = word;
    for (const QByteArray& field : fields)
        out += ' ' + field.toBase64();
    return out + '\n';
}

// One line without its '\n'; nothing when a field isn't base64.
inline std::optional<Line> decode(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(' ');
    Line line{parts.first(), {}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        auto field = QByteArray::fromBase64Encoding(parts[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!field)
            return std::nullopt;
        line.fields.append(std::move(*field));
    }
    return line;
}

} // namespace helper_protocol
