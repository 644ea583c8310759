#pragma once
// Secure storage in a map, with switches to make it fail like a locked or absent keyring.

#include "core/secure_storage.h"

#include <QHash>

class MemorySecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;

    QHash<QString, QString> entries;
    // Answer from the event loop, as a real keyring does, instead of at once.
    bool answerLater = false;
    bool failReads = false;
    bool failWrites = false;
    int failReadsFrom = 0; // when above 0, reads fail from this one on (counting from 1)
    int reads = 0;
    int writes = 0;
};
