// The Approvals tab: its three sections, the list decisions, the pending incident from a push,
// photo and dispatch-audio moderation as the backend receives them, and the page's clip player.
#include "admin/approval_review.h"
#include "admin/approvals.h"
#include "admin/review_lock.h"
#include "admin_world.h"
#include "approval_samples.h"
#include "platform/preference_store.h"
#include "support/await.h"
#include "support/manual_scheduler.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/switch.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
QByteArray j(const json& value)
{
    return QByteArray::fromStdString(value.dump());
}

const QString kPending = u"/v2/incidents_pending_approval.php"_s;
const QString kPhotos = u"/v2/photo_approvals_list.php"_s;
const QString kAudio = u"/v2/incident_audio_approvals_list.php"_s;
const QString kPhotoAction = u"/v2/photo_approval_action.php"_s;
const QString kAudioAction = u"/v2/incident_audio_approval_action.php"_s;

// A full incident queue: ids from `first` to `last`, without `skip`.
json incidentQueue(int first, int last, int skip = 0)
{
    json list = json::array();
    for (int id = first; id <= last; ++id) {
        if (id != skip) {
            list.push_back({{"id", id},
                            {"type", "Structure Fire"},
                            {"nic", "N-" + std::to_string(id)},
                            {"city", "Erie"},
                            {"state", "PA"},
                            {"dispatcher_username", "kim"},
                            {"approval_reason_messages", {"First report from this user"}}});
        }
    }
    return json{{"success", true}, {"incidents", list}};
}

QStringList queueKeys(const json& reply)
{
    QStringList keys{u"header:incidents"_s};
    for (const json& item : reply["incidents"]) {
        keys << u"incident:"_s + QString::number(item["id"].get<int>());
    }
    return keys + QStringList{u"gap:photos"_s, u"header:photos"_s, u"photo:21"_s, u"photo:22"_s,
                              u"gap:audio"_s,  u"header:audio"_s,  u"audio:31"_s};
}

} // namespace

using namespace ApprovalSamples;

class TestApprovals : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<AdminWorld> w;
    QPointer<ApprovalsPage> page;

    void serve(const json& pending = incidents(), const json& photoList = photos(),
               const json& audioList = audioApprovals())
    {
        w->backend.onJson("GET", kPending, pending);
        w->backend.onJson("GET", kPhotos, photoList);
        w->backend.onJson("GET", kAudio, audioList);
    }
    void open()
    {
        page = new ApprovalsPage(w->services());
        w->nav->push(page);
    }
    void openLoaded()
    {
        open();
        QTRY_VERIFY(!page->isLoading());
    }
    QWidget* card(const QString& key) const { return page->listView()->card(key); }
    QStringList shown(const QString& key) const { return labelTexts(card(key)); }
    bool pageShows(const QString& text) const { return labelTexts(page).contains(text); }
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }
    json lastBody(const QString& path) const { return w->backend.requestsTo(path).last().json(); }

