/*
 * Exercises the coroutines a screen starts through launch() and launchFromPress(): how failures
 * are logged, when work is refused, and how a body stops once its page has gone. WorkPage's work
 * waits one second on the manual scheduler, so a test can look at the page while the work is
 * suspended and then end it with advance(1s). Failures surface as Qt warnings, which LogCapture
 * gathers for comparison. The session is shared by the whole process, so cleanup() clears it after
 * each test.
 */
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/progress_button.h"
#include "ui/screen.h"
#include "ui/screen_task.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Collects the warnings logged while it lives.
class LogCapture {
public:
    // One capture at a time: the message handler belongs to the whole process and finds its list
    // through a single static pointer. Messages that arrive meanwhile are not passed on to the
    // previous handler, and those that are not warnings are dropped.
    LogCapture()
    {
        s_lines = &m_lines;
        // Qt takes a plain function pointer here, so the lambda cannot capture this and has to go
        // through s_lines. That pointer is set beforehand, so the first message already has
        // somewhere to go.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg && s_lines) {
                    s_lines->append(text);
                }
            });
    }
    ~LogCapture()
    {
        // The old handler returns before the pointer is cleared, so later messages no longer come
        // through the lambda.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Chooses which exception type load() throws, since the log text differs by type.
enum class Failure { App, Transport, Std };

// A page whose work waits on the scheduler, as a request waits on the network.
class WorkPage : public Screen {
public:
    QString applied;
    bool busy = false;
    QList<bool> busySeen;

    // The arguments are taken by value because the body goes on after the caller's statement has
    // ended; a reference to a temporary message would dangle after the wait.
    QCoro::Task<> load(bool fail, Failure kind, QString message)
    {
        ScreenGuard self(this);
        // Set up before the wait, so busy is already true when the caller gets control back. Its
        // destructor reports false on each way out: the early co_return, a throw, and the normal
        // end.
        BusyScope scope(this, [this](bool on) {
            busy = on;
            busySeen.append(on);
        });
        co_await sleepFor(1s);
        // The page may have been removed or deleted during the wait, so this check comes before
        // any member is touched. It also comes before the throw, so a removed page's work ends
        // without a failure.
        if (!self) {
            co_return;
        }
        if (fail) {
            switch (kind) {
            case Failure::App:
                throw AppError(message);
            case Failure::Transport:
                throw TransportError(message);
            case Failure::Std:
                throw std::runtime_error(message.toStdString());
            }
        }
        self->applied = u"loaded"_s;
    }
};

} // namespace

class TestScreenTask : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> m_time;
    std::unique_ptr<Navigator> m_nav;

    // Pushes a plain screen first so that the page on top can be popped. The navigator holds the
    // page, and the raw pointer stays usable after a pop only until the event loop deletes it.
    WorkPage* pushPage()
    {
        m_nav->push(new Screen);
        auto* page = new WorkPage;
        m_nav->push(page);
        return page;
    }

