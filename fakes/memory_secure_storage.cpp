#include "fakes/memory_secure_storage.h"

#include <qcoro/qcorotimer.h>

namespace zendari {

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString name) {
    ++reads;
    if (answerLater)
        co_await QCoro::sleepFor(0ms);
    const bool fails = failReads || (failReadsFrom > 0 && reads >= failReadsFrom);
    const auto it = entries.constFind(name);
    const std::optional<QString> value = it == entries.cend() ? std::nullopt : std::optional(*it);
    if (holdReads) {
        const auto released = std::make_shared<bool>(false);
        heldReads.append(released);
        while (!*released)
            co_await QCoro::sleepFor(1ms);
    }
    if (fails)
        throw SecureStorageError("Secure storage could not be read: the test said so");
    co_return value;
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

QCoro::Task<> MemorySecureStorage::remove(QString name) {
    ++writes;
    if (answerLater)
        co_await QCoro::sleepFor(0ms);
    if (failWrites)
        throw SecureStorageError("Secure storage could not be written: the test said so");
    entries.remove(name);
    co_return;
}

} // namespace zendari
