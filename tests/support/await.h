#pragma once

#include "platform/errors.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a coroutine to its end on a nested event loop and rethrows its failure. (QCoro's own
// waitFor never returns when the coroutine throws.) Gives up after timeoutMs.
template <typename T> T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 15000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                result = true;
            } else {
                result = co_await std::move(t);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!done) {
        throw std::runtime_error("awaitTask: the coroutine did not finish in time");
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// The full text of the failure a coroutine ends with, or nullopt when it succeeds.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T>&& task, int timeoutMs = 15000)
{
    try {
        awaitTask(std::move(task), timeoutMs);
    } catch (const std::exception& e) {
        return fullText(e);
    }
    return std::nullopt;
}
