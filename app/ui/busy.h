#pragma once
// The modal busy overlay around slow work.

#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

// Opens the busy overlay with `label` over `overlayHost` (none without a host), and closes it again.
QWidget* showBusy(QWidget* overlayHost, const QString& label);
void closeBusy(QPointer<QWidget> busy);

// Shows the modal busy overlay with `label` (no cancel; neither Escape nor a click beside it closes it)
// while `work` runs, then closes it, whether the work succeeded or failed, and passes the result or the
// error on unchanged. The window keeps painting meanwhile: the slow part of the work runs on a worker.
template <typename T> QCoro::Task<T> _busy(QWidget* overlayHost, QString label, QCoro::Task<T> work) {
    const QPointer<QWidget> busy(showBusy(overlayHost, label));
    std::optional<T> result;
    std::exception_ptr error;
    try {
        result = co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    closeBusy(busy);
    if (error)
        std::rethrow_exception(error);
    T value = std::move(*result);
    co_return value;
}

} // namespace zendari
