#pragma once

#include "platform/scheduler.h"

#include <QDateTime>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// A scheduler whose time moves only when the test says so. While it lives it is the process's
// scheduler and the source of Clock::now(), which starts at `start` and moves with advance().
//
//   ManualScheduler time;
//   page.show();                 // starts a 30 s poller
//   time.advance(30s);           // runs the tick, in due order, with Clock::now() at each due time
//
// Callbacks run synchronously inside advance(); coroutines they start run until their first
// real await (a network reply still needs the event loop: QTRY_* or await.h).
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53),
                                                         Qt::UTC));
    ~ManualScheduler() override;
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    ScheduledHandle after(std::chrono::milliseconds delay, QObject* context,
                          std::function<void()> fn) override;
    ScheduledHandle every(std::chrono::milliseconds interval, QObject* context,
                          std::function<void()> fn) override;

    // Moves time forward, running every callback that falls due on the way (earliest first,
    // equal times in the order they were scheduled), including ones scheduled meanwhile.
    void advance(std::chrono::milliseconds by);
    // Runs what is due now without moving time.
    void runDue() { advance(std::chrono::milliseconds(0)); }

    QDateTime now() const;
    std::chrono::milliseconds elapsed() const { return m_elapsed; }
    // Callbacks waiting to run (cancelled ones and ones whose context is gone do not count).
    int pendingCount() const;
    // Time until the next pending callback, or -1 ms when none waits.
    std::chrono::milliseconds nextDue() const;

private:
    struct Entry {
        std::chrono::milliseconds due{0};
        std::chrono::milliseconds interval{0}; // 0: once
        quint64 order = 0;
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> fn;
        bool active = true;
    };
    class Handle;
    ScheduledHandle add(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                        QObject* context, std::function<void()> fn);
    bool live(const Entry& entry) const;

    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    quint64 m_nextOrder = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

// Fixes Clock::now() for its lifetime; set() and advance() move it.
class ScopedClock {
public:
    explicit ScopedClock(QDateTime now);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    void set(QDateTime now) { *m_now = std::move(now); }
    void advance(std::chrono::milliseconds by) { *m_now = m_now->addMSecs(by.count()); }
    QDateTime now() const { return *m_now; }

private:
    std::shared_ptr<QDateTime> m_now;
};
