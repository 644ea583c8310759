#include "flow.h"

#include "core/format_error.h"
#include "overlay.h"

#include <QPointer>
#include <QWidget>
#include <exception>

using namespace Qt::StringLiterals;

QString genericFlowError() {
    return u"Something went wrong, so that wasn't finished. Please try again."_s;
}

namespace {

// Owns the task until it ends. The runner's own task may be dropped by runFlow: it catches everything,
// so nothing is lost with it.
QCoro::Task<> runToEnd(QPointer<QWidget> host, QCoro::Task<> task, std::function<void()> afterwards) {
    std::optional<QString> failure;
    try {
        co_await task;
    } catch (const UserFacingError& e) {
        failure = e.message();
    } catch (...) {
        failure = genericFlowError();
    }
    if (!host)
        co_return;
    if (failure)
        showSnack(host, *failure);
    if (afterwards)
        afterwards();
}

} // namespace

void runFlow(QWidget* overlayHost, QCoro::Task<> task, std::function<void()> afterwards) {
    QPointer<QWidget> guard(overlayHost);
    auto running = runToEnd(guard, std::move(task), std::move(afterwards));
    Q_UNUSED(running);
}
