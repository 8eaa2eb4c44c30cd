/*
 * Backs the Scheduler interface with one QTimer per scheduled call. after() and every() both build
 * a TimerCall, single-shot or repeating, whose destruction ends the call. instance() picks the
 * installed scheduler, or the timer-backed one when none is set.
 */
#include "platform/scheduler.h"

#include <QTimer>

namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(std::chrono::milliseconds interval, bool repeat, QObject* context,
              std::function<void()> fn)
        : m_timer(new QTimer), m_firing(std::make_shared<bool>(false))
    {
        m_timer->setSingleShot(!repeat);
        m_timer->setInterval(interval);
        m_timer->setTimerType(Qt::PreciseTimer);
        // The context is the connection's receiver, so Qt drops the callback when that object is
        // destroyed; with null the timer itself stands in. The lambda holds its own share of the
        // flag because fn may destroy this TimerCall, and the flag is still written after fn
        // returns.
        QObject::connect(m_timer, &QTimer::timeout, context ? context : m_timer,
                         [fn = std::move(fn), firing = m_firing]() {
                             *firing = true;
                             fn();
                             *firing = false;
                         });
        m_timer->start();
    }
    ~TimerCall() override
    {
        m_timer->stop();
        // A callback may destroy its own handle (a poller stopping itself); the timer is inside
        // its own signal then and must outlive it.
        if (*m_firing) {
            // The event loop deletes it once the timeout signal has unwound; already stopped, it
            // does not fire again.
            m_timer->deleteLater();
        } else {
            delete m_timer;
        }
    }
    void cancel() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
    std::shared_ptr<bool> m_firing;
};

class TimerScheduler final : public Scheduler {
public:
    ScheduledHandle after(std::chrono::milliseconds delay, QObject* context,
                          std::function<void()> fn) override
    {
        return std::make_unique<TimerCall>(delay, false, context, std::move(fn));
    }
    ScheduledHandle every(std::chrono::milliseconds interval, QObject* context,
                          std::function<void()> fn) override
    {
        return std::make_unique<TimerCall>(interval, true, context, std::move(fn));
    }
};

Scheduler* installed = nullptr;

} // namespace

Scheduler& Scheduler::instance()
{
    static TimerScheduler real;
    return installed ? *installed : real;
}

void Scheduler::setInstance(Scheduler* scheduler)
{
    installed = scheduler;
}
