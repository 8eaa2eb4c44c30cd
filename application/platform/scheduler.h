#pragma once

#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// A pending callback of a scheduler. Destroying the handle cancels the callback.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
using ScheduledHandle = std::unique_ptr<ScheduledCall>;

// Where delayed and periodic work is scheduled. The program runs on real timers on the UI
// thread; a test installs a ManualScheduler (tests/support) and moves time forward by hand, so
// pollers, watchdogs and reply waits are tested without waiting in real time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs fn once after the delay, unless the handle is cancelled or destroyed first, or the
    // context object is destroyed first (a null context: no such guard).
    [[nodiscard]] virtual ScheduledHandle after(std::chrono::milliseconds delay, QObject* context,
                                                std::function<void()> fn) = 0;
    // Runs fn every interval (the first time one interval from now) on the same terms.
    [[nodiscard]] virtual ScheduledHandle every(std::chrono::milliseconds interval,
                                                QObject* context, std::function<void()> fn) = 0;

    // The scheduler in use: real timers unless a test installed another.
    static Scheduler& instance();
    // Installs a scheduler for the process (tests); nullptr restores the real one. The caller
    // keeps ownership and uninstalls it before destroying it.
    static void setInstance(Scheduler* scheduler);
};

// `co_await sleepFor(5s);` resumes the coroutine after the delay on the scheduler in use. When
// the awaiting coroutine is destroyed first, the pending wake-up is cancelled with it.
class SleepAwaiter {
public:
    SleepAwaiter(Scheduler& scheduler, std::chrono::milliseconds delay)
        : m_scheduler(scheduler), m_delay(delay)
    {
    }
    bool await_ready() const noexcept { return m_delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_wakeUp = m_scheduler.after(m_delay, nullptr, [waiting]() { waiting.resume(); });
    }
    void await_resume() noexcept {}

private:
    Scheduler& m_scheduler;
    std::chrono::milliseconds m_delay;
    ScheduledHandle m_wakeUp;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds delay)
{
    return SleepAwaiter(Scheduler::instance(), delay);
}
