// Awaiting a QTimer: the coroutine resumes on the timer's next timeout, at once when the timer is gone or
// not running.

#include <qcoro/qcorotimer.h>

namespace QCoro::detail {

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer* timer) : mTimer(timer) {}

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer& timer) : mTimer(&timer) {}

bool QCoroTimer::WaitForTimeoutOperation::await_ready() const noexcept {
    return !mTimer || !mTimer->isActive();
}

void QCoroTimer::WaitForTimeoutOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) {
    if (!mTimer || !mTimer->isActive()) {
        awaitingCoroutine.resume();
        return;
    }
    // One timeout resumes the coroutine once; the connection goes before the resume, which may end the
    // frame that holds this operation.
    mConn = QObject::connect(mTimer, &QTimer::timeout, mTimer, [this, awaitingCoroutine]() {
        QObject::disconnect(mConn);
        awaitingCoroutine.resume();
    });
}

void QCoroTimer::WaitForTimeoutOperation::await_resume() const {}

QCoroTimer::QCoroTimer(QTimer* timer) : mTimer(timer) {}

Task<void> QCoroTimer::waitForTimeout() const {
    co_await WaitForTimeoutOperation(mTimer.data());
}

} // namespace QCoro::detail
