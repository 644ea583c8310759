#pragma once
// The platform's per-user secure storage, as the vault needs it: one text under a name, read and written
// asynchronously. The real one is the secure-storage plug-in; tests use an in-memory one.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace zendari {

// Secure storage could not be reached or refused the request. The text names what failed, never a value.
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    // The text stored under `name`, or nothing when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // Stores or replaces the text under `name`.
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    // Deletes the entry under `name`; nothing to do when there is none.
    virtual QCoro::Task<> remove(QString name) = 0;
};

} // namespace zendari
