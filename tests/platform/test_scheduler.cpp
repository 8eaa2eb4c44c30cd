// The scheduler seam: real timers in the program, a hand-driven one in tests. Both must agree on
// what cancels a callback (its handle, its context) and survive a callback that ends itself.
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "support/manual_scheduler.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;

class TestScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void realTimersRunAndCancel()
    {
        auto& real = Scheduler::instance();
        int once = 0;
        int repeated = 0;
        int cancelled = 0;
        int orphaned = 0;
        auto a = real.after(10ms, nullptr, [&]() { ++once; });
        auto b = real.every(10ms, nullptr, [&]() { ++repeated; });
        auto c = real.after(10ms, nullptr, [&]() { ++cancelled; });
        c.reset();
        auto context = std::make_unique<QObject>();
        auto d = real.after(10ms, context.get(), [&]() { ++orphaned; });
        context.reset();
        QTRY_COMPARE(once, 1);
        QTRY_VERIFY(repeated >= 3);
        QCOMPARE(cancelled, 0);
        QCOMPARE(orphaned, 0);
        QVERIFY(!a->isActive());
        QVERIFY(b->isActive());
    }

    void realTimerCallbackMayDestroyItsOwnHandle()
    {
        ScheduledHandle handle;
        int ticks = 0;
        handle = Scheduler::instance().every(5ms, nullptr, [&]() {
            ++ticks;
            handle.reset();
        });
        QTRY_COMPARE(ticks, 1);
        QTest::qWait(30);
        QCOMPARE(ticks, 1);
    }

    void manualRunsDueCallbacksInTimeOrder()
    {
        ManualScheduler time;
        QStringList log;
        auto poll = time.every(30s, nullptr, [&]() {
            log << QStringLiteral("poll@%1").arg(time.elapsed().count() / 1000);
        });
        auto once = time.after(45s, nullptr, [&]() {
            log << QStringLiteral("once@%1").arg(time.elapsed().count() / 1000);
        });
        // Scheduled from inside a callback and due within the same advance: it runs too.
        auto chained = time.after(10s, nullptr, [&]() {
            log << QStringLiteral("chain@10");
            once = time.after(5s, nullptr, [&]() {
                log << QStringLiteral("inner@%1").arg(time.elapsed().count() / 1000);
            });
        });
        time.advance(61s);
        QCOMPARE(log, (QStringList{QStringLiteral("chain@10"), QStringLiteral("inner@15"),
                                   QStringLiteral("poll@30"), QStringLiteral("poll@60")}));
        QCOMPARE(time.elapsed(), 61s);
        QCOMPARE(time.nextDue(), 29s);
        QCOMPARE(time.pendingCount(), 1);
    }

    void manualCancelsByHandleAndContext()
    {
        ManualScheduler time;
        int ticks = 0;
        auto context = std::make_unique<QObject>();
        auto guarded = time.every(1s, context.get(), [&]() { ++ticks; });
        time.advance(2s);
        QCOMPARE(ticks, 2);
        context.reset();
        time.advance(5s);
        QCOMPARE(ticks, 2);

        ScheduledHandle self;
        self = time.every(1s, nullptr, [&]() {
            ++ticks;
            self.reset();
        });
        time.advance(5s);
        QCOMPARE(ticks, 3);
        QCOMPARE(time.pendingCount(), 0);
    }

    void manualDrivesClockAndSleep()
    {
        const QDateTime start(QDate(2026, 7, 1), QTime(3, 0), Qt::UTC);
        {
            ManualScheduler time(start);
            QCOMPARE(Clock::now(), start);
            bool woke = false;
            auto sleeper = [&]() -> QCoro::Task<void> {
                co_await sleepFor(5s);
                woke = true;
            };
            auto task = sleeper();
            time.advance(4999ms);
            QVERIFY(!woke);
            time.advance(1ms);
            QVERIFY(woke);
            QCOMPARE(Clock::now(), start.addSecs(5));
        }
        QVERIFY(qAbs(Clock::now().secsTo(QDateTime::currentDateTime())) < 5);
    }

    void scopedClockFixesNow()
    {
        const QDateTime fixed(QDate(2025, 12, 31), QTime(23, 59, 30), Qt::UTC);
        {
            ScopedClock clock(fixed);
            QCOMPARE(Clock::now(), fixed);
            clock.advance(45s);
            QCOMPARE(Clock::now(), fixed.addSecs(45));
        }
        QVERIFY(Clock::now().date().year() > 2025);
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "test_scheduler.moc"
