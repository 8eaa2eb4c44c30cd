/*
 * Exercises the life of a Screen under a Navigator: popping or deleting it disposes it and the
 * screens inside its body, its timers stop with it, and its app bar appears where it is needed.
 * Each test starts with a manual scheduler and a navigator that already holds one screen, so a
 * screen pushed by the test can be popped again. Two clocks are in play: scheduled timers move
 * with advance(), while plain Qt timers need the event loop to turn. The navigator must go before
 * the scheduler, which the screens' timers use.
 */
#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A screen that holds another in its body, as the boot gate holds its content and the tab shell
// its pages. The inner one runs a timer of each kind.
struct Nested {
    Screen* outer = nullptr;
    Screen* inner = nullptr;
    QTimer* qtTimer = nullptr;
    ScreenTimer* scheduled = nullptr;
    int ticks = 0;
};

// Builds a chain of depth + 1 screens, each one laid out in a plain widget that is the body of the
// one before. With depth 3 the loop adds three screens below outer and inner is the fourth; depth
// 0 would leave inner equal to outer. Nothing owns outer on return, so the caller must push it or
// delete it.
Nested makeNested(int depth = 1)
{
    Nested n;
    n.outer = new Screen;
    Screen* holder = n.outer;
    for (int i = 0; i < depth; ++i) {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        auto* next = new Screen;
        layout->addWidget(next);
        holder->setBody(body);
        holder = next;
    }
    n.inner = holder;
    return n;
}

// Both callbacks keep a reference to n, so n must stay in place for as long as either timer can
// fire. That is why the timers are started on the caller's own variable and not inside
// makeNested().
void startTimers(Nested& n)
{
    n.qtTimer = n.inner->makeTimer(5ms, [&n]() { ++n.ticks; });
    n.qtTimer->start();
    n.scheduled = n.inner->makeScheduledTimer(1s, [&n]() { ++n.ticks; });
    n.scheduled->start();
}

} // namespace

class TestScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> m_time;
    // Declared after m_time, so even without cleanup() it would be destroyed first.
    std::unique_ptr<Navigator> m_nav;

