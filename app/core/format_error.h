#pragma once
// The error every parser and decoder raises: its text is written for the user and shown unchanged.

#include <QString>
#include <stdexcept>

class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};
