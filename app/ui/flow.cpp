/*
 * Sees coroutine tasks through to their end and turns what they throw into a sentence for the
 * user. runFlow hands a task to runToEnd, which counts it as running, awaits it, words a caught
 * exception through describeFlowError and shows that on the host widget. unsavedChangesMessage
 * sorts exceptions by type in the same way, for changes that haven't been saved.
 */
#include "flow.h"

#include "core/file_io.h"
#include "core/format_error.h"
#include "core/secure_storage.h"
#include "core/vault.h"
#include "overlay.h"
#include "platform_words.h"

#include <QPointer>
#include <QWidget>
#include <exception>

namespace zendari {

using namespace Qt::StringLiterals;

QString genericFlowError() {
    return u"Something went wrong, so that wasn't finished. Please try again."_s;
}

QString describeFlowError(std::exception_ptr error) {
    try {
        // Rethrowing brings back the exception's type for the handlers below; `error` must not be
        // null.
        std::rethrow_exception(error);
    } catch (const UserFacingError& e) {
        return e.message();
    } catch (const SecureStorageError&) {
        return u"Zendari Auth couldn't reach this device's secure storage, so that wasn't finished. "_s +
               secureStorageAdvice();
    } catch (const FileError&) {
        return u"Zendari Auth couldn't write to the folder that holds your accounts, so that wasn't "
               u"finished. "
               u"Make sure the disk isn't full or read-only, then try again."_s;
    } catch (...) {
        return genericFlowError();
    }
}

QString unsavedChangesMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultException& e) {
        // Another vault failure leaves this handler without returning and gets the general text at
        // the end.
        if (e.failure() == VaultFailure::keyMissing)
            return u"Your latest changes aren't saved: the key to your accounts file is gone from this "
                   u"device's secure storage. Export a backup now so you don't lose them."_s;
    } catch (const SecureStorageError&) {
        return u"Your latest changes aren't saved: Zendari Auth couldn't reach this device's secure "
               u"storage. "_s +
               secureStorageAdvice();
    } catch (const FileError&) {
        return u"Your latest changes aren't saved: Zendari Auth couldn't write to the folder that holds your "
               u"accounts. Make sure the disk isn't full or read-only, then try again."_s;
    } catch (...) {
    }
    return u"Your latest changes aren't saved. Try again, or export a backup so you don't lose them."_s;
}

namespace {

int running = 0;

// Owns the task until it ends. The runner's own task may be dropped by runFlow: it catches everything,
// so nothing is lost with it.
QCoro::Task<> runToEnd(QPointer<QWidget> host, QCoro::Task<> task, std::function<void()> afterwards) {
    // Counts down on the early return too; a flow still counts as running during `afterwards`.
    struct Count {
        Count() { ++running; }
        ~Count() { --running; }
    } counted;
    std::optional<QString> failure;
    try {
        co_await task;
    } catch (...) {
        failure = describeFlowError(std::current_exception());
    }
    // The host can be destroyed while the task is suspended; then the failure isn't shown and
    // `afterwards` isn't called.
    if (!host)
        co_return;
    if (failure)
        showSnack(host, *failure);
    // Reached after a failed task as well as a finished one.
    if (afterwards)
        afterwards();
}

} // namespace

int runningFlows() {
    return running;
}

void runFlow(QWidget* overlayHost, QCoro::Task<> task, std::function<void()> afterwards) {
    QPointer<QWidget> guard(overlayHost);
    // QCoro starts a task at once, so when `task` has already finished, `afterwards` runs before
    // runFlow returns.
    auto running = runToEnd(guard, std::move(task), std::move(afterwards));
    Q_UNUSED(running);
}

} // namespace zendari
