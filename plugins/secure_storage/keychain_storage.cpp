/*
 * Stores, fetches and deletes text entries in the keychain through QtKeychain, as coroutines. Each
 * operation builds one job, hands it to run() and, once the job has finished, turns its error code
 * into a result or a KeychainError. The operations share nothing but the service name, so the
 * caller needs a running event loop and no order of calls.
 */
#include "secure_storage/keychain_storage.h"

#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

// The coroutine can resume from inside the job's own finished signal, so deleting the job directly
// could destroy it while it is still emitting.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// Starts the job from the event loop, after the coroutine is already listening for `finished`, so a job
// that fails at once is not missed.
QCoro::Task<> run(QKeychain::Job* job) {
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    // errorString() comes from the keychain and names the failure, never the stored value.
    throw KeychainError(std::string(what) + ": " + job.errorString().toStdString());
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString name) {
    const std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job{
        new QKeychain::ReadPasswordJob(_service)};
    // By default a job deletes itself once finished; here the unique_ptr owns it, because error()
    // and the text are read after that.
    job->setAutoDelete(false);
    // Without a usable keychain the job then fails, rather than falling back to storing in plain
    // text.
    job->setInsecureFallback(false);
    job->setKey(name);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        fail("Secure storage could not be read", *job);
    }
}

QCoro::Task<> KeychainSecureStorage::write(QString name, QString value) {
    const std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> job{
        new QKeychain::WritePasswordJob(_service)};
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("Secure storage could not be written", *job);
}

QCoro::Task<> KeychainSecureStorage::remove(QString name) {
    const std::unique_ptr<QKeychain::DeletePasswordJob, DeleteLater> job{
        new QKeychain::DeletePasswordJob(_service)};
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("Secure storage could not be written", *job);
}