private Q_SLOTS:
    void init()
    {
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<AdminWorld>();
        w->world.scheduler = time.get();
        w->signInAs(4, 7);
        serve();
    }
    void cleanup()
    {
        page.clear();
        w.reset();
        time.reset();
    }

    void gateByLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("queue");
        QTest::newRow("nobody") << 0 << false;
        QTest::newRow("level 3") << 3 << false;
        QTest::newRow("level 4") << 4 << true;
        QTest::newRow("level 5") << 5 << true;
    }
    void gateByLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, queue);
        w->signInAs(level);
        open();
        if (level > 0) {
            // The lists are asked for whatever the level; the gate only hides them.
            QTRY_COMPARE(w->backend.requestsTo(kAudio).size(), 1);
        }
        QTest::qWait(20);
        QCOMPARE(pageShows(u"Admin level required"_s), !queue);
        QCOMPARE(pageShows(u"Incident Approvals"_s), queue);
        QCOMPARE(bool(button(page, u"Refresh"_s)), queue);
    }

    void threeSectionsInOrder()
    {
        openLoaded();
        QCOMPARE(page->listView()->keys(),
                 (QStringList{u"header:incidents"_s, u"incident:11"_s, u"incident:12"_s,
                              u"incident:13"_s, u"gap:photos"_s, u"header:photos"_s, u"photo:21"_s,
                              u"photo:22"_s, u"gap:audio"_s, u"header:audio"_s, u"audio:31"_s}));
        QCOMPARE(w->backend.requestsTo(kPending).first().rawQuery, QByteArray("limit=200"));
        QCOMPARE(w->backend.requestsTo(kPhotos).first().rawQuery, QByteArray("token=tok-MOD-31"));
        QCOMPARE(w->backend.requestsTo(kAudio).first().rawQuery,
                 QByteArray("status=pending&token=tok-MOD-31"));

        const QStringList first = shown(u"incident:11"_s);
        for (const QString& text :
             {u"MVA"_s, u"N-11"_s, u"Erie, PA"_s, u"Submitted by: kim"_s,
              u"Why approval is required"_s, u"\u2022 First report from this user"_s,
              u"Looks like a duplicate"_s}) {
            QVERIFY2(first.contains(text), qPrintable(text));
        }
        QVERIFY(button(card(u"incident:11"_s), u"Approve"_s)->isEnabled());
        // Someone else's lock: the line and disabled buttons.
        QVERIFY(shown(u"incident:12"_s).contains(u"Incident"_s));
        QVERIFY(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s));
        QVERIFY(!button(card(u"incident:12"_s), u"Approve"_s)->isEnabled());
        QVERIFY(!button(card(u"incident:12"_s), u"Reject"_s)->isEnabled());
        QVERIFY(shown(u"incident:13"_s).contains(u"You are reviewing this incident."_s));

        const QStringList photo = shown(u"photo:21"_s);
        QVERIFY(photo.contains(u"Incident #11 \u2022 Erie, PA"_s));
        QVERIFY(photo.contains(u"Uploaded by: Pat"_s));
        QVERIFY(photo.contains(u"09:12"_s));
        QVERIFY(shown(u"photo:22"_s)
                    .contains(u"Unassigned photo - enter an incident ID before approval"_s));
        QVERIFY(shown(u"photo:22"_s).contains(u"Uploaded by: User #8"_s));
        QVERIFY(button(card(u"photo:22"_s), u"Attach + Approve"_s));
        QVERIFY(!button(card(u"photo:22"_s), u"Approve + FB"_s)->isEnabled());

        const QStringList audio = shown(u"audio:31"_s);
        QVERIFY(audio.contains(u"Incident #11 \u2022 NIC N-11 \u2022 Erie"_s));
        QVERIFY(audio.contains(u"Submitted by: Ann \u2022 Best 1% \u2022 MEDIUM"_s));
        QVERIFY(audio.contains(u"Match Confidence: 87% \u2022 HIGH"_s));
        // Four of the six candidates.
        QCOMPARE(audio.filter(u"Candidate Clip #"_s).size(), 4);
        QVERIFY(audio.contains(u"Candidate Clip #904"_s));
        QVERIFY(!audio.contains(u"Candidate Clip #905"_s));
        QVERIFY(button(card(u"audio:31"_s), u"Approve Best"_s));
    }

    void emptyQueue()
    {
        serve(json{{"success", true}, {"incidents", json::array()}},
              json{{"success", true}, {"photos", json::array()}},
              json{{"success", true}, {"approvals", "none"}});
        openLoaded();
        QCOMPARE(page->listView()->keys(), QStringList{u"empty"_s});
        QVERIFY(pageShows(u"No incidents, photos, or audio clips pending approval."_s));
    }

    void failedListKeepsWhatWasShown()
    {
        openLoaded();
        w->backend.onJson("GET", kPhotos,
                          json{{"success", false}, {"error", "photo store offline"}});
        w->backend.onJson("GET", kPending, json{{"success", true}, {"incidents", json::array()}});
        button(page, u"Refresh"_s)->click();
        QTRY_VERIFY(pageShows(u"photo store offline"_s));
        QVERIFY(!page->isLoading());
        // The incident list fetched before the failure is dropped: the old one stays.
        QVERIFY(card(u"incident:11"_s));
        QVERIFY(card(u"photo:21"_s));
    }

    void missingToken()
    {
        w->signInAs(4, 7, QString());
        openLoaded();
        QVERIFY(pageShows(u"Missing token. Please log out and log back in."_s));
        QVERIFY(w->backend.requests().isEmpty());
    }

    void pendingIncidentKey_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("kept");
        QTest::newRow("in the queue") << qint64(13) << true << false;
        QTest::newRow("not in the queue") << qint64(99) << false << true;
        QTest::newRow("zero") << qint64(0) << false << true;
    }
    void pendingIncidentKey()
    {
        QFETCH(qint64, stored);
        QFETCH(bool, opens);
        QFETCH(bool, kept);
        PreferenceStore::instance().setInt(ApprovalsPage::pendingIncidentKey, stored);
        openLoaded();
        QTest::qWait(50);
        QCOMPARE(PreferenceStore::instance().contains(ApprovalsPage::pendingIncidentKey), kept);
        QTRY_COMPARE(qobject_cast<ApprovalDetailPage*>(w->nav->top()) != nullptr, opens);
        if (opens) {
            QCOMPARE(w->nav->top()->title(), u"Approval #13"_s);
            // Once only: a second load finds nothing stored.
            awaitLoad();
            QCOMPARE(w->nav->depth(), 2);
        }
    }

    void cardOpensTheReviewScreen()
    {
        openLoaded();
        WidgetHelpers::click(card(u"incident:11"_s), QPoint(5, 5));
        QTRY_VERIFY(qobject_cast<ApprovalDetailPage*>(w->nav->top()));
        auto* detail = qobject_cast<ApprovalDetailPage*>(w->nav->top());
        QTRY_VERIFY(labelTexts(detail).contains(u"You are reviewing this incident."_s));
        // An approval there reloads the queue silently, then the screen closes.
        w->backend.onJson("GET", kPending, json{{"success", true}, {"incidents", json::array()}});
        button(detail, u"Approve"_s)->click();
        QTRY_COMPARE(w->nav->top(), page.data());
        QVERIFY(!card(u"incident:11"_s));
        QCOMPARE(w->backend.requestsTo(kPending).size(), 2);
    }

    void listApprovalAsksOnlyWhenThePartnerChoiceIsOffered_data()
    {
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("id 7 sees the switch")
            << qint64(7)
            << QByteArray(R"({"incident_id":11,"action":"approve","post_to_ondrel":0})");
        QTest::newRow("id 0 approves at once")
            << qint64(0) << QByteArray(R"({"incident_id":11,"action":"approve"})");
    }
    void listApprovalAsksOnlyWhenThePartnerChoiceIsOffered()
    {
        QFETCH(qint64, userId);
        QFETCH(QByteArray, body);
        w->signInAs(4, userId);
        openLoaded();
        button(card(u"incident:11"_s), u"Approve"_s)->click();
        if (userId > 0) {
            QTRY_VERIFY(dialog());
            QVERIFY(labelTexts(dialog()).contains(u"This will release the incident."_s));
            auto* tile = dialog()->findChild<SwitchTile*>();
            QVERIFY(tile->isChecked()); // preset from the incident
            WidgetHelpers::click(tile->switchButton());
            button(dialog(), u"Approve"_s)->click();
        }
        QTRY_VERIFY(!card(u"incident:11"_s));
        QCOMPARE(j(lastBody(AdminWorld::actionPath)), body);
        QVERIFY(pageShows(u"Incident approved."_s));
        // The list decision takes no lock; the other lists are untouched.
        QVERIFY(w->backend.requestsTo(AdminWorld::lockPath).isEmpty());
        QVERIFY(card(u"photo:21"_s));
        QVERIFY(card(u"audio:31"_s));
    }

    void cancelledApprovalSendsNothing()
    {
        openLoaded();
        button(card(u"incident:11"_s), u"Approve"_s)->click();
        QTRY_VERIFY(dialog());
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
        QTest::qWait(20);
        QVERIFY(w->backend.requestsTo(AdminWorld::actionPath).isEmpty());
        QVERIFY(card(u"incident:11"_s));
    }

    void listRejectionWithAnEmptyReason()
    {
        openLoaded();
        button(card(u"incident:13"_s), u"Reject"_s)->click();
        QTRY_VERIFY(dialog());
        QVERIFY(labelTexts(dialog()).contains(u"Provide a reason (shown to the submitter)."_s));
        dialog()->findChild<QPlainTextEdit*>()->setPlainText(u"   "_s);
        button(dialog(), u"Reject"_s)->click();
        QTRY_VERIFY(!card(u"incident:13"_s));
        QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                 QByteArray(R"({"incident_id":13,"action":"reject"})"));
        QVERIFY(pageShows(u"Incident rejected."_s));
    }

    void failedDecisionKeepsTheRow()
    {
        w->backend.onJson("POST", AdminWorld::actionPath, json{{"error", "Already approved"}}, 409);
        w->signInAs(4, 0);
        openLoaded();
        button(card(u"incident:11"_s), u"Approve"_s)->click();
        QTRY_VERIFY(pageShows(u"Already approved"_s));
        QVERIFY(card(u"incident:11"_s));
        QVERIFY(button(card(u"incident:11"_s), u"Approve"_s)->isEnabled());
    }

    // A row's lock follows what an open review of it learns: a lock found gone no longer reads
    // as someone else's when the moderator comes back to the queue.
    void rowFollowsTheLockTheReviewFinds_data()
    {
        QTest::addColumn<bool>("stillDanas");
        QTest::newRow("lock gone: the review takes it") << false;
        QTest::newRow("still Dana's") << true;
    }
    void rowFollowsTheLockTheReviewFinds()
    {
        QFETCH(bool, stillDanas);
        if (stillDanas) {
            const auto danas =
                ScriptedReply::json(AdminWorld::othersLock(json{{"locked_by_name", "Dana"}}));
            w->lockReplies.insert(u"acquire"_s, danas);
            w->lockReplies.insert(u"status"_s, danas);
        }
        w->signInAs(4, 0);
        openLoaded();
        QVERIFY(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s));
        QVERIFY(!button(card(u"incident:12"_s), u"Approve"_s)->isEnabled());

        WidgetHelpers::click(card(u"incident:12"_s), QPoint(5, 5));
        QTRY_VERIFY(qobject_cast<ApprovalDetailPage*>(w->nav->top()));
        auto* detail = qobject_cast<ApprovalDetailPage*>(w->nav->top());
        QTRY_VERIFY(!w->backend.requestsTo(AdminWorld::lockPath).isEmpty());
        QTRY_COMPARE(detail->lock()->lockedByOther(), stillDanas);
        w->nav->pop();
        QTRY_COMPARE(w->nav->top(), page.data());
        QTRY_COMPARE(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s), stillDanas);
        QCOMPARE(button(card(u"incident:12"_s), u"Approve"_s)->isEnabled(), !stillDanas);
        if (!stillDanas) {
            button(card(u"incident:12"_s), u"Approve"_s)->click();
            QTRY_VERIFY(!card(u"incident:12"_s));
            QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                     QByteArray(R"({"incident_id":12,"action":"approve"})"));
        }
    }

    // A row's buttons are disabled while its decision is on its way: a second tap sends nothing.
    void doubleTapSendsOneDecision_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("path");
        QTest::newRow("incident") << u"incident:11"_s << u"Approve"_s << AdminWorld::actionPath;
        QTest::newRow("photo with post") << u"photo:21"_s << u"Approve + FB"_s << kPhotoAction;
        QTest::newRow("clip") << u"audio:31"_s << u"Approve Best"_s << kAudioAction;
    }
    void doubleTapSendsOneDecision()
    {
        QFETCH(QString, row);
        QFETCH(QString, buttonText);
        QFETCH(QString, path);
        ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
        slow.delayMs = 400;
        w->backend.on("POST", path, slow);
        w->signInAs(4, 0); // no partner-page dialog
        openLoaded();
        QAbstractButton* first = button(card(row), buttonText);
        first->click();
        QTRY_COMPARE(w->backend.requestsTo(path).size(), 1);
        QAbstractButton* again = button(card(row), buttonText);
        QVERIFY(!again->isEnabled());
        again->click();
        QTRY_VERIFY(!card(row));
        QTest::qWait(100);
        QCOMPARE(w->backend.requestsTo(path).size(), 1);
    }

    void photoDecisions_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("entered"); // dialog text; empty: no dialog
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("approve")
            << u"photo:21"_s << u"Approve"_s << QString() << QByteArray(R"({"success":true})")
            << QByteArray(R"({"photo_id":21,"action":"approve","post_to_facebook":false})")
            << u"Photo approved."_s;
        QTest::newRow("approve with the social post")
            << u"photo:21"_s << u"Approve + FB"_s << QString()
            << QByteArray(R"({"success":true,"message":"Posted to the page"})")
            << QByteArray(R"({"photo_id":21,"action":"approve","post_to_facebook":true})")
            << u"Posted to the page"_s;
        QTest::newRow("attach")
            << u"photo:22"_s << u"Attach + Approve"_s << u" 42 "_s
            << QByteArray(R"({"success":true})")
            << QByteArray(
                   R"({"photo_id":22,"action":"approve","post_to_facebook":false,"incident_id":42})")
            << u"Photo approved."_s;
        QTest::newRow("reject with a reason")
            << u"photo:21"_s << u"Reject"_s << u" blurry "_s << QByteArray(R"({"success":true})")
            << QByteArray(
                   R"({"photo_id":21,"action":"reject","post_to_facebook":false,"reason":"blurry"})")
            << u"Photo rejected."_s;
    }
    void photoDecisions()
    {
        QFETCH(QString, row);
        QFETCH(QString, buttonText);
        QFETCH(QString, entered);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        w->backend.onJson("POST", kPhotoAction, json::parse(reply.constData()));
        openLoaded();
        button(card(row), buttonText)->click();
        if (!entered.isNull()) {
            QTRY_VERIFY(dialog());
            if (auto* line = dialog()->findChild<QLineEdit*>()) {
                line->setText(entered);
            } else {
                dialog()->findChild<QPlainTextEdit*>()->setPlainText(entered);
            }
            const QString confirm = buttonText == u"Reject"_s ? u"Reject"_s : u"Attach & Approve"_s;
            button(dialog(), confirm)->click();
        }
        QTRY_VERIFY(!card(row));
        QCOMPARE(j(lastBody(kPhotoAction)), body);
        QCOMPARE(w->backend.requestsTo(kPhotoAction).last().rawQuery,
                 QByteArray("token=tok-MOD-31"));
        QVERIFY(pageShows(message));
        QVERIFY(card(row == u"photo:21"_s ? u"photo:22"_s : u"photo:21"_s));
    }

    void attachNeedsAWholeIncidentNumber_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::newRow("number and letter") << u"42a"_s;
        QTest::newRow("zero") << u"0"_s;
        QTest::newRow("empty") << u""_s;
    }
    void attachNeedsAWholeIncidentNumber()
    {
        QFETCH(QString, entered);
        openLoaded();
        button(card(u"photo:22"_s), u"Attach + Approve"_s)->click();
        QTRY_VERIFY(dialog());
        dialog()->findChild<QLineEdit*>()->setText(entered);
        button(dialog(), u"Attach & Approve"_s)->click();
        QTRY_VERIFY(pageShows(u"Please enter a valid incident ID."_s));
        QVERIFY(w->backend.requestsTo(kPhotoAction).isEmpty());
        QVERIFY(card(u"photo:22"_s));
    }

    void photoPreviewOpensOnlyWebAddresses()
    {
        openLoaded();
        button(card(u"photo:21"_s), u"Preview Photo"_s)->click();
        QCOMPARE(w->links->launched, QList<QUrl>{QUrl(u"https://img.example.org/21.jpg"_s)});
        button(card(u"photo:22"_s), u"Preview Photo"_s)->click();
        QCOMPARE(w->links->launched.size(), 1);
    }

    void audioDecisions()
    {
        w->backend.onJson("POST", kAudioAction, json{{"success", true}});
        openLoaded();
        button(card(u"audio:31"_s), u"Reject Candidates"_s)->click();
        QTRY_VERIFY(dialog());
        QVERIFY(labelTexts(dialog()).contains(
            u"Optional: provide a reason for rejecting these audio candidates."_s));
        dialog()->findChild<QPlainTextEdit*>()->setPlainText(u"wrong channel"_s);
        button(dialog(), u"Reject"_s)->click();
        QTRY_VERIFY(!card(u"audio:31"_s));
        QCOMPARE(j(lastBody(kAudioAction)),
                 QByteArray(R"({"approval_id":31,"action":"reject","reason":"wrong channel"})"));
        QVERIFY(pageShows(u"Dispatch audio rejected."_s));

        serve();
        awaitLoad();
        button(card(u"audio:31"_s), u"Approve Clip"_s)->click();
        QTRY_VERIFY(!card(u"audio:31"_s));
        QCOMPARE(j(lastBody(kAudioAction)),
                 QByteArray(R"({"approval_id":31,"action":"approve","candidate_id":302})"));
        QVERIFY(pageShows(u"Dispatch audio approved."_s));
    }

    void clipPlayback()
    {
        openLoaded();
        FakeAudioPlayer* player = w->audio->player(0);
        QVERIFY(player);
        auto listenButtons = [this] {
            QList<QAbstractButton*> out;
            for (QAbstractButton* b : card(u"audio:31"_s)->findChildren<QAbstractButton*>()) {
                if (b->isVisibleTo(page) && (b->text() == u"Listen"_s || b->text() == u"Stop"_s)) {
                    out << b;
                }
            }
            return out;
        };
        QCOMPARE(listenButtons().size(), 4);
        listenButtons()[0]->click();
        QCOMPARE(player->calls.back().action, u"play"_s);
        QCOMPARE(player->calls.back().url, QUrl(u"http://scan.example.org/c/1.mp3"_s));
        QCOMPARE(player->calls.back().mimeHint, u"audio/mpeg"_s);
        QCOMPARE(listenButtons()[0]->text(), u"Stop"_s);
        // Another clip: the first stops, only the second plays.
        listenButtons()[1]->click();
        QCOMPARE(player->calls.at(player->calls.size() - 2).action, u"stop"_s);
        QCOMPARE(player->calls.back().url, QUrl(u"http://scan.example.org/c/2.mp3"_s));
        QCOMPARE(listenButtons()[0]->text(), u"Listen"_s);
        QCOMPARE(listenButtons()[1]->text(), u"Stop"_s);
        // The end of the clip turns "Stop" back into "Listen".
        player->complete();
        QCOMPARE(listenButtons()[1]->text(), u"Listen"_s);
        // Stop by hand.
        listenButtons()[2]->click();
        listenButtons()[2]->click();
        QCOMPARE(player->calls.back().action, u"stop"_s);
        QVERIFY(!page->playingAudioKey());
        // A failure shows in red in the card; the next attempt clears it.
        listenButtons()[3]->click();
        player->fail(u"Exception: decoder gave up"_s);
        QVERIFY(shown(u"audio:31"_s).contains(u"decoder gave up"_s));
        QCOMPARE(listenButtons()[3]->text(), u"Listen"_s);
        listenButtons()[3]->click();
        QVERIFY(!shown(u"audio:31"_s).contains(u"decoder gave up"_s));
    }

    void closingThePageStopsItsPlayer()
    {
        w->nav->push(new Screen);
        openLoaded();
        FakeAudioPlayer* player = w->audio->player(0);
        button(card(u"audio:31"_s), u"Listen"_s)->click();
        QCOMPARE(player->calls.back().action, u"play"_s);
        w->nav->pop();
        QCOMPARE(player->calls.back().action, u"stop"_s);
    }

    void unplayableCandidate()
    {
        json list = audioApprovals();
        auto& candidates = list["approvals"][0]["candidates"];
        candidates.erase(candidates.begin() + 1, candidates.end());
        candidates[0]["audio_url"] = "clips/1.mp3";
        candidates[0]["share_url"] = "  ";
        serve(incidents(), photos(), list);
        openLoaded();
        QVERIFY(!button(card(u"audio:31"_s), u"Listen"_s)->isEnabled());
    }

    void fullQueueBuildsInStages_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("skip");
        QTest::newRow("a new incident above the others") << 1 << 0;
        QTest::newRow("an incident decided elsewhere") << 2 << 77;
    }
    void fullQueueBuildsInStages()
    {
        QFETCH(int, first);
        QFETCH(int, skip);
        const json queue = incidentQueue(2, 100);
        serve(queue);
        open();
        // The keys shown each time the list's height changes.
        QList<QStringList> stages;
        QScrollBar* bar = page->listView()->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, page, [&] {
            if (!page->listView()->keys().isEmpty()) {
                stages << page->listView()->keys();
            }
        });
        const QStringList all = queueKeys(queue);
        QTRY_VERIFY_WITH_TIMEOUT(page->listView()->keys() == all && !page->isBuilding(), 60000);
        // The top of the queue first, the rest below it a window's worth at a time.
        QVERIFY(stages.size() > 2);
        QVERIFY(stages.first().size() < all.size() / 2);
        for (const QStringList& stage : std::as_const(stages)) {
            QCOMPARE(stage, all.first(stage.size()));
        }
        QCOMPARE(labelTexts(card(u"incident:100"_s)).value(0), u"Structure Fire"_s);

        // A reload keeps every card it still shows: only the new one is made, the gone one goes.
        QHash<QString, QWidget*> before;
        for (const QString& key : all) {
            before.insert(key, card(key));
        }
        const json next = incidentQueue(first, 100, skip);
        serve(next);
        awaitTask(page->load(true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBuilding(), 30000);
        QCOMPARE(page->listView()->keys(), queueKeys(next));
        for (const QString& key : page->listView()->keys()) {
            if (before.contains(key)) {
                QCOMPARE(card(key), before.value(key));
            }
        }
        if (first == 1) {
            QVERIFY(!before.contains(u"incident:1"_s));
            QCOMPARE(labelTexts(card(u"incident:1"_s)).value(0), u"Structure Fire"_s);
        }
    }

private:
    void awaitLoad()
    {
        awaitTask(page->load());
        QVERIFY(!page->isLoading());
    }
};

QTEST_MAIN(TestApprovals)
#include "test_approvals.moc"
