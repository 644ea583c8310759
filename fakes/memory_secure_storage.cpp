#include "fakes/memory_secure_storage.h"

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString name) {
    ++reads;
    if (answerLater)
        co_await QCoro::sleepFor(0ms);
    if (failReads || (failReadsFrom > 0 && reads >= failReadsFrom))
        throw SecureStorageError("Secure storage could not be read: the test said so");
    const auto it = entries.constFind(name);
    co_return it == entries.cend() ? std::nullopt : std::optional(*it);
}

QCoro::Task<> MemorySecureStorage::write(QString name, QString value) {
    ++writes;
    if (answerLater)
        co_await QCoro::sleepFor(0ms);
    if (failWrites)
        throw SecureStorageError("Secure storage could not be written: the test said so");
    entries.insert(name, value);
    co_return;
}
