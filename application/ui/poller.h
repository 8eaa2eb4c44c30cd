#pragma once

#include "platform/scheduler.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class Screen;

// Repeats a screen's poll (a feed refresh, a dashboard reload, a chat fetch) at a fixed
// interval on Scheduler::instance(), for as long as the screen is shown. Each poll is a
// coroutine; its failure is logged with the tag (secrets removed) and the next tick comes as
// usual. The poller belongs to its screen and stops for good when the screen is disposed.
//
//   m_poller = new Poller(this, 30s, [this]() { return refresh(); }, "[feed]",
//                         Poller::Overlap::Skip);
//   m_poller->start();
class Poller : public QObject {
    Q_OBJECT
public:
    enum class Overlap {
        Run,  // every tick starts a poll, even while the previous one still runs
        Skip, // a tick that finds the previous poll still running does nothing
    };
    using Body = std::function<QCoro::Task<>()>;

    Poller(Screen* screen, std::chrono::milliseconds interval, Body body, const char* tag,
           Overlap overlap = Overlap::Run);
    ~Poller() override;

    // (Re)starts the ticks: the first one interval from now. Does nothing once the screen is
    // disposed.
    void start();
    void stop();
    bool isActive() const;
    // A poll is running.
    bool isPolling() const { return *m_inFlight > 0; }
    std::chrono::milliseconds interval() const { return m_interval; }

    // One tick now, on the same terms as a timed one (tests; "refresh now" buttons).
    void tick();

private:
    static QCoro::Task<> run(QCoro::Task<> poll, std::shared_ptr<int> inFlight, QByteArray tag);

    QPointer<Screen> m_screen;
    std::chrono::milliseconds m_interval;
    Body m_body;
    QByteArray m_tag;
    Overlap m_overlap;
    ScheduledHandle m_ticks;
    // Shared with the running polls, which may end after the poller is gone.
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};
