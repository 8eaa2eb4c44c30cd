#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QVariant>
#include <coroutine>
#include <memory>
#include <utility>

// A one-shot result that one coroutine awaits: a route's pop result, a dialog's answer, a
// sheet's choice. The waiter is resumed from the event loop, never from inside the call that
// completes it, so the completing widget has finished its own work (and may be gone) before the
// awaiting code runs again.
class AsyncResult {
public:
    struct State {
        QVariant value;
        bool done = false;
        std::coroutine_handle<> waiter;
    };

    AsyncResult() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    // The first completion wins; later ones are ignored.
    void complete(QVariant value) const
    {
        if (m_state->done) {
            return;
        }
        m_state->done = true;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter]() { waiter.resume(); },
                Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        explicit Awaiter(const AsyncResult& result) : state(result.m_state) {}
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        QVariant await_resume() const { return state->value; }
    };

private:
    std::shared_ptr<State> m_state;
};

template <> struct QCoro::detail::awaiter_type<AsyncResult> {
    using type = AsyncResult::Awaiter;
};
