// The review screen of one pending incident and its review lock: acquisition on open, renewal
// while the lock is the user's, the status after a failure, release after a decision and on
// close, and the decisions themselves as the backend receives them.
#include "admin/approval_review.h"
#include "admin/review_lock.h"
#include "admin_world.h"
#include "support/manual_scheduler.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// JSON as text, in its key order, for comparing bodies.
QByteArray j(const json& value)
{
    // The text has no spaces and keeps the order of the members, so a body with the same members
    // in another order does not compare equal.
    return QByteArray::fromStdString(value.dump());
}
} // namespace

// QTest runs each private slot here that returns void and takes no arguments, with init() before
// it and cleanup() after it; a test with a _data twin runs once for each row. Timed work waits for
// the scheduler, which the test advances by hand, while replies arrive in real time. What must
// happen is therefore polled with QTRY, and what must not happen gets a short wait before the
// counts are compared.
class TestApprovalReview : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    // Declared after the scheduler because init() gives it a bare pointer to that object; members
    // are destroyed in reverse order, so the scheduler goes last.
    std::unique_ptr<AdminWorld> w;
    // Turns null when the page is deleted, which the tests read as the screen having closed.
    QPointer<ApprovalDetailPage> page;
    // Counts the runs of the reload callback that open() hands to the page; it stays 0 as long as
    // no decision succeeds.
    int reloads = 0;

    // Members of extra replace those of the same name and add the others, so {"post_to_ondrel":
    // "yes"} yields this incident with the partner choice preset.
    static PendingApprovalIncident incident(const json& extra = json::object())
    {
        // The spaces around the text are deliberate: the information card is expected to show
        // "Smoke showing" without them.
        json item = {{"id", 501},
                     {"type", "Structure Fire"},
                     {"time", "2026-03-14 09:20:00"},
                     {"street", "1 Main St"},
                     {"city", "Ithaca"},
                     {"state", "NY"},
                     {"realname", "Ann Lee"},
                     {"text", "  Smoke showing  "},
                     {"approval_reason_messages", {"Night call"}}};
        item.update(extra);
        return PendingApprovalIncident::fromJson(item);
    }
    void open(const PendingApprovalIncident& item = incident())
    {
        w->nav->push(new Screen); // the queue below it
        // The callback is a coroutine that ends at once, so the page's wait for the reload costs
        // no time and only the count is left of it.
        page = new ApprovalDetailPage(w->services(), item, [this]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        w->nav->push(page);
    }
    // Compares whole label texts; a label that merely contains the words does not count.
    bool shows(const QString& text) const { return labelTexts(page).contains(text); }
    // The recorded calls hold lock actions and decisions together, in order of arrival, so one
    // list can show both how often and in what order they came.
    int lockCalls(const QString& action) const { return int(w->moderationCalls().count(action)); }
    // Null while no dialog is open, which is how the tests see that one has closed.
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }

