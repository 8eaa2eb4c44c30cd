#include "platform/errors.h"
#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/poller.h"
#include "ui/screen.h"

#include <QPointer>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A poll body whose "request" takes `duration` on the scheduler and may fail.
struct FakePolls {
    std::chrono::milliseconds duration{0};
    bool fail = false;
    int started = 0;
    int finished = 0;
    int running = 0;
    int mostAtOnce = 0;
    QList<qint64> startedAtMs;
    ManualScheduler* time = nullptr;

    Poller::Body body()
    {
        return [this]() { return poll(); };
    }
    QCoro::Task<> poll()
    {
        ++started;
        startedAtMs.append(time->elapsed().count());
        mostAtOnce = std::max(mostAtOnce, ++running);
        co_await sleepFor(duration);
        --running;
        ++finished;
        if (fail) {
            throw TransportError(u"Could not connect to the server"_s);
        }
    }
};

} // namespace

class TestPoller : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> m_time;
    std::unique_ptr<Navigator> m_nav;
    FakePolls m_polls;

    Screen* pushPage()
    {
        auto* page = new Screen;
        m_nav->push(page);
        return page;
    }

private Q_SLOTS:
    void init()
    {
        m_time = std::make_unique<ManualScheduler>();
        m_nav = std::make_unique<Navigator>();
        m_nav->push(new Screen);
        m_polls = FakePolls{};
        m_polls.time = m_time.get();
    }
    void cleanup()
    {
        m_nav.reset();
        WidgetHelpers::settle();
        // Lets polls that are still waiting end before their scheduler goes.
        m_time->advance(10min);
        m_time.reset();
    }

    void ticksAtAFixedInterval()
    {
        Poller poller(pushPage(), 30s, m_polls.body(), "[feed]");
        m_time->advance(60s);
        QCOMPARE(m_polls.started, 0); // not started by itself
        poller.start();
        QVERIFY(poller.isActive());
        m_time->advance(29s);
        QCOMPARE(m_polls.started, 0);
        m_time->advance(91s);
        QCOMPARE(m_polls.startedAtMs, (QList<qint64>{90'000, 120'000, 150'000, 180'000}));
        poller.stop();
        m_time->advance(5min);
        QCOMPARE(m_polls.started, 4);
    }

    // A poll that takes 45 s under a 30 s interval: the feed's refresh skips the tick that finds
    // it still running; the dashboard's starts another one beside it.
    void overlap_data()
    {
        QTest::addColumn<Poller::Overlap>("overlap");
        QTest::addColumn<QList<qint64>>("startsMs");
        QTest::addColumn<int>("mostAtOnce");
        QTest::newRow("skip") << Poller::Overlap::Skip << QList<qint64>{30'000, 90'000} << 1;
        QTest::newRow("run") << Poller::Overlap::Run << QList<qint64>{30'000, 60'000, 90'000} << 2;
    }
    void overlap()
    {
        QFETCH(Poller::Overlap, overlap);
        QFETCH(QList<qint64>, startsMs);
        QFETCH(int, mostAtOnce);
        m_polls.duration = 45s;
        Poller poller(pushPage(), 30s, m_polls.body(), "[feed]", overlap);
        poller.start();
        m_time->advance(100s);
        QCOMPARE(m_polls.startedAtMs, startsMs);
        QCOMPARE(m_polls.mostAtOnce, mostAtOnce);
    }

    // A failed poll is logged, ends its run (a skipping poller is not blocked for good) and the
    // next tick comes as usual.
    void failedPollDoesNotStopTheTicks()
    {
        m_polls.duration = 5s;
        m_polls.fail = true;
        Poller poller(pushPage(), 30s, m_polls.body(), "[feed]", Poller::Overlap::Skip);
        poller.start();
        QTest::ignoreMessage(QtWarningMsg, "[feed] Could not connect to the server");
        QTest::ignoreMessage(QtWarningMsg, "[feed] Could not connect to the server");
        m_time->advance(30s);
        QVERIFY(poller.isPolling());
        m_time->advance(5s);
        QVERIFY(!poller.isPolling());
        m_time->advance(30s);
        QCOMPARE(m_polls.finished, 2);
        QVERIFY(poller.isActive());
    }

    void disposingTheScreenStopsThePoller_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("its own screen") << false;
        QTest::newRow("a screen around it") << true;
    }
    void disposingTheScreenStopsThePoller()
    {
        QFETCH(bool, nested);
        Screen* page = pushPage();
        Screen* owner = page;
        if (nested) {
            owner = new Screen;
            page->setBody(owner);
        }
        const QPointer poller = new Poller(owner, 30s, m_polls.body(), "[feed]");
        poller->start();
        m_time->advance(30s);
        QCOMPARE(m_polls.started, 1);
        m_nav->pop();
        QVERIFY(!poller->isActive());
        QCOMPARE(m_time->pendingCount(), 0);
        m_time->advance(5min);
        QCOMPARE(m_polls.started, 1);
        // Neither start() nor tick() bring a removed screen's poller back.
        poller->start();
        poller->tick();
        m_time->advance(5min);
        QCOMPARE(m_polls.started, 1);
    }

    void tickPollsAtOnce()
    {
        m_polls.duration = 10s;
        Poller poller(pushPage(), 30s, m_polls.body(), "[feed]", Poller::Overlap::Skip);
        poller.tick();
        QCOMPARE(m_polls.started, 1);
        poller.tick(); // still running: skipped
        QCOMPARE(m_polls.started, 1);
        m_time->advance(10s);
        poller.tick();
        QCOMPARE(m_polls.started, 2);
        QVERIFY(!poller.isActive()); // a manual tick does not start the timer
    }

    // The poller (with its screen) may go while a poll runs; the poll's end must not touch it.
    void pollOutlivingItsPoller()
    {
        m_polls.duration = 10s;
        auto* page = pushPage();
        auto* poller = new Poller(page, 30s, m_polls.body(), "[feed]", Poller::Overlap::Skip);
        poller->tick();
        m_nav->pop();
        WidgetHelpers::settle(); // page and poller deleted
        m_time->advance(10s);    // ASan reports a write into the deleted poller
        QCOMPARE(m_polls.finished, 1);
    }
};

QTEST_MAIN(TestPoller)
#include "test_poller.moc"
