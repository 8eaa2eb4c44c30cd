#pragma once

#include "platform/async_result.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Waits for a task at most `deadline` on the scheduler, then fails with a TimeoutError of that
// deadline. The task itself is left to end on its own (its request carries a deadline of its own);
// whatever it ends with afterwards is dropped.
template <typename T>
QCoro::Task<T> awaitWithDeadline(Scheduler& scheduler, QCoro::Task<T> task,
                                 std::chrono::milliseconds deadline)
{
    struct Race {
        AsyncResult done;
        std::optional<T> value;
        std::exception_ptr error;
        bool timedOut = false;
    };
    auto race = std::make_shared<Race>();
    auto relay = [](QCoro::Task<T> inner, std::shared_ptr<Race> r) -> QCoro::Task<> {
        try {
            auto v = co_await std::move(inner);
            if (!r->done.isDone()) {
                r->value = std::move(v);
            }
        } catch (...) {
            if (!r->done.isDone()) {
                r->error = std::current_exception();
            }
        }
        r->done.complete(1);
    };
    // Dropping the relay's task detaches it; it frees itself when the request ends.
    (void)relay(std::move(task), race);
    auto timer = scheduler.after(deadline, nullptr, [race]() {
        if (!race->done.isDone()) {
            race->timedOut = true;
            race->done.complete(0);
        }
    });
    co_await race->done;
    timer.reset();
    if (race->timedOut) {
        throw TimeoutError(deadline);
    }
    if (race->error) {
        std::rethrow_exception(race->error);
    }
    co_return std::move(*race->value);
}
