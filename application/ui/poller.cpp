/*
 * Launches a screen's poll on scheduled ticks and counts the polls still running. Each tick checks
 * the screen again before calling the body, and run() lowers the shared count when that poll ends.
 */
#include "ui/poller.h"

#include "platform/detached.h"
#include "ui/screen.h"
#include "ui/screen_task.h"

Poller::Poller(Screen* screen, std::chrono::milliseconds interval, Body body, const char* tag,
               Overlap overlap)
    : QObject(screen), m_screen(screen), m_interval(interval), m_body(std::move(body)), m_tag(tag),
      m_overlap(overlap)
{
    if (screen) {
        connect(screen, &Screen::disposed, this, &Poller::stop);
    }
}

Poller::~Poller() = default;

void Poller::start()
{
    // Old ticks go first, so a restart never doubles them and a screen that is not shown is left
    // with none.
    m_ticks.reset();
    if (!m_screen || !m_screen->isShown()) {
        return;
    }
    m_ticks = Scheduler::instance().every(m_interval, this, [this]() { tick(); });
}

void Poller::stop()
{
    m_ticks.reset();
}

bool Poller::isActive() const
{
    return m_ticks && m_ticks->isActive();
}

void Poller::tick()
{
    if (!m_screen || !m_screen->isShown() || !m_body) {
        stop();
        return;
    }
    if (m_overlap == Overlap::Skip && *m_inFlight > 0) {
        return;
    }
    // Raised before the poll starts, because a poll that never suspends reaches the decrement in
    // run() at once.
    ++*m_inFlight;
    (void)run(m_body(), m_inFlight, m_tag);
}

QCoro::Task<> Poller::run(QCoro::Task<> poll, std::shared_ptr<int> inFlight, QByteArray tag)
{
    // runLogged never throws, so the count always comes down, also after a failed poll.
    co_await Detached::logged(std::move(poll), std::move(tag));
    --*inFlight;
}
