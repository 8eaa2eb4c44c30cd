/*
 * Keeps callbacks in a list of shared entries and runs them as time is moved by hand. after() and
 * every() both go through add(), which stores an entry and returns a handle sharing it; advance()
 * then picks the earliest live entry again and again until none is due by its target. An entry
 * stops counting once its handle cancels it, its context object dies or, for a single shot, just
 * before it runs. The clock source reads the same elapsed time, so callbacks and timestamps agree.
 */
#include "support/manual_scheduler.h"

#include "platform/clock.h"

#include <algorithm>

class ManualScheduler::Handle final : public ScheduledCall {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    // Dropping the handle cancels the callback, so a caller keeps it for as long as the callback
    // should run.
    ~Handle() override { cancel(); }
    void cancel() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }

private:
    std::shared_ptr<Entry> m_entry;
};

ManualScheduler::ManualScheduler(QDateTime start) : m_start(std::move(start))
{
    Scheduler::setInstance(this);
    Clock::setSource([this]() { return now(); });
}

ManualScheduler::~ManualScheduler()
{
    // The source captures this object, so it is taken out before the members it reads are gone.
    Clock::setSource({});
    Scheduler::setInstance(nullptr);
}

ScheduledHandle ManualScheduler::after(std::chrono::milliseconds delay, QObject* context,
                                       std::function<void()> fn)
{
    return add(std::max(delay, std::chrono::milliseconds(0)), std::chrono::milliseconds(0), context,
               std::move(fn));
}

ScheduledHandle ManualScheduler::every(std::chrono::milliseconds interval, QObject* context,
                                       std::function<void()> fn)
{
    // A zero interval would run forever inside one advance().
    const auto step = std::max(interval, std::chrono::milliseconds(1));
    return add(step, step, context, std::move(fn));
}

ScheduledHandle ManualScheduler::add(std::chrono::milliseconds delay,
                                     std::chrono::milliseconds interval, QObject* context,
                                     std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>();
    entry->due = m_elapsed + delay;
    entry->interval = interval;
    entry->order = m_nextOrder++;
    // A QPointer is null both for no context and for a destroyed one; this flag lets live() drop
    // only the second.
    entry->hasContext = context != nullptr;
    entry->context = context;
    entry->fn = std::move(fn);
    m_entries.push_back(entry);
    return std::make_unique<Handle>(entry);
}

bool ManualScheduler::live(const Entry& entry) const
{
    return entry.active && (!entry.hasContext || entry.context);
}

void ManualScheduler::advance(std::chrono::milliseconds by)
{
    const auto target = m_elapsed + std::max(by, std::chrono::milliseconds(0));
    for (;;) {
        std::erase_if(m_entries, [this](const auto& e) { return !live(*e); });
        auto next =
            std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
        if (next == m_entries.end() || (*next)->due > target) {
            break;
        }
        auto entry = *next; // keeps the entry alive while its callback cancels or replaces it
        // Time stands at the due point before the callback runs: every(10 ms) under advance(25 ms)
        // runs at 10 and 20, then waits with due 30.
        m_elapsed = std::max(m_elapsed, entry->due);
        if (entry->interval.count() > 0) {
            entry->due += entry->interval;
            // A new order number puts the repeat behind entries already waiting for the same time.
            entry->order = m_nextOrder++;
        } else {
            entry->active = false;
        }
        auto fn = entry->fn; // the callback may destroy its own handle
        fn();
    }
    m_elapsed = target;
}

QDateTime ManualScheduler::now() const
{
    return m_start.addMSecs(m_elapsed.count());
}

int ManualScheduler::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [this](const auto& e) { return live(*e); }));
}

std::chrono::milliseconds ManualScheduler::nextDue() const
{
    std::chrono::milliseconds best(-1);
    for (const auto& e : m_entries) {
        if (live(*e) && (best.count() < 0 || e->due - m_elapsed < best)) {
            best = e->due - m_elapsed;
        }
    }
    return best;
}

ScopedClock::ScopedClock(QDateTime now) : m_now(std::make_shared<QDateTime>(std::move(now)))
{
    Clock::setSource([state = m_now]() { return *state; });
}

ScopedClock::~ScopedClock()
{
    Clock::setSource({});
}
