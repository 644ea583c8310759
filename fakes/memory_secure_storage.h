#pragma once
// Secure storage in a map, with switches to make it fail like a locked or absent keyring.

#include "core/secure_storage.h"

#include <QHash>
#include <QList>
#include <memory>

namespace zendari {

class MemorySecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

    QHash<QString, QString> entries;
    // Answer from the event loop, as a real keyring does, instead of at once.
    bool answerLater = false;
    // A slow keyring: while set, each read looks its entry up at once but answers only when the test
    // releases it (in any order), by setting its flag in `heldReads`.
    bool holdReads = false;
    QList<std::shared_ptr<bool>> heldReads;
    bool failReads = false;
    bool failWrites = false;
    int failReadsFrom = 0; // when above 0, reads fail from this one on (counting from 1)
    int reads = 0;
    int writes = 0;
};

} // namespace zendari
