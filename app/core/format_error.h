#pragma once
// Errors whose text is written for the user and shown unchanged; FormatError is the one every parser and
// decoder raises.

#include <QString>
#include <stdexcept>

namespace zendari {

class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

class FormatError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace zendari