private Q_SLOTS:
    void init()
    {
        m_time = std::make_unique<ManualScheduler>();
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(400, 300);
    }
    void cleanup()
    {
        m_nav.reset();
        WidgetHelpers::settle();
        m_time.reset();
        // A token set by one test would otherwise still be masked in the next one's log lines.
        AppSession::I().clear();
    }

    void failureIsLoggedWithTagAndWithoutSecrets_data()
    {
        QTest::addColumn<Failure>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // The "Exception: " prefix belongs to AppError; the transport and standard rows below are
        // logged with their bare message after the tag.
        QTest::newRow("backend error keeps its prefix")
            << Failure::App << u"Server said no"_s << u"[feed] Exception: Server said no"_s;
        QTest::newRow("known token masked") << Failure::App << u"bad session tok-1234567890"_s
                                            << u"[feed] Exception: bad session [redacted]"_s;
        // The value abcdef is not the session's token, so it is masked for being the token
        // parameter of the address. The id parameter after it must survive.
        QTest::newRow("token in an address masked")
            << Failure::Transport << u"Could not connect to https://h/x?token=abcdef&id=4"_s
            << u"[feed] Could not connect to https://h/x?token=[redacted]&id=4"_s;
        QTest::newRow("plain exception")
            << Failure::Std << u"out of range"_s << u"[feed] out of range"_s;
    }
    void failureIsLoggedWithTagAndWithoutSecrets()
    {
        QFETCH(Failure, kind);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        AppSession::I().setToken(u"tok-1234567890"_s);
        LogCapture log;
        const QPointer page = pushPage();
        // A QCoro task starts eagerly, so load() has already run up to its wait by the time
        // launch() receives it. That is why nothing is logged until the scheduler advances.
        launch(page, page->load(true, kind, message), "[feed]");
        QVERIFY(log.lines().isEmpty());
        m_time->advance(1s); // the failure is thrown here and must not escape
        QCOMPARE(log.lines(), QStringList{logged});
        QVERIFY(page->applied.isEmpty());
    }

    void successLogsNothingAndApplies()
    {
        LogCapture log;
        const QPointer page = pushPage();
        // This form passes a function instead of a running task, so launch() itself decides
        // whether the work begins.
        launch(
            page, [page]() { return page->load(false, Failure::App, {}); }, "[feed]");
        m_time->advance(1s);
        QVERIFY(page);
        QCOMPARE(page->applied, u"loaded"_s);
        QVERIFY(log.lines().isEmpty());
    }

    // A plain button's press starts its work once until the work ends, whatever way it ends;
    // the press after that starts it again.
    void aPressRunsItsWorkOnceUntilItEnds_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("the work succeeds") << false;
        QTest::newRow("the work fails") << true;
    }
    void aPressRunsItsWorkOnceUntilItEnds()
    {
        QFETCH(bool, fail);
        LogCapture log;
        const QPointer page = pushPage();
        QPushButton button;
        int started = 0;
        // Stands in for a click by calling launchFromPress() directly; the button serves as the
        // identity under which repeated presses are recognised.
        const auto press = [&] {
            launchFromPress(
                &button, page,
                [&]() {
                    ++started;
                    return page->load(fail, Failure::App, u"refused"_s);
                },
                "[feed]");
        };
        press();
        press();
        press();
        // The second and third presses came while the first run was suspended. They are dropped,
        // not queued, or the count would grow once that run ends.
        QCOMPARE(started, 1);
        m_time->advance(1s);
        QVERIFY(page);
        QCOMPARE(page->applied.isEmpty(), fail);
        press();
        QCOMPARE(started, 2);
        // Ends the second run while the button and the log capture still exist.
        m_time->advance(1s);
    }

    // The screen hears when a press's work starts and when it ends, however it ends, from a
    // plain button's press and from a sending button held busy: a question asked about the
    // screen's work (the window's close question) reads it again.
    void aScreenHearsItsWorkStartAndEnd_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("the work succeeds") << false;
        QTest::newRow("the work fails") << true;
    }
    void aScreenHearsItsWorkStartAndEnd()
    {
        QFETCH(bool, fail);
        LogCapture log;
        const QPointer page = pushPage();
        auto* button = new QPushButton(page->body());
        // holdBusy() is not told which screen it concerns, so the button's place inside
        // page->body() is what ties it to the page.
        const QPointer save = new ProgressButton(u"Save"_s, page->body());
        QSignalSpy heard(page, &Screen::unsavedWorkChanged);
        launchFromPress(
            button, page, [&]() { return page->load(fail, Failure::App, u"refused"_s); }, "[feed]");
        QCOMPARE(heard.size(), 1);
        m_time->advance(1s);
        QCOMPARE(heard.size(), 2);
        {
            // The returned object keeps the button busy until the block closes. The signals add up
            // to one for the press, one for its end, one for this hold and one for its release.
            const auto held = save->holdBusy();
            QCOMPARE(heard.size(), 3);
            QVERIFY2(page->unsavedWork().contains(u"\"Save\" is still under way"_s),
                     qPrintable(page->unsavedWork()));
        }
        QCOMPARE(heard.size(), 4);
        QCOMPARE(page->unsavedWork(), QString());
    }

    void workIsNotStartedForARemovedScreen()
    {
        auto* page = pushPage();
        // pop() leaves the page allocated until the event loop turns, so the raw pointer can still
        // be handed to launch() below.
        m_nav->pop();
        QVERIFY(!page->isShown()); // removed, not deleted yet
        bool started = false;
        launch(
            page,
            [&started]() -> QCoro::Task<> {
                started = true;
                co_return;
            },
            "[feed]");
        QVERIFY(!started);
    }

    // The guard reads false as soon as the page leaves the navigator, before it is deleted, and
    // after it is deleted; either way the body stops without touching the page.
    void guardStopsTheBodyOnceThePageIsRemoved_data()
    {
        QTest::addColumn<bool>("deleteBeforeResume");
        QTest::newRow("removed, still allocated") << false;
        QTest::newRow("removed and deleted") << true;
    }
    void guardStopsTheBodyOnceThePageIsRemoved()
    {
        QFETCH(bool, deleteBeforeResume);
        auto* page = pushPage();
        QPointer<WorkPage> watch(page);
        launch(page, page->load(false, Failure::App, {}), "[feed]");
        QVERIFY(page->busy);
        m_nav->pop();
        if (deleteBeforeResume) {
            // Turning the loop carries out the deletion that pop() left pending. The scheduler
            // does not move meanwhile, so the work is still suspended when its page disappears.
            QTRY_VERIFY(watch.isNull());
        } else {
            QVERIFY(!watch.isNull());
        }
        m_time->advance(1s); // ASan reports any write into the deleted page
        // The page can be inspected only in the row that kept it; in the other row, resuming
        // without touching freed memory is the whole check.
        if (!deleteBeforeResume) {
            QVERIFY(watch->applied.isEmpty());
            // The busy flag still resets: the object exists.
            QCOMPARE(watch->busySeen, (QList<bool>{true, false}));
        }
    }

    void busyResetsOnEveryWayOut_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("finished") << false;
        QTest::newRow("failed") << true;
    }
    void busyResetsOnEveryWayOut()
    {
        QFETCH(bool, fail);
        LogCapture log;
        const QPointer page = pushPage();
        launch(page, page->load(fail, Failure::App, u"nope"_s), "[feed]");
        // One entry already, before any time has passed: the flag goes up in the same call that
        // starts the work.
        QCOMPARE(page->busySeen, QList<bool>{true});
        m_time->advance(1s);
        QVERIFY(page);
        QCOMPARE(page->busySeen, (QList<bool>{true, false}));
        QVERIFY(!page->busy);
    }

    // The form of BusyScope that writes to a bool instead of calling a function. The flag here
    // outlives the owner, which lets the test see whether it was written after the owner had gone.
    void busyFlagForm()
    {
        auto owner = std::make_unique<QObject>();
        bool flag = false;
        {
            BusyScope busy(owner.get(), flag);
            QVERIFY(flag);
        }
        QVERIFY(!flag);
        {
            BusyScope busy(owner.get(), flag);
            QVERIFY(flag);
            owner.reset(); // the owner went away: the flag is not written any more
        }
        // Still true although the scope has closed, since the reset was skipped.
        QVERIFY(flag);
    }
};

QTEST_MAIN(TestScreenTask)
#include "test_screen_task.moc"