private Q_SLOTS:
    // The message shown over the window, if any.
    QString told() const
    {
        // A private slot that returns a value is not taken for a test, so QTest does not run this
        // helper by itself.
        SnackBar* bar = SnackBar::current(w->window.get());
        return bar ? bar->text() : QString();
    }

    void init()
    {
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<AdminWorld>();
        // Set before a page is opened, so that the page's renewals run on the hand-driven clock
        // and not in real time.
        w->world.scheduler = time.get();
        w->signInAs(4);
        reloads = 0;
    }
    void cleanup()
    {
        // Clearing drops the test's pointer and deletes nothing. The world goes next and the
        // scheduler last, since the world still points at it.
        page.clear();
        w.reset();
        time.reset();
    }

    void ownLockIsRenewedEveryTwentyFiveSeconds()
    {
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        // The first lock call is the acquisition made by opening the screen; no reply is scripted
        // here, and the lock is granted.
        QCOMPARE(j(w->bodiesTo(AdminWorld::lockPath).first()),
                 j((json{{"incident_id", 501}, {"action", "acquire"}, {"ttl_seconds", 180}})));
        QCOMPARE(page->title(), u"Approval #501"_s);
        // Each round stops one second short of the period and then completes it: after 24 s there
        // are no renewals, after 25 s one, after 49 s still one, after 50 s two.
        for (int tick = 1; tick <= 3; ++tick) {
            time->advance(24s);
            // A renewal sent too early needs a moment to reach the server; without this wait the
            // comparison could pass before it arrived.
            QTest::qWait(20);
            QCOMPARE(lockCalls(u"heartbeat"_s), tick - 1);
            time->advance(1s);
            QTRY_COMPARE(lockCalls(u"heartbeat"_s), tick);
        }
        // A renewal asks for the full 180 seconds again. Seven periods of 25 s make 175 s, so a
        // few missed renewals do not outlast the time asked for.
        QCOMPARE(j(w->bodiesTo(AdminWorld::lockPath).last()),
                 j((json{{"incident_id", 501}, {"action", "heartbeat"}, {"ttl_seconds", 180}})));
        // The information cards, as shown.
        QVERIFY(shows(u"1 Main St, Ithaca, NY"_s));
        QVERIFY(shows(u"Ann Lee"_s));
        QVERIFY(shows(u"\u2022 Night call"_s));
        QVERIFY(shows(u"Smoke showing"_s));
    }

    void lockHeldByAnotherModerator_data()
    {
        QTest::addColumn<QByteArray>("lock"); // the reply's "lock" object
        QTest::addColumn<QString>("banner");
        // An empty name counts as no name, and the banner falls back to the number.
        QTest::newRow("number only")
            << QByteArray(R"({"locked_by_name":"","locked_by":12})") << u"Locked by: User #12"_s;
        // With both present the name wins over the number, and the spaces around it are dropped.
        QTest::newRow("name") << QByteArray(R"({"locked_by_name":" Dana ","locked_by":12})")
                              << u"Locked by: Dana"_s;
        // Neither name nor number still has to read as somebody else's lock.
        QTest::newRow("nothing known") << QByteArray(R"({})") << u"Locked by: Another admin"_s;
    }
    void lockHeldByAnotherModerator()
    {
        QFETCH(QByteArray, lock);
        QFETCH(QString, banner);
        // An id above 0 is needed here: the partner switch is offered only then, and the test goes
        // on to look for it.
        w->signInAs(5, 3);
        w->lockReplies.insert(u"acquire"_s, ScriptedReply::json(AdminWorld::othersLock(
                                                json::parse(lock.constData()))));
        open();
        QTRY_VERIFY(shows(banner));
        QVERIFY(!button(page, u"Approve"_s)->isEnabled());
        QVERIFY(!button(page, u"Reject"_s)->isEnabled());
        // The switch belongs to the approval, so it is disabled along with the buttons.
        QVERIFY(!page->findChild<SwitchTile*>()->isEnabled());
        // No renewal of somebody else's lock.
        time->advance(60s);
        QTest::qWait(50);
        // Sixty seconds would hold two renewals, at 25 s and 50 s; the acquisition must remain the
        // one call made.
        QCOMPARE(w->moderationCalls(), QStringList{u"acquire"_s});
    }

    void renewalThatReportsTheLockLostStopsRenewing()
    {
        // The reply itself succeeds; it is its content that says the lock is lost. The flags come
        // as the words "yes" and "no" and must be read as true and false.
        w->lockReplies.insert(u"heartbeat"_s,
                              ScriptedReply::json(json{{"success", true},
                                                       {"lock_exists", "yes"},
                                                       {"lock_mine", "no"},
                                                       {"lock", {{"locked_by_name", "Eve"}}}}));
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        time->advance(25s);
        QTRY_VERIFY(shows(u"Locked by: Eve"_s));
        // Two more periods pass. Had renewing gone on, the count below would be 3 instead of 1.
        time->advance(50s);
        QTest::qWait(50);
        QCOMPARE(lockCalls(u"heartbeat"_s), 1);
    }

    void renewalFailureLeavesTheLockAsItWas()
    {
        // Unlike a reply that says the lock is lost, a failed request says nothing about who holds
        // it, so the screen must not change its view of the lock.
        w->lockReplies.insert(u"heartbeat"_s,
                              ScriptedReply::json(json{{"error", "lock table busy"}}, 500));
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        time->advance(25s);
        QTRY_COMPARE(lockCalls(u"heartbeat"_s), 1);
        // The second period shows that one failure does not end the renewals.
        time->advance(25s);
        QTRY_COMPARE(lockCalls(u"heartbeat"_s), 2);
        QVERIFY(shows(u"You are reviewing this incident."_s));
        // The failure is kept from the user, since the next renewal may well succeed.
        QVERIFY(!shows(u"lock table busy"_s));
    }

    void failedAcquisitionShowsWhyAndAsksForTheStatus()
    {
        // The acquisition fails without naming a holder, so the screen has to ask for the status
        // to learn who has the lock.
        w->lockReplies.insert(u"acquire"_s,
                              ScriptedReply::json(json{{"error", "Lock service down"}}, 503));
        w->lockReplies.insert(u"status"_s, ScriptedReply::json(AdminWorld::othersLock(
                                               json{{"locked_by_name", "Dana"}})));
        open();
        QTRY_VERIFY(shows(u"Locked by: Dana"_s));
        // The reason for the failure stays beside the holder's name; learning the status does not
        // replace it.
        QVERIFY(shows(u"Lock service down"_s));
        QCOMPARE(w->moderationCalls(), (QStringList{u"acquire"_s, u"status"_s}));
        // A status call asks for no time: the body carries no ttl_seconds, unlike the acquisition
        // and the renewal.
        QCOMPARE(j(w->bodiesTo(AdminWorld::lockPath).last()),
                 j((json{{"incident_id", 501}, {"action", "status"}})));
    }

    // A failure to take the lock that names its holder goes once the lock is found free; it
    // stays while the holder still has it.
    void lockFailureBannerLastsWhileTheLockIsHeld_data()
    {
        QTest::addColumn<bool>("stillHeld");
        QTest::newRow("found free") << false;
        QTest::newRow("still Dana's") << true;
    }
    void lockFailureBannerLastsWhileTheLockIsHeld()
    {
        QFETCH(bool, stillHeld);
        // The server's own wording, shown as it came. It names Dana, so it would contradict the
        // screen once the lock is found free.
        const QString notice = u"Incident is currently being reviewed by Dana."_s;
        w->lockReplies.insert(u"acquire"_s,
                              ScriptedReply::json(json{{"error", notice.toStdString()}}, 409));
        w->lockReplies.insert(
            u"status"_s,
            ScriptedReply::json(stillHeld ? AdminWorld::othersLock(json{{"locked_by_name", "Dana"}})
                                          : json{{"success", true}, {"lock_exists", false}}));
        open();
        // The status request has to arrive before the banners are looked at, as its answer decides
        // whether the notice stays or goes.
        QTRY_COMPARE(lockCalls(u"status"_s), 1);
        QTRY_COMPARE(shows(notice), stillHeld);
        QTRY_COMPARE(shows(u"Locked by: Dana"_s), stillHeld);
        // A free lock leaves the buttons enabled although this client holds nothing; the decision
        // then takes the lock first.
        QCOMPARE(button(page, u"Approve"_s)->isEnabled(), !stillHeld);
        // Looked at once more after the other banner and the buttons have settled, in case the
        // notice changed together with them.
        QCOMPARE(shows(notice), stillHeld);
    }

    void approvingWhileFreeAcquiresFirst()
    {
        // The first acquisition fails and the lock is free; the approval tries again and finds
        // someone else holding it: nothing is decided.
        w->backend.enqueue("POST", AdminWorld::lockPath,
                           ScriptedReply::json(json{{"error", "timeout"}}, 500));
        // The queued failure is used up by the call made on opening. Later calls are answered from
        // this table by their action: the status says free, and the acquisition made by Approve
        // finds user 9.
        w->lockReplies.insert(u"status"_s,
                              ScriptedReply::json(json{{"success", true}, {"lock_exists", false}}));
        w->lockReplies.insert(u"acquire"_s,
                              ScriptedReply::json(AdminWorld::othersLock(json{{"locked_by", 9}})));
        open();
        QTRY_COMPARE(lockCalls(u"status"_s), 1);
        QTRY_VERIFY(button(page, u"Approve"_s)->isEnabled());
        button(page, u"Approve"_s)->click();
        QTRY_VERIFY(shows(u"Unable to acquire approval lock."_s));
        QVERIFY(shows(u"Locked by: User #9"_s));
        // Two acquisitions with the status between them, and no "approve": the decision is not
        // sent without the lock.
        QCOMPARE(w->moderationCalls(), (QStringList{u"acquire"_s, u"status"_s, u"acquire"_s}));
        QCOMPARE(reloads, 0);
    }

    void approvalCarriesThePartnerChoiceOnlyWhenOffered_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<QByteArray>("body");
        // The incident is preset to "yes" in every row, yet without an id the body must not
        // mention the choice at all.
        QTest::newRow("level 4 without id")
            << 4 << qint64(0) << false << QByteArray(R"({"incident_id":501,"action":"approve"})");
        // An untouched switch is still sent, as the number 1 and not as true.
        QTest::newRow("level 5 keeps the preset")
            << 5 << qint64(3) << false
            << QByteArray(R"({"incident_id":501,"action":"approve","post_to_ondrel":1})");
        // Switched off is sent as 0 and not left out, so the server can tell "no" from "not
        // asked".
        QTest::newRow("level 3 switches it off")
            << 3 << qint64(3) << true
            << QByteArray(R"({"incident_id":501,"action":"approve","post_to_ondrel":0})");
    }
    void approvalCarriesThePartnerChoiceOnlyWhenOffered()
    {
        QFETCH(int, level);
        QFETCH(qint64, id);
        QFETCH(bool, flip);
        QFETCH(QByteArray, body);
        w->signInAs(level, id);
        open(incident(json{{"post_to_ondrel", "yes"}}));
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        auto* tile = page->findChild<SwitchTile*>();
        // The switch may be missing or merely hidden when it is not offered; both count as not
        // shown.
        QCOMPARE(bool(tile && tile->isVisibleTo(page)), id > 0);
        if (tile) {
            QVERIFY(tile->isChecked());
            if (flip) {
                WidgetHelpers::click(tile->switchButton());
                QVERIFY(!tile->isChecked());
            }
        }
        button(page, u"Approve"_s)->click();
        QTRY_VERIFY(page.isNull());
        // The screen goes at once: the outcome is told (and spoken) over what the window shows.
        QTRY_COMPARE(told(), u"Incident approved and released."_s);
        // Compared as text, so the order of the members and the absence of an extra one are
        // checked too.
        QCOMPARE(j(w->bodiesTo(AdminWorld::actionPath).first()), j(json::parse(body.constData())));
        // Reload, then the decision's release. The closing screen holds no lock any more: a
        // second release could free one another moderator took in between.
        QCOMPARE(reloads, 1);
        QTRY_COMPARE(w->moderationCalls(), (QStringList{u"acquire"_s, u"approve"_s, u"release"_s}));
        // Lets the closed screen finish its deletion and gives a second release time to arrive
        // before the count is taken.
        WidgetHelpers::settle();
        QTest::qWait(100);
        QCOMPARE(lockCalls(u"release"_s), 1);
        QCOMPARE(j(w->bodiesTo(AdminWorld::lockPath).last()),
                 j((json{{"incident_id", 501}, {"action", "release"}})));
    }

    void failedApprovalKeepsTheScreen()
    {
        w->backend.onJson("POST", AdminWorld::actionPath, json{{"error", "Already decided"}}, 409);
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        button(page, u"Approve"_s)->click();
        QTRY_VERIFY(shows(u"Already decided"_s));
        // A refusal may mean that someone else was faster, so the lock's status is asked for
        // again.
        QTRY_COMPARE(lockCalls(u"status"_s), 1);
        QTRY_VERIFY(button(page, u"Approve"_s));
        // Both come back once the lock's status is read again after the refusal.
        QTRY_VERIFY(button(page, u"Approve"_s)->isEnabled());
        QTRY_VERIFY(button(page, u"Reject"_s)->isEnabled());
        QVERIFY(!page.isNull());
        QCOMPARE(reloads, 0);
        // The screen is still open and may decide again, so it must not have given the lock back.
        QCOMPARE(lockCalls(u"release"_s), 0);
    }

    // The pressed button reads busy and keeps the keys while the decision runs; the other waits.
    void pressedButtonReadsBusyWhileTheDecisionRuns()
    {
        ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
        // Long enough to look at the buttons while the decision is still on its way.
        slow.delayMs = 400;
        w->backend.on("POST", AdminWorld::actionPath, slow);
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        // Guarded, because the button is deleted with the screen once the approval succeeds.
        const QPointer<QAbstractButton> approve = button(page, u"Approve"_s);
        // Focused before the click, so that the check below shows whether being busy takes the
        // focus away, as disabling the button would.
        approve->setFocus();
        approve->click();
        QTRY_VERIFY(QAccessible::queryAccessibleInterface(approve)->state().busy);
        QVERIFY(approve->hasFocus());
        QVERIFY(!button(page, u"Reject"_s)->isEnabled());
        // Space presses the focused button; while busy it must not send a second decision, which
        // the request count at the end shows.
        QTest::keyClick(approve, Qt::Key_Space);
        QTRY_VERIFY(page.isNull());
        QCOMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 1);
    }

    // A decision that comes back after its screen has closed touches nothing of the screen (the
    // sanitizer would report it): the closing released the lock, and no lock call follows.
    void decisionEndingAfterTheScreenClosed_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("approved") << 200;
        QTest::newRow("refused") << 409;
    }
    void decisionEndingAfterTheScreenClosed()
    {
        QFETCH(int, status);
        ScriptedReply slow = ScriptedReply::json(
            status == 200 ? json{{"success", true}} : json{{"error", "Already decided"}}, status);
        slow.delayMs = 300;
        w->backend.on("POST", AdminWorld::actionPath, slow);
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        // Called directly and not through the button, so that the test holds the task and can see
        // it end after its page is gone.
        QCoro::Task<> deciding = page->approve();
        // The screen may close only once the decision has reached the server; closed earlier, the
        // test would not cover a reply that comes too late.
        QTRY_COMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 1);
        w->nav->pop();
        QTRY_VERIFY(page.isNull());
        QTRY_VERIFY(deciding.isReady());
        const QStringList calls{u"acquire"_s, u"approve"_s, u"release"_s};
        QTRY_COMPARE(w->moderationCalls(), calls);
        WidgetHelpers::settle();
        QTest::qWait(100);
        // The reply has arrived by now. Neither a second release nor a status call may have been
        // added to the three calls.
        QCOMPARE(w->moderationCalls(), calls);
    }

    void rejectAsksForAReason()
    {
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        button(page, u"Reject"_s)->click();
        QTRY_VERIFY(dialog());
        QVERIFY(labelTexts(dialog()).contains(u"Reject incident"_s));
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
        // Cancelled: nothing sent, the lock still renewed.
        time->advance(25s);
        // One period after the cancelled dialog there is one renewal: asking for a reason neither
        // stops the renewals nor gives the lock back.
        QTRY_COMPARE(lockCalls(u"heartbeat"_s), 1);
        QCOMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 0);

        button(page, u"Reject"_s)->click();
        QTRY_VERIFY(dialog());
        // The reason is trimmed at both ends, the line break included; the body holds "Duplicate
        // of 500".
        dialog()->findChild<QPlainTextEdit*>()->setPlainText(u"  Duplicate of 500 \n"_s);
        // Looked up inside the dialog, because the page has a button with the same label.
        button(dialog(), u"Reject"_s)->click();
        QTRY_VERIFY(page.isNull());
        QTRY_COMPARE(told(), u"Incident rejected and returned as draft."_s);
        QCOMPARE(
            j(w->bodiesTo(AdminWorld::actionPath).first()),
            j(json{{"incident_id", 501}, {"action", "reject"}, {"reason", "Duplicate of 500"}}));
        QTRY_COMPARE(lockCalls(u"release"_s), 1);
        // Both the decision and the closing of the screen could release the lock; after a wait
        // there must still be one release.
        WidgetHelpers::settle();
        QTest::qWait(100);
        QCOMPARE(lockCalls(u"release"_s), 1);
    }

    void closingReleasesOnce()
    {
        open();
        QTRY_VERIFY(shows(u"You are reviewing this incident."_s));
        w->nav->pop();
        QTRY_COMPARE(lockCalls(u"release"_s), 1);
        // No renewals after the screen is gone.
        time->advance(75s);
        QTest::qWait(50);
        // The 75 seconds would hold three renewals, at 25, 50 and 75 s.
        QCOMPARE(w->moderationCalls(), (QStringList{u"acquire"_s, u"release"_s}));
    }

    // Whether closing the screen releases the lock: only a lock this client took, and only
    // once its acquisition has answered, so that the release cannot overtake it.
    void closingReleasesOnlyALockThisClientTook_data()
    {
        QTest::addColumn<QByteArray>("acquire"); // the acquisition's reply; empty: it fails
        QTest::addColumn<QByteArray>("status");  // the status reply after a failed acquisition
        QTest::addColumn<bool>("closeWhileAcquiring");
        QTest::addColumn<int>("releases");
        // The replies travel as JSON text so that an empty value can stand for "this request
        // fails" in the same column.
        const QByteArray own = QByteArray::fromStdString(AdminWorld::ownLock().dump());
        const QByteArray dana = QByteArray::fromStdString(
            AdminWorld::othersLock(json{{"locked_by_name", "Dana"}}).dump());
        QTest::newRow("own lock") << own << QByteArray() << false << 1;
        QTest::newRow("someone else's lock") << dana << QByteArray() << false << 0;
        // The lock is granted after the screen has gone, so it has to be released although nobody
        // is looking at it any more.
        QTest::newRow("closed while acquiring, then own") << own << QByteArray() << true << 1;
        QTest::newRow("closed while acquiring, then someone else's")
            << dana << QByteArray() << true << 0;
        // The failed acquisition took nothing, and the status names Dana: a release here could
        // only hit her lock.
        QTest::newRow("acquisition failed, someone else's by the status")
            << QByteArray() << dana << false << 0;
    }
    void closingReleasesOnlyALockThisClientTook()
    {
        QFETCH(QByteArray, acquire);
        QFETCH(QByteArray, status);
        QFETCH(bool, closeWhileAcquiring);
        QFETCH(int, releases);
        // Serves both as the delay of the reply and as the least distance expected between
        // acquisition and release.
        constexpr int acquireDelayMs = 300;
        ScriptedReply acquireReply = acquire.isEmpty()
                                         ? ScriptedReply::json(json{{"error", "Lock busy"}}, 503)
                                         : ScriptedReply::json(json::parse(acquire.constData()));
        acquireReply.delayMs = closeWhileAcquiring ? acquireDelayMs : 0;
        w->lockReplies.insert(u"acquire"_s, acquireReply);
        if (!status.isEmpty()) {
            w->lockReplies.insert(u"status"_s,
                                  ScriptedReply::json(json::parse(status.constData())));
        }
        // When each action reached the server, on one clock.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        // Shared with the handler, which stays in the backend until cleanup() and so outlives this
        // function's locals.
        auto arrivals = std::make_shared<QHash<QString, qint64>>();
        // The handler takes over the whole path, so it has to look up the scripted replies itself;
        // an action without one is answered as this client's own lock.
        w->backend.onHandler(
            "POST", AdminWorld::lockPath,
            [table = w->lockReplyTable, clock, arrivals](const RecordedRequest& r) {
                const QString action = QString::fromStdString(r.json().value("action", ""));
                arrivals->insert(action, clock->elapsed());
                return table->value(action, ScriptedReply::json(AdminWorld::ownLock()));
            });
        open();
        if (closeWhileAcquiring) {
            // The request has arrived but its answer is still 300 ms away, which is the moment the
            // screen is closed.
            QTRY_COMPARE(lockCalls(u"acquire"_s), 1);
        } else if (!status.isEmpty()) {
            QTRY_COMPARE(lockCalls(u"status"_s), 1);
            QTRY_VERIFY(shows(u"Locked by: Dana"_s));
        } else {
            QTRY_VERIFY(shows(u"You are reviewing this incident."_s) ||
                        shows(u"Locked by: Dana"_s));
        }
        // Watched separately to show that the lock object goes with the page, even when its
        // release is still to be sent.
        QPointer<ReviewLock> lock = page->lock();
        w->nav->pop();
        WidgetHelpers::settle();
        QVERIFY(page.isNull());
        QVERIFY(lock.isNull());
        if (releases > 0) {
            QTRY_COMPARE(lockCalls(u"release"_s), releases);
            QCOMPARE(j(w->bodiesTo(AdminWorld::lockPath).last()),
                     j((json{{"incident_id", 501}, {"action", "release"}})));
            if (closeWhileAcquiring) {
                // Sent once the acquisition had answered, not ahead of it.
                QVERIFY2(arrivals->value(u"release"_s) >=
                             arrivals->value(u"acquire"_s) + acquireDelayMs,
                         qPrintable(u"acquire at %1 ms, release at %2 ms"_s
                                        .arg(arrivals->value(u"acquire"_s))
                                        .arg(arrivals->value(u"release"_s))));
            }
        } else {
            // Long enough for a late acquisition's answer to arrive and be acted on.
            QTest::qWait(acquireDelayMs + 200);
            QCOMPARE(lockCalls(u"release"_s), 0);
        }
        // No renewals after the screen is gone.
        time->advance(60s);
        QTest::qWait(20);
        QCOMPARE(lockCalls(u"heartbeat"_s), 0);
    }

    void withoutATokenNothingIsLocked()
    {
        // The last argument is the token; left empty, requests cannot be authorised.
        w->signInAs(4, 7, QString());
        open();
        QTest::qWait(50);
        button(page, u"Approve"_s)->click();
        QTRY_VERIFY(shows(u"Unable to acquire approval lock."_s));
        w->nav->pop();
        WidgetHelpers::settle();
        // Opening, approving and closing together sent nothing: no acquisition, no status and no
        // release.
        QVERIFY(w->backend.requests().isEmpty());
    }
};

// The test class with its Q_OBJECT stands in a .cpp file, so the generated .moc has to be included
// after it.
QTEST_MAIN(TestApprovalReview)
#include "test_approval_review.moc"
