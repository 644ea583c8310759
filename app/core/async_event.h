#pragma once
// A one-shot event that coroutines can wait for. Waiters are resumed from the event loop, never from
// inside set(), so whoever sets the event finishes its own step before anyone else runs.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <vector>

namespace zendari {

class AsyncEvent {
public:
    AsyncEvent() = default;
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    bool isSet() const { return _set; }

    void set() {
        if (_set)
            return;
        _set = true;
        for (std::coroutine_handle<> h : std::exchange(_waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    auto operator co_await() {
        struct Awaiter {
            AsyncEvent& event;
            bool await_ready() const noexcept { return event._set; }
            void await_suspend(std::coroutine_handle<> h) { event._waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool _set = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace zendari