private Q_SLOTS:
    void init()
    {
        // The scheduler is not handed to the navigator or the screens, yet their scheduled timers
        // follow it, so it has to exist before a test makes one.
        m_time = std::make_unique<ManualScheduler>();
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(400, 300);
        m_nav->push(new Screen);
    }
    void cleanup()
    {
        m_nav.reset();
        WidgetHelpers::settle();
        m_time.reset();
    }

    void poppingDisposesScreensInside_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("content of a gate") << 1;
        QTest::newRow("page inside a tab inside a gate") << 3;
    }
    void poppingDisposesScreensInside()
    {
        QFETCH(int, depth);
        Nested n = makeNested(depth);
        m_nav->push(n.outer);
        startTimers(n);
        // This makes the 1 s timer due once. The 5 ms timer adds its ticks while QTRY_VERIFY turns
        // the event loop.
        m_time->advance(1s);
        QTRY_VERIFY(n.ticks >= 2);
        QSignalSpy innerDisposed(n.inner, &Screen::disposed);

        m_nav->pop();

        // No event loop turn lies between pop() and these reads, so the popped screens are still
        // allocated. After the wait further down, the test reads just its own counter and the
        // scheduler.
        QVERIFY(!n.inner->isShown());
        QCOMPARE(innerDisposed.count(), 1);
        QVERIFY(!n.qtTimer->isActive());
        QVERIFY(!n.scheduled->isActive());
        const int ticksAtPop = n.ticks;
        m_time->advance(5s);
        // Real time, for the Qt timer that advance() does not move: 30 ms would be room for about
        // six more ticks at 5 ms each.
        QTest::qWait(30);
        QCOMPARE(n.ticks, ticksAtPop);
        QCOMPARE(m_time->pendingCount(), 0);
    }

    // However a screen goes away, it is disposed (and so are the screens inside it) while its
    // object is still whole.
    void deletionDisposesFirst_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("deleteLater") << true;
        QTest::newRow("delete") << false;
    }
    void deletionDisposesFirst()
    {
        QFETCH(bool, later);
        Nested n = makeNested(2);
        QPointer<Screen> inner(n.inner);
        QStringList events;
        connect(n.outer, &Screen::disposed, this, [&]() { events.append(u"outer disposed"_s); });
        connect(n.inner, &Screen::disposed, this, [&]() { events.append(u"inner disposed"_s); });
        // destroyed comes from the QObject destructor, when the Screen part is already gone, so
        // its place in the list shows that disposal came before it.
        connect(n.inner, &QObject::destroyed, this, [&]() { events.append(u"inner deleted"_s); });
        if (later) {
            n.outer->deleteLater();
            QVERIFY(n.outer->isShown()); // nothing happens before the loop turns
            // Carries out the pending deletion at once, without entering an event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            delete n.outer;
        }
        QVERIFY(inner.isNull());
        // Both ways of deleting must give the same order: the outer screen is disposed before the
        // one it holds.
        QCOMPARE(events,
                 (QStringList{u"outer disposed"_s, u"inner disposed"_s, u"inner deleted"_s}));
    }

    void disposeIsIdempotent()
    {
        Nested n = makeNested();
        QSignalSpy spy(n.inner, &Screen::disposed);
        // The inner screen is disposed directly first, then twice more through the outer one; the
        // signal still comes once.
        n.inner->dispose();
        n.outer->dispose();
        n.outer->dispose();
        QCOMPARE(spy.count(), 1);
        delete n.outer;
    }

    void scheduledTimerRunsOnTheScheduler_data()
    {
        QTest::addColumn<bool>("singleShot");
        QTest::addColumn<int>("ticksAfter3500ms");
        // The timer runs for 999 + 2501 = 3500 ms after start(), so a repeating one fires at 1, 2
        // and 3 s and a single shot at 1 s.
        QTest::newRow("repeating") << false << 3;
        QTest::newRow("single shot") << true << 1;
    }
    void scheduledTimerRunsOnTheScheduler()
    {
        QFETCH(bool, singleShot);
        QFETCH(int, ticksAfter3500ms);
        auto* page = new Screen;
        m_nav->push(page);
        int ticks = 0;
        ScreenTimer* timer = page->makeScheduledTimer(1s, [&ticks]() { ++ticks; });
        timer->setSingleShot(singleShot);
        QVERIFY(!timer->isActive()); // not started by itself
        m_time->advance(2s);
        QCOMPARE(ticks, 0);
        timer->start();
        QVERIFY(timer->isActive());
        // The scheduler already stands at 2 s, so no tick at 999 ms more shows that the interval
        // counts from start() and not from when the timer was made.
        m_time->advance(999ms);
        QCOMPARE(ticks, 0);
        m_time->advance(2501ms);
        QCOMPARE(ticks, ticksAfter3500ms);
        QCOMPARE(timer->isActive(), !singleShot);
        timer->stop();
        m_time->advance(5s);
        QCOMPARE(ticks, ticksAfter3500ms);
        // A disposed screen's timer does not start again.
        m_nav->pop();
        timer->start();
        QVERIFY(!timer->isActive());
        m_time->advance(5s);
        QCOMPARE(ticks, ticksAfter3500ms);
    }

    // The bar is built only when a screen shows it: the splash and the gate hide theirs, and the
    // first screen of every start paid for one it never showed. What is drawn must not change.
    void appBarShowsWhereItIsNeeded_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("aboveAnother");
        QTest::addColumn<bool>("wantedOnceShown");
        QTest::addColumn<bool>("barShown");
        QTest::addColumn<bool>("backShown");
        QTest::newRow("kept, untitled") << true << QString() << false << false << true << false;
        QTest::newRow("kept, titled")
            << true << u"Incident details"_s << false << false << true << false;
        QTest::newRow("hidden, alone") << false << QString() << false << false << false << false;
        QTest::newRow("hidden, titled")
            << false << u"Incidents"_s << false << false << false << false;
        // This row asks for no bar and still expects one: a screen with another beneath it needs
        // the Back button.
        QTest::newRow("hidden, above another")
            << false << QString() << true << false << true << true;
        QTest::newRow("hidden, then wanted once shown")
            << false << QString() << false << true << true << false;
    }
    void appBarShowsWhereItIsNeeded()
    {
        QFETCH(bool, wanted);
        QFETCH(QString, title);
        QFETCH(bool, aboveAnother);
        QFETCH(bool, wantedOnceShown);
        QFETCH(bool, barShown);
        QFETCH(bool, backShown);
        // A navigator of its own, because m_nav already holds a screen and every page pushed there
        // would lie above another.
        Navigator nav;
        nav.resize(400, 300);
        if (aboveAnother) {
            nav.push(new Screen);
        }
        const QPointer page = new Screen;
        page->setAppBarVisible(wanted);
        if (!title.isEmpty()) {
            page->setTitle(title);
        }
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        if (wantedOnceShown) {
            page->setAppBarVisible(true);
        }
        WidgetHelpers::settle();

        // With no bar the body begins at 0; a bar takes room above it and pushes its top down.
        QCOMPARE(page->body()->geometry().top() > 0, barShown);
        QToolButton* back = nullptr;
        for (auto* button : page->findChildren<QToolButton*>()) {
            if (button->accessibleName() == u"Back"_s) {
                back = button;
            }
        }
        // A button that was not found counts as not shown, so the rows without a bar pass through
        // the null check.
        QCOMPARE(back && back->isVisibleTo(&nav), backShown);
        QLabel* titleLabel = nullptr;
        for (auto* label : page->findChildren<QLabel*>()) {
            if (label->text() == title && !title.isEmpty()) {
                titleLabel = label;
            }
        }
        QCOMPARE(titleLabel && titleLabel->isVisibleTo(&nav), barShown && !title.isEmpty());
        if (!barShown) {
            // Nothing of a bar stands behind the body.
            QVERIFY(page->findChildren<QToolButton*>().isEmpty());
        }
        // The title reads back whether or not a bar shows it.
        QCOMPARE(page->title(), title);
    }
};

QTEST_MAIN(TestScreen)
#include "test_screen.moc"
