// The Approvals tab: its three sections, the list decisions, the pending incident from a push,
// photo and dispatch-audio moderation as the backend receives them, and the page's clip player.
#include "admin/approval_cards.h"
#include "admin/approval_review.h"
#include "admin/approvals.h"
#include "admin/review_lock.h"
#include "admin_world.h"
#include "approval_samples.h"
#include "platform/preference_store.h"
#include "support/await.h"
#include "support/manual_scheduler.h"
#include "support/painted_list_probe.h"
#include "support/release_gate.h"
#include "ui/card_painter.h"
#include "ui/dialogs.h"
#include "ui/switch.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// Gives compact text with the members in their order, so {"incident_id":11,"action":"approve"}
// differs from the same members turned around.
QByteArray j(const json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// Paths without their query; the query is compared apart from them, through the rawQuery of the
// recorded requests.
const QString kPending = u"/v2/incidents_pending_approval.php"_s;
const QString kPhotos = u"/v2/photo_approvals_list.php"_s;
const QString kAudio = u"/v2/incident_audio_approvals_list.php"_s;
const QString kPhotoAction = u"/v2/photo_approval_action.php"_s;
const QString kAudioAction = u"/v2/incident_audio_approval_action.php"_s;

// A full incident queue: ids from `first` to `last`, without `skip`; `changed` (an id) reads
// another type, as one incident edited between two loads.
json incidentQueue(int first, int last, int skip = 0, int changed = 0)
{
    // Ids run upwards and both ends count: 2 to 100 makes 99 incidents. The defaults of skip and
    // changed are 0, which matches no id as the tests count from 1 or 2.
    json list = json::array();
    for (int id = first; id <= last; ++id) {
        if (id != skip) {
            // The "nic" text differs for each id, so the tests can tell which card a text belongs
            // to and follow the text of one record through a reload.
            list.push_back({{"id", id},
                            {"type", id == changed ? "Brush Fire" : "Structure Fire"},
                            {"nic", "N-" + std::to_string(id)},
                            {"city", "Erie"},
                            {"state", "PA"},
                            {"dispatcher_username", "kim"},
                            {"approval_reason_messages", {"First report from this user"}}});
        }
    }
    return json{{"success", true}, {"incidents", list}};
}

// The keys a page should show for this incident reply, with the photos and audio of the samples
// after it. It fits only where serve() was given no photo or audio list of its own.
QStringList queueKeys(const json& reply)
{
    QStringList keys{u"header:incidents"_s};
    for (const json& item : reply["incidents"]) {
        keys << u"incident:"_s + QString::number(item["id"].get<int>());
    }
    return keys + QStringList{u"gap:photos"_s, u"header:photos"_s, u"photo:21"_s, u"photo:22"_s,
                              u"gap:audio"_s,  u"header:audio"_s,  u"audio:31"_s};
}

// A button drawn on a card of the queue, found as a user finds it (by its label), then followed
// by its action so that it is the same button after its label changes ("Listen" to "Stop").
class CardButton {
public:
    // Keeps the keys of the row and the action, not their positions, since rows move and layouts
    // are made anew. An empty action makes a button that is not there. The list is not owned and
    // must outlive this object.
    CardButton(PaintedList* list, QString row, QString action)
        : m_list(list), m_row(std::move(row)), m_action(std::move(action))
    {
    }

    // Looked up afresh on each call, so the same object can turn false when its card leaves the
    // queue.
    explicit operator bool() const { return laid() >= 0; }
    QString text() const { return at() ? at()->text : QString(); }
    // A button that is not there reads as disabled, not busy and without a text.
    bool isEnabled() const { return at() && at()->enabled; }
    bool isBusy() const { return at() && at()->isBusy; }
    // A click where the button is drawn, its card scrolled into view first.
    void click() const
    {
        const int row = m_list->model()->rowOfKey(m_row);
        // The index counts the spans of the card's layout, so it serves below to find the button's
        // rectangle.
        const int index = laid();
        if (index < 0) {
            // QFAIL returns from the function without a value, which is why click() is void.
            QFAIL("no such button");
        }
        m_list->scrollToRow(row);
        // Lets the scroll take effect before the position is worked out; otherwise the click would
        // use the place the card had before.
        QCoreApplication::processEvents();
        // The span's rectangle is relative to its card and in fractions of a pixel. It is widened
        // to whole pixels and moved by the row's corner: a button at 10,40 of 80x30 in a row at
        // 0,200 is clicked at 49,254.
        const QPoint centre = m_list->layoutOf(row)
                                  .spans[index]
                                  .rect.toAlignedRect()
                                  .translated(m_list->rowRect(row).topLeft())
                                  .center();
        // The pointer goes there before the press, as a user's does, so that hovering is part of
        // the click.
        QTest::mouseMove(m_list->viewport(), centre);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    }

private:
    // The index of the button's span, or -1 when the row is gone, the action is empty or the card
    // no longer has it. The search is by the action's key and not by the label, since labels
    // change.
    int laid() const
    {
        const int row = m_list->model()->rowOfKey(m_row);
        if (row < 0 || m_action.isEmpty()) {
            return -1;
        }
        const CardLayout& layout = m_list->layoutOf(row);
        // The actions are indexes into the spans of the layout; a card's plain texts are not among
        // them.
        for (int index : layout.actions) {
            if (layout.spanOf(m_list->cardOf(row), index).key == m_action) {
                return index;
            }
        }
        return -1;
    }
    // Points into the list's current layout or card, so it is used at once and not kept across a
    // click or a reload.
    const CardSpan* at() const
    {
        const int index = laid();
        if (index < 0) {
            return nullptr;
        }
        const int row = m_list->model()->rowOfKey(m_row);
        return &m_list->layoutOf(row).spanOf(m_list->cardOf(row), index);
    }

    // The key of a row stays the same when rows above it come or go, which a row number would not.
    PaintedList* m_list;
    QString m_row;
    QString m_action;
};

} // namespace

using namespace ApprovalSamples;

// Each test gets its own world, page and clock from init() and gives them back in cleanup(). The
// usual course is to script the lists with serve(), open the page, act on a card as a user would,
// and compare the recorded requests with what the page then shows. A test with a _data twin runs
// once for each of its rows.
class TestApprovals : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    // Declared after the scheduler it points at, so that it is destroyed first.
    std::unique_ptr<AdminWorld> w;
    // Turns null once the page is deleted, which the tests use to see that it has closed.
    QPointer<ApprovalsPage> page;

    // Scripts the replies of the three lists. Calling it again changes nothing on the page; it
    // takes effect with the next load, which is how the tests let the server's queue change
    // between two loads.
    void serve(const json& pending = incidents(), const json& photoList = photos(),
               const json& audioList = audioApprovals())
    {
        w->backend.onJson("GET", kPending, pending);
        w->backend.onJson("GET", kPhotos, photoList);
        w->backend.onJson("GET", kAudio, audioList);
    }
    // Returns with the load still under way; the page asks for its lists by itself when it is
    // shown.
    void open()
    {
        page = new ApprovalsPage(w->services());
        w->nav->push(page);
    }
    void openLoaded()
    {
        open();
        // The end of loading covers the replies. For a long queue the rows may follow later, so
        // tests with one also wait for the keys or for isBuilding() to end.
        QTRY_VERIFY(!page->isLoading());
    }
    // Made anew for each question, so nothing read from the list before a reload is carried over.
    PaintedListProbe probe() const { return PaintedListProbe(page->listView()); }
    bool card(const QString& key) const { return probe().rowOf(key) >= 0; }
    // The texts the card draws.
    QStringList shown(const QString& key) const { return probe().texts(key); }
    // A text the page shows: in a label, or drawn on a row of the queue.
    bool pageShows(const QString& text) const
    {
        // Messages can be a label of the page or a row of the list, depending on its state, so
        // both places are searched for the exact text.
        if (labelTexts(page).contains(text)) {
            return true;
        }
        // Rows of a hidden list are not shown, whatever they hold. The test of the access gate
        // rests on this: the queue is loaded there but hidden.
        if (!page->listView()->isVisibleTo(page->window())) {
            return false;
        }
        for (int row = 0; row < probe().count(); ++row) {
            if (probe().texts(row).contains(text)) {
                return true;
            }
        }
        return false;
    }
    // The button drawn with this label on the card (the nth of that label), or a null one.
    CardButton cardButton(const QString& key, const QString& label, int nth = 0) const
    {
        const int row = probe().rowOf(key);
        QString action;
        if (row >= 0) {
            const CardLayout& layout = page->listView()->layoutOf(row);
            for (int index : layout.actions) {
                const CardSpan& span = layout.spanOf(page->listView()->cardOf(row), index);
                // The count goes down at each button with this label: with nth 1 the first match
                // only lowers it to 0 and the second one is taken.
                if (span.text == label && nth-- == 0) {
                    action = span.key;
                    break;
                }
            }
        }
        // Without a match the action is still empty, and the result reads as false.
        return CardButton(page->listView(), key, action);
    }
    // The keys of the queue's rows, in their order.
    QStringList keys() const { return probe().keys(); }
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }
    // The body of the latest request to the path; at least one must have been sent, as last()
    // needs an element.
    json lastBody(const QString& path) const { return w->backend.requestsTo(path).last().json(); }

private Q_SLOTS:
    void init()
    {
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<AdminWorld>();
        w->world.scheduler = time.get();
        // Level 4 with an id above 0, so approving an incident first asks about the partner page.
        // Tests that want the approval sent at once sign in again with id 0.
        w->signInAs(4, 7);
        serve();
    }
    void cleanup()
    {
        // The page is owned elsewhere, so this only forgets it. The world follows, then the
        // scheduler its pointer refers to.
        page.clear();
        w.reset();
        time.reset();
    }

    // The ring of a focused section header goes round its text, not through it.
    void aFocusedHeaderKeepsItsRingOffItsText()
    {
        // The card is built and painted straight from a row, without a page, so the two pictures
        // differ in nothing but the focus.
        const ApprovalQueueRow row{u"header:incidents"_s,
                                   QueueText{QueueText::Kind::Header, u"Incident Approvals"_s}};
        const PaintedCard card = ApprovalCards::cardOf(row);
        const QFont font = QApplication::font();
        const CardLayout layout = CardPainter::layOut(card, 600, font);
        // Paints the same layout with and without the focus; what differs between the two images
        // is the ring.
        const auto paint = [&](bool focused) {
            QImage image(layout.width, layout.height, QImage::Format_ARGB32_Premultiplied);
            // On an all-black ground, any pixel of another colour in the plain picture belongs to
            // the text.
            image.fill(Qt::black);
            QPainter painter(&image);
            CardPaintState state;
            state.cardFocused = focused;
            CardPainter::paint(painter, card, layout, font, state);
            return image;
        };
        const QImage plain = paint(false);
        const QImage ringed = paint(true);
        QRect ink;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) != qRgb(0, 0, 0)) {
                    // Joining one-pixel rectangles grows the smallest box around the text: pixels
                    // at 10,5 and 40,12 give a box at 10,5 of 31x8.
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        // An empty box would contain no pixel, and the check of the ring below would pass without
        // testing anything.
        QVERIFY(!ink.isEmpty());
        int ringPixels = 0;
        for (int y = 0; y < ringed.height(); ++y) {
            for (int x = 0; x < ringed.width(); ++x) {
                if (ringed.pixel(x, y) != plain.pixel(x, y)) {
                    ++ringPixels;
                    // The whole box counts as text, the gaps between the letters included, so a
                    // ring crossing between two letters fails as well.
                    QVERIFY2(!ink.contains(x, y),
                             qPrintable(u"ring at %1,%2 inside the text's %3,%4 "
                                        "%5x%6"_s.arg(x)
                                            .arg(y)
                                            .arg(ink.x())
                                            .arg(ink.y())
                                            .arg(ink.width())
                                            .arg(ink.height())));
                }
            }
        }
        // Without a single differing pixel no ring was drawn, and the loop above would have proved
        // nothing.
        QVERIFY(ringPixels > 0);
    }

    // The page's message keeps its sign round, as the kit's banner draws it.
    void theMessageSignIsRound()
    {
        const ApprovalQueueRow row{u"message"_s,
                                   QueueText{QueueText::Kind::Message, u"Nothing to review."_s}};
        const PaintedCard card = ApprovalCards::cardOf(row);
        const CardLayout layout = CardPainter::layOut(card, 600, QApplication::font());
        const LaidSpan& sign = layout.spans.first();
        // The sign is expected as the first span of the card; if a text came first, the comparison
        // of the sides would measure the wrong thing.
        QVERIFY(sign.kind != CardSpan::Kind::Text);
        // Round means as wide as high; one pixel of difference is allowed for rounding.
        QVERIFY2(std::abs(sign.rect.width() - sign.rect.height()) <= 1.0,
                 qPrintable(u"%1x%2"_s.arg(sign.rect.width()).arg(sign.rect.height())));
    }

    void gateByLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("queue");
        // Level 0 stands for nobody signed in; the lists are not waited for in this row.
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
        // Waits for the audio list so that the gate is judged after the replies are on their way
        // and not on a page that has asked for nothing.
        if (level > 0) {
            // The lists are asked for whatever the level; the gate only hides them.
            QTRY_COMPARE(w->backend.requestsTo(kAudio).size(), 1);
        }
        // The records are read on a pooled thread: the queue shows once that has ended, which a
        // loaded machine may take a while to schedule. A gate must still hide it afterwards.
        QTRY_VERIFY(pageShows(queue ? u"Incident Approvals"_s : u"Admin level required"_s));
        // A queue that comes late would replace the gate's message only after the check above; the
        // wait gives it the chance, and both texts are then compared again.
        QTest::qWait(20);
        QCOMPARE(pageShows(u"Admin level required"_s), !queue);
        QCOMPARE(pageShows(u"Incident Approvals"_s), queue);
        // Refresh goes with the queue: where the gate is shown there is no such button at all, not
        // a disabled one.
        QCOMPARE(bool(button(page, u"Refresh"_s)), queue);
    }

    void threeSectionsInOrder()
    {
        openLoaded();
        // The gaps between the sections are rows of their own with keys, so they count in the
        // order and in every row number.
        QCOMPARE(keys(),
                 (QStringList{u"header:incidents"_s, u"incident:11"_s, u"incident:12"_s,
                              u"incident:13"_s, u"gap:photos"_s, u"header:photos"_s, u"photo:21"_s,
                              u"photo:22"_s, u"gap:audio"_s, u"header:audio"_s, u"audio:31"_s}));
        // The incident list is asked for with a limit and no token in its address, while the photo
        // and audio lists carry the token there.
        QCOMPARE(w->backend.requestsTo(kPending).first().rawQuery, QByteArray("limit=200"));
        QCOMPARE(w->backend.requestsTo(kPhotos).first().rawQuery, QByteArray("token=tok-MOD-31"));
        QCOMPARE(w->backend.requestsTo(kAudio).first().rawQuery,
                 QByteArray("status=pending&token=tok-MOD-31"));

        // The texts are compared one by one and the missing one is named in the failure, which a
        // comparison of whole lists would not show as plainly.
        const QStringList first = shown(u"incident:11"_s);
        for (const QString& text :
             {u"MVA"_s, u"N-11"_s, u"Erie, PA"_s, u"Submitted by: kim"_s,
              u"Why approval is required"_s, u"\u2022 First report from this user"_s,
              u"Looks like a duplicate"_s}) {
            QVERIFY2(first.contains(text), qPrintable(text));
        }
        QVERIFY(cardButton(u"incident:11"_s, u"Approve"_s).isEnabled());
        // Someone else's lock: the line and disabled buttons.
        QVERIFY(shown(u"incident:12"_s).contains(u"Incident"_s));
        // This lock comes with the list itself; no review has been opened yet, and no lock request
        // is needed to show it.
        QVERIFY(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s));
        QVERIFY(!cardButton(u"incident:12"_s, u"Approve"_s).isEnabled());
        QVERIFY(!cardButton(u"incident:12"_s, u"Reject"_s).isEnabled());
        // A lock of the user's own does not read as an obstacle, and the rejection test below
        // relies on this card's buttons being enabled.
        QVERIFY(shown(u"incident:13"_s).contains(u"You are reviewing this incident."_s));

        const QStringList photo = shown(u"photo:21"_s);
        QVERIFY(photo.contains(u"Incident #11 \u2022 Erie, PA"_s));
        QVERIFY(photo.contains(u"Uploaded by: Pat"_s));
        QVERIFY(photo.contains(u"09:12"_s));
        QVERIFY(shown(u"photo:22"_s)
                    .contains(u"Unassigned photo - enter an incident ID before approval"_s));
        // Without a name the uploader is shown by number.
        QVERIFY(shown(u"photo:22"_s).contains(u"Uploaded by: User #8"_s));
        // A photo without an incident needs one before it can be approved, so the button reads
        // differently and opens a dialog for the number. Approval with the social post is not
        // possible until then.
        QVERIFY(cardButton(u"photo:22"_s, u"Attach + Approve"_s));
        QVERIFY(!cardButton(u"photo:22"_s, u"Approve + FB"_s).isEnabled());

        const QStringList audio = shown(u"audio:31"_s);
        QVERIFY(audio.contains(u"Incident #11 \u2022 NIC N-11 \u2022 Erie"_s));
        // The confidence of the submission and that of the match are two different figures and
        // stand in two different lines.
        QVERIFY(audio.contains(u"Submitted by: Ann \u2022 Best 1% \u2022 MEDIUM"_s));
        QVERIFY(audio.contains(u"Match Confidence: 87% \u2022 HIGH"_s));
        // Four of the six candidates.
        QCOMPARE(audio.filter(u"Candidate Clip #"_s).size(), 4);
        // The fourth candidate is the last one drawn and the fifth is already left out.
        QVERIFY(audio.contains(u"Candidate Clip #904"_s));
        QVERIFY(!audio.contains(u"Candidate Clip #905"_s));
        QVERIFY(cardButton(u"audio:31"_s, u"Approve Best"_s));
    }

    void emptyQueue()
    {
        // The audio reply holds the word "none" where a list is expected; it has to read as an
        // empty list and not as a failure.
        serve(json{{"success", true}, {"incidents", json::array()}},
              json{{"success", true}, {"photos", json::array()}},
              json{{"success", true}, {"approvals", "none"}});
        openLoaded();
        // With nothing in the three lists the section headers go as well, and one row with the
        // message is left.
        QCOMPARE(keys(), QStringList{u"empty"_s});
        QVERIFY(pageShows(u"No incidents, photos, or audio clips pending approval."_s));
    }

    void failedListKeepsWhatWasShown()
    {
        openLoaded();
        // The request succeeds as such; it is the "success" member that makes the reply a failure,
        // and its "error" text is what the user reads.
        w->backend.onJson("GET", kPhotos,
                          json{{"success", false}, {"error", "photo store offline"}});
        // The server's incident list is empty from now on, so incident 11 can still be there below
        // only if the page kept its old list.
        w->backend.onJson("GET", kPending, json{{"success", true}, {"incidents", json::array()}});
        button(page, u"Refresh"_s)->click();
        QTRY_VERIFY(pageShows(u"photo store offline"_s));
        QVERIFY(!page->isLoading());
        // The incident list fetched before the failure is dropped: the old one stays.
        QVERIFY(card(u"incident:11"_s));
        // The three lists are replaced together or not at all, so the section that failed and the
        // others keep showing the same moment.
        QVERIFY(card(u"photo:21"_s));
    }

    void missingToken()
    {
        // Signed in with level and id but with an empty token.
        w->signInAs(4, 7, QString());
        openLoaded();
        QVERIFY(pageShows(u"Missing token. Please log out and log back in."_s));
        // The page notices the missing token itself and sends nothing, not even the incident list,
        // whose address carries no token.
        QVERIFY(w->backend.requests().isEmpty());
    }

    void pendingIncidentKey_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("kept");
        // The stored id is used up when its incident is opened.
        QTest::newRow("in the queue") << qint64(13) << true << false;
        // An id the queue does not have opens nothing and stays stored, so a later load can still
        // find it.
        QTest::newRow("not in the queue") << qint64(99) << false << true;
        // Zero is no incident's id; it is neither opened nor cleared.
        QTest::newRow("zero") << qint64(0) << false << true;
    }
    void pendingIncidentKey()
    {
        QFETCH(qint64, stored);
        QFETCH(bool, opens);
        QFETCH(bool, kept);
        // Stored before the page is opened, as a push would leave it, because the page looks for
        // it once its queue has loaded.
        PreferenceStore::instance().setInt(ApprovalsPage::pendingIncidentKey, stored);
        openLoaded();
        // Gives a screen that should not open the time to do so, for the rows in which nothing may
        // happen.
        QTest::qWait(50);
        QCOMPARE(PreferenceStore::instance().contains(ApprovalsPage::pendingIncidentKey), kept);
        QTRY_COMPARE(qobject_cast<ApprovalDetailPage*>(w->nav->top()) != nullptr, opens);
        if (opens) {
            QCOMPARE(w->nav->top()->title(), u"Approval #13"_s);
            // Once only: a second load finds nothing stored.
            awaitLoad();
            // Two screens: the queue and one review above it. A second load that opened the
            // incident again would make three.
            QCOMPARE(w->nav->depth(), 2);
        }
    }

    void cardOpensTheReviewScreen()
    {
        openLoaded();
        // The click goes to the card and not to one of its buttons, which would decide instead of
        // opening.
        probe().clickCard(probe().rowOf(u"incident:11"_s));
        QTRY_VERIFY(qobject_cast<ApprovalDetailPage*>(w->nav->top()));
        // Guarded, because the approval below closes this screen and deletes it.
        const QPointer detail = qobject_cast<ApprovalDetailPage*>(w->nav->top());
        QTRY_VERIFY(labelTexts(detail).contains(u"You are reviewing this incident."_s));
        // An approval there reloads the queue silently, then the screen closes.
        w->backend.onJson("GET", kPending, json{{"success", true}, {"incidents", json::array()}});
        QVERIFY(detail);
        // Unlike an approval from the list, this one is made under the lock, so the test waited
        // for the line about the user's own lock first.
        button(detail, u"Approve"_s)->click();
        QTRY_COMPARE(w->nav->top(), page.data());
        QVERIFY(!card(u"incident:11"_s));
        // One load from opening the page and one from the approval: closing the review does not
        // load the queue a third time.
        QCOMPARE(w->backend.requestsTo(kPending).size(), 2);
    }

    void listApprovalAsksOnlyWhenThePartnerChoiceIsOffered_data()
    {
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QByteArray>("body");
        // The incident arrives with the choice switched on. The test switches it off, so the body
        // must say 0 and not the preset.
        QTest::newRow("id 7 sees the switch")
            << qint64(7)
            << QByteArray(R"({"incident_id":11,"action":"approve","post_to_ondrel":0})");
        // Without an id there is no switch to show, so no dialog opens and the body leaves the
        // choice out.
        QTest::newRow("id 0 approves at once")
            << qint64(0) << QByteArray(R"({"incident_id":11,"action":"approve"})");
    }
    void listApprovalAsksOnlyWhenThePartnerChoiceIsOffered()
    {
        QFETCH(qint64, userId);
        QFETCH(QByteArray, body);
        w->signInAs(4, userId);
        openLoaded();
        // With an id above 0 this click opens the dialog and sends nothing yet; with id 0 it
        // already is the decision.
        cardButton(u"incident:11"_s, u"Approve"_s).click();
        if (userId > 0) {
            QTRY_VERIFY(dialog());
            QVERIFY(labelTexts(dialog()).contains(u"This will release the incident."_s));
            auto* tile = dialog()->findChild<SwitchTile*>();
            QVERIFY(tile->isChecked()); // preset from the incident
            // The click goes to the switch inside the tile, since that is the control that changes
            // the value.
            WidgetHelpers::click(tile->switchButton());
            button(dialog(), u"Approve"_s)->click();
        }
        QTRY_VERIFY(!card(u"incident:11"_s));
        // Compared as text, so an extra member, such as the partner choice where it was not
        // offered, is found as well.
        QCOMPARE(j(lastBody(AdminWorld::actionPath)), body);
        QVERIFY(pageShows(u"Incident approved."_s));
        // The list decision takes no lock; the other lists are untouched.
        QVERIFY(w->backend.requestsTo(AdminWorld::lockPath).isEmpty());
        // Only the decided card leaves; the photo and audio sections do not depend on a new load
        // of the queue.
        QVERIFY(card(u"photo:21"_s));
        QVERIFY(card(u"audio:31"_s));
    }

    void cancelledApprovalSendsNothing()
    {
        openLoaded();
        cardButton(u"incident:11"_s, u"Approve"_s).click();
        QTRY_VERIFY(dialog());
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
        // A request sent in spite of the cancelling would need a moment to arrive, and only then
        // could its absence mean anything.
        QTest::qWait(20);
        QVERIFY(w->backend.requestsTo(AdminWorld::actionPath).isEmpty());
        QVERIFY(card(u"incident:11"_s));
    }

    void listRejectionWithAnEmptyReason()
    {
        openLoaded();
        // Incident 13 is locked by the user, so its buttons are enabled; those of incident 12
        // would not be.
        cardButton(u"incident:13"_s, u"Reject"_s).click();
        QTRY_VERIFY(dialog());
        QVERIFY(labelTexts(dialog()).contains(u"Provide a reason (shown to the submitter)."_s));
        // Three spaces are no reason: the text is trimmed, and the member is left out of the body
        // instead of being sent empty.
        dialog()->findChild<QPlainTextEdit*>()->setPlainText(u"   "_s);
        button(dialog(), u"Reject"_s)->click();
        QTRY_VERIFY(!card(u"incident:13"_s));
        QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                 QByteArray(R"({"incident_id":13,"action":"reject"})"));
        QVERIFY(pageShows(u"Incident rejected."_s));
    }

    // A refused decision reads above the cards; its card stays with its buttons enabled again,
    // and nothing says it was done.
    void failedDecisionKeepsTheRow_data()
    {
        // The columns name a card, one of its buttons, the path its decision goes to, the reason
        // typed if a dialog opens, and the message that must not appear.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // typed into the dialog; null: no dialog
        QTest::addColumn<QString>("done");
        QTest::newRow("incident approval")
            << u"incident:11"_s << u"Approve"_s << AdminWorld::actionPath << QString()
            << u"Incident approved."_s;
        QTest::newRow("incident rejection")
            << u"incident:13"_s << u"Reject"_s << AdminWorld::actionPath << u"duplicate"_s
            << u"Incident rejected."_s;
        QTest::newRow("photo approval")
            << u"photo:21"_s << u"Approve"_s << kPhotoAction << QString() << u"Photo approved."_s;
        // The reason is sent for audio as well, but a refusal must leave the card with its
        // candidates where it was.
        QTest::newRow("clip rejection") << u"audio:31"_s << u"Reject Candidates"_s << kAudioAction
                                        << u"wrong channel"_s << u"Dispatch audio rejected."_s;
    }
    void failedDecisionKeepsTheRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, buttonText);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(QString, done);
        w->backend.onJson("POST", path, json{{"error", "Already approved"}}, 409);
        // With id 0 the approval of an incident is sent by the click itself; a dialog in that row
        // would leave the test waiting for an answer to nothing.
        w->signInAs(4, 0);
        openLoaded();
        cardButton(row, buttonText).click();
        // A null text means that no dialog is expected. An empty text would be a different case,
        // as it is not null.
        if (!reason.isNull()) {
            QTRY_VERIFY(dialog());
            dialog()->findChild<QPlainTextEdit*>()->setPlainText(reason);
            button(dialog(), u"Reject"_s)->click();
        }
        QTRY_VERIFY(pageShows(u"Already approved"_s));
        // A refusal is final for this press: the page does not send the decision again by itself.
        QCOMPARE(w->backend.requestsTo(path).size(), 1);
        QVERIFY(card(row));
        // Enabled again means the busy state has ended with the failure, so the user can try once
        // more.
        QVERIFY(cardButton(row, buttonText).isEnabled());
        QVERIFY(!pageShows(done));
    }

    // A decision that comes back after its page has closed touches nothing of the page (the
    // sanitizer would report it) and shows nothing over what the window shows then.
    void decisionEndingAfterThePageClosed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("incident approved") << u"incident"_s << AdminWorld::actionPath << 200;
        QTest::newRow("incident refused") << u"incident"_s << AdminWorld::actionPath << 409;
        QTest::newRow("photo approved") << u"photo"_s << kPhotoAction << 200;
        QTest::newRow("clip refused") << u"audio"_s << kAudioAction << 409;
    }
    void decisionEndingAfterThePageClosed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(int, status);
        // The reply carries a message of its own in the successful case, so the test can look for
        // both the server's words and the page's.
        ScriptedReply slow =
            ScriptedReply::json(status == 200 ? json{{"success", true}, {"message", "Decided"}}
                                              : json{{"error", "Already decided"}},
                                status);
        slow.delayMs = 300;
        w->backend.on("POST", path, slow);
        w->signInAs(4, 0);        // no partner-page dialog
        w->nav->push(new Screen); // what the window shows once the page has gone
        openLoaded();
        // The page's methods are called directly instead of clicking, so that the test holds the
        // task and can wait for its end after the page is deleted.
        QCoro::Task<> deciding =
            kind == u"incident"_s ? page->approve(page->incidents().first())
            : kind == u"photo"_s  ? page->applyPhoto(page->photos().first(), u"approve"_s)
                                  : page->applyAudio(page->audioApprovals().first(), u"reject"_s);
        // The page may close only after the request has reached the server; the 300 ms of delay
        // then put the answer after the closing.
        QTRY_COMPARE(w->backend.requestsTo(path).size(), 1);
        w->nav->pop();
        QTRY_VERIFY(page.isNull());
        // The task has to come to its end without its page; one that waited for the page for ever
        // would fail here.
        QTRY_VERIFY(deciding.isReady());
        WidgetHelpers::settle();
        // Takes the labels of the whole window, because a message could be shown over the screen
        // that is now on top.
        const QStringList shown = labelTexts(w->window.get());
        for (const QString& text : {u"Decided"_s, u"Already decided"_s, u"Incident approved."_s}) {
            QVERIFY2(!shown.contains(text), qPrintable(text));
        }
        QCOMPARE(w->backend.requestsTo(path).size(), 1);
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
        // Without scripted replies the lock is granted to this client, which stands for Dana's
        // lock having gone since the list was loaded.
        if (stillDanas) {
            const auto danas =
                ScriptedReply::json(AdminWorld::othersLock(json{{"locked_by_name", "Dana"}}));
            w->lockReplies.insert(u"acquire"_s, danas);
            // Both actions get the same answer, so that Dana is found whether the screen learns it
            // from the acquisition or asks for the status.
            w->lockReplies.insert(u"status"_s, danas);
        }
        w->signInAs(4, 0);
        openLoaded();
        // The list was loaded with Dana's lock in both rows of the test; what differs is only what
        // the review finds afterwards.
        QVERIFY(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s));
        QVERIFY(!cardButton(u"incident:12"_s, u"Approve"_s).isEnabled());

        // A locked incident can still be opened, although its buttons on the card are disabled.
        probe().clickCard(probe().rowOf(u"incident:12"_s));
        QTRY_VERIFY(qobject_cast<ApprovalDetailPage*>(w->nav->top()));
        const QPointer detail = qobject_cast<ApprovalDetailPage*>(w->nav->top());
        QTRY_VERIFY(!w->backend.requestsTo(AdminWorld::lockPath).isEmpty());
        // The answer to the lock request decides this, so it is polled and not read right after
        // the request has arrived.
        QTRY_COMPARE(detail->lock()->lockedByOther(), stillDanas);
        w->nav->pop();
        QTRY_COMPARE(w->nav->top(), page.data());
        // The queue is not loaded again on the way back; the row has to change from what the
        // review has learnt.
        QTRY_COMPARE(shown(u"incident:12"_s).contains(u"Locked by: Dana"_s), stillDanas);
        QCOMPARE(cardButton(u"incident:12"_s, u"Approve"_s).isEnabled(), !stillDanas);
        if (!stillDanas) {
            // The enabled button has to work as well, not just look enabled: the incident is
            // approved from the list, with no new load in between.
            cardButton(u"incident:12"_s, u"Approve"_s).click();
            QTRY_VERIFY(!card(u"incident:12"_s));
            QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                     QByteArray(R"({"incident_id":12,"action":"approve"})"));
        }
    }

    // A row's buttons read busy while its decision is on its way: a second tap sends nothing.
    void doubleTapSendsOneDecision_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("path");
        QTest::newRow("incident") << u"incident:11"_s << u"Approve"_s << AdminWorld::actionPath;
        // Approval with the social post is a different button from the plain approval, but the
        // card's busy state has to cover it too.
        QTest::newRow("photo with post") << u"photo:21"_s << u"Approve + FB"_s << kPhotoAction;
        QTest::newRow("clip") << u"audio:31"_s << u"Approve Best"_s << kAudioAction;
    }
    void doubleTapSendsOneDecision()
    {
        QFETCH(QString, row);
        QFETCH(QString, buttonText);
        QFETCH(QString, path);
        ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
        // Keeps the decision on its way long enough for the second click to fall into the same
        // wait.
        slow.delayMs = 400;
        w->backend.on("POST", path, slow);
        w->signInAs(4, 0); // no partner-page dialog
        openLoaded();
        const CardButton first = cardButton(row, buttonText);
        first.click();
        QTRY_COMPARE(w->backend.requestsTo(path).size(), 1);
        // Found by its label a second time, which shows that the button keeps its text while it is
        // busy.
        const CardButton again = cardButton(row, buttonText);
        QVERIFY(again.isBusy());
        again.click();
        // The card leaves when the one decision has been answered; the wait after it gives a
        // second request time to show up.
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
        // The reply has no message, so the page uses its own words. The plain approval still
        // states that nothing is to be posted.
        QTest::newRow("approve")
            << u"photo:21"_s << u"Approve"_s << QString() << QByteArray(R"({"success":true})")
            << QByteArray(R"({"photo_id":21,"action":"approve","post_to_facebook":false})")
            << u"Photo approved."_s;
        // A message in the reply is shown in place of the page's own.
        QTest::newRow("approve with the social post")
            << u"photo:21"_s << u"Approve + FB"_s << QString()
            << QByteArray(R"({"success":true,"message":"Posted to the page"})")
            << QByteArray(R"({"photo_id":21,"action":"approve","post_to_facebook":true})")
            << u"Posted to the page"_s;
        // The number is typed with spaces around it and is sent as the number 42, not as text.
        QTest::newRow("attach")
            << u"photo:22"_s << u"Attach + Approve"_s << u" 42 "_s
            << QByteArray(R"({"success":true})")
            << QByteArray(
                   R"({"photo_id":22,"action":"approve","post_to_facebook":false,"incident_id":42})")
            << u"Photo approved."_s;
        // The reason is trimmed before it is sent, so " blurry " becomes "blurry".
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
        cardButton(row, buttonText).click();
        if (!entered.isNull()) {
            QTRY_VERIFY(dialog());
            // The two dialogs are told apart by their field: the incident number has a single
            // line, the reason a text of several lines.
            if (auto* line = dialog()->findChild<QLineEdit*>()) {
                line->setText(entered);
            } else {
                dialog()->findChild<QPlainTextEdit*>()->setPlainText(entered);
            }
            // The button that confirms an attachment reads "Attach & Approve", with another sign
            // than the one on the card.
            const QString confirm = buttonText == u"Reject"_s ? u"Reject"_s : u"Attach & Approve"_s;
            button(dialog(), confirm)->click();
        }
        QTRY_VERIFY(!card(row));
        QCOMPARE(j(lastBody(kPhotoAction)), body);
        // The token goes into the address, and the body compared above must not contain it.
        QCOMPARE(w->backend.requestsTo(kPhotoAction).last().rawQuery,
                 QByteArray("token=tok-MOD-31"));
        QVERIFY(pageShows(message));
        // The photo that was not decided has to stay, whichever of the two it is.
        QVERIFY(card(row == u"photo:21"_s ? u"photo:22"_s : u"photo:21"_s));
    }

    void attachNeedsAWholeIncidentNumber_data()
    {
        QTest::addColumn<QString>("entered");
        // The entry must be a number from beginning to end; reading 42 and dropping the letter
        // would attach the photo to an incident nobody meant.
        QTest::newRow("number and letter") << u"42a"_s;
        // Zero can be read as a number but is no incident's id.
        QTest::newRow("zero") << u"0"_s;
        QTest::newRow("empty") << u""_s;
    }
    void attachNeedsAWholeIncidentNumber()
    {
        QFETCH(QString, entered);
        openLoaded();
        cardButton(u"photo:22"_s, u"Attach + Approve"_s).click();
        QTRY_VERIFY(dialog());
        dialog()->findChild<QLineEdit*>()->setText(entered);
        button(dialog(), u"Attach & Approve"_s)->click();
        QTRY_VERIFY(pageShows(u"Please enter a valid incident ID."_s));
        // The entry is checked before anything is sent, and the photo stays in the queue for
        // another attempt.
        QVERIFY(w->backend.requestsTo(kPhotoAction).isEmpty());
        QVERIFY(card(u"photo:22"_s));
    }

    void photoPreviewOpensOnlyWebAddresses()
    {
        openLoaded();
        cardButton(u"photo:21"_s, u"Preview Photo"_s).click();
        // Launched as a direct effect of the click, so the list is compared without waiting.
        QCOMPARE(w->links->launched, QList<QUrl>{QUrl(u"https://img.example.org/21.jpg"_s)});
        cardButton(u"photo:22"_s, u"Preview Photo"_s).click();
        // The preview of photo 22 must launch nothing, so the one address from photo 21 is still
        // the whole list.
        QCOMPARE(w->links->launched.size(), 1);
    }

    void audioDecisions()
    {
        w->backend.onJson("POST", kAudioAction, json{{"success", true}});
        openLoaded();
        cardButton(u"audio:31"_s, u"Reject Candidates"_s).click();
        QTRY_VERIFY(dialog());
        // A reason is optional here, and the dialog says so in words of its own that differ from
        // those for an incident.
        QVERIFY(labelTexts(dialog()).contains(
            u"Optional: provide a reason for rejecting these audio candidates."_s));
        dialog()->findChild<QPlainTextEdit*>()->setPlainText(u"wrong channel"_s);
        button(dialog(), u"Reject"_s)->click();
        QTRY_VERIFY(!card(u"audio:31"_s));
        // A rejection concerns all candidates of the approval, so the body names no single one.
        QCOMPARE(j(lastBody(kAudioAction)),
                 QByteArray(R"({"approval_id":31,"action":"reject","reason":"wrong channel"})"));
        QVERIFY(pageShows(u"Dispatch audio rejected."_s));

        // The card left with the rejection; the server still lists it, and a new load brings it
        // back for the approval.
        serve();
        awaitLoad();
        // The first candidate's button reads "Approve Best", so the first "Approve Clip" belongs
        // to the second candidate, and the body must name 302.
        cardButton(u"audio:31"_s, u"Approve Clip"_s).click();
        QTRY_VERIFY(!card(u"audio:31"_s));
        QCOMPARE(j(lastBody(kAudioAction)),
                 QByteArray(R"({"approval_id":31,"action":"approve","candidate_id":302})"));
        QVERIFY(pageShows(u"Dispatch audio approved."_s));
    }

    void clipPlayback()
    {
        openLoaded();
        // No player until a clip is played.
        QVERIFY(!w->audio->player(0));
        // The candidates' play buttons, each followed by its clip whatever it reads.
        QList<CardButton> listen;
        // All four buttons are taken before the first click. Later one of them reads "Stop", and
        // counting by the label "Listen" would then give the wrong one.
        for (int i = 0; i < 4; ++i) {
            listen << cardButton(u"audio:31"_s, u"Listen"_s, i);
        }
        // Counting starts at 0, so this would be a fifth button, and four candidates are drawn.
        QVERIFY(!cardButton(u"audio:31"_s, u"Listen"_s, 4));
        for (const CardButton& button : listen) {
            QCOMPARE(button.text(), u"Listen"_s);
        }
        listen[0].click();
        // The player is made with the first clip and stays in use for the following ones.
        ScriptedPlayer* player = w->audio->player(0);
        QVERIFY(player);
        QCOMPARE(player->log()->commands.back().action, u"play"_s);
        QCOMPARE(player->log()->commands.back().url, QUrl(u"http://scan.example.org/c/1.mp3"_s));
        // The type of the clip is handed to the player along with its address.
        QCOMPARE(player->log()->commands.back().mimeHint, u"audio/mpeg"_s);
        QCOMPARE(listen[0].text(), u"Stop"_s);
        // Another clip: the first stops, only the second plays, on the page's one player.
        listen[1].click();
        // The stop has to come before the new play. The last two commands are compared, so the
        // order between them is checked too.
        QCOMPARE(player->log()->commands.at(player->log()->commands.size() - 2).action, u"stop"_s);
        QCOMPARE(player->log()->commands.back().url, QUrl(u"http://scan.example.org/c/2.mp3"_s));
        QCOMPARE(listen[0].text(), u"Listen"_s);
        QCOMPARE(listen[1].text(), u"Stop"_s);
        // A second player would allow two clips to sound at once; none may have been made.
        QVERIFY(!w->audio->player(1));
        // The end of the clip turns "Stop" back into "Listen".
        player->complete();
        QCOMPARE(listen[1].text(), u"Listen"_s);
        // Stop by hand.
        listen[2].click();
        // The same button twice: the first click starts the clip and the second, now on "Stop",
        // ends it.
        listen[2].click();
        QCOMPARE(player->log()->commands.back().action, u"stop"_s);
        // No clip counts as playing after a stop by hand, so no card would go on showing "Stop".
        QVERIFY(!page->playingAudioKey());
        // A failure shows in red in the card; the next attempt clears it.
        listen[3].click();
        player->fail(u"Exception: decoder gave up"_s);
        // The prefix "Exception: " is dropped: the card draws "decoder gave up" as a text by
        // itself.
        QVERIFY(shown(u"audio:31"_s).contains(u"decoder gave up"_s));
        QCOMPARE(listen[3].text(), u"Listen"_s);
        // The message goes when the next attempt begins and does not wait for that attempt to
        // succeed.
        listen[3].click();
        QVERIFY(!shown(u"audio:31"_s).contains(u"decoder gave up"_s));
    }

    void closingThePageStopsItsPlayer()
    {
        // A screen below the page, so that the window has something to show once the page is
        // popped.
        w->nav->push(new Screen);
        openLoaded();
        cardButton(u"audio:31"_s, u"Listen"_s).click();
        ScriptedPlayer* player = w->audio->player(0);
        QVERIFY(player);
        QCOMPARE(player->log()->commands.back().action, u"play"_s);
        w->nav->pop();
        // Read straight after the pop, without waiting: the sound has to end with the closing and
        // not at some later turn of the event loop.
        QCOMPARE(player->log()->commands.back().action, u"stop"_s);
    }

    void unplayableCandidate()
    {
        json list = audioApprovals();
        // A reference into the copied list, so the changes below reach the reply that is served.
        auto& candidates = list["approvals"][0]["candidates"];
        // One candidate is left, so "Listen" can mean only its button.
        candidates.erase(candidates.begin() + 1, candidates.end());
        // An address without a scheme and a host cannot be played, and the blank one beside it
        // must not count as an alternative.
        candidates[0]["audio_url"] = "clips/1.mp3";
        candidates[0]["share_url"] = "  ";
        serve(incidents(), photos(), list);
        openLoaded();
        // The button is still drawn, but disabled.
        QVERIFY(!cardButton(u"audio:31"_s, u"Listen"_s).isEnabled());
    }

    void fullQueueRefreshesInPlace_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("skip");
        // The first load starts at id 2, so a reload from id 1 brings one new incident at the top.
        QTest::newRow("a new incident above the others") << 1 << 0;
        // The reload covers the same ids without 77, as when another moderator has decided it.
        QTest::newRow("an incident decided elsewhere") << 2 << 77;
    }
    // A full queue is one list from its first display; a reload tells the list only what
    // changed: the new row, or the gone one, and nothing about the rows that read as before.
    void fullQueueRefreshesInPlace()
    {
        QFETCH(int, first);
        QFETCH(int, skip);
        const json queue = incidentQueue(2, 100);
        serve(queue);
        open();
        const QStringList all = queueKeys(queue);
        // Polls only until there is any row. The full comparison after it is not polled, so a
        // queue that appeared in parts would fail.
        QTRY_VERIFY(!keys().isEmpty());
        QCOMPARE(keys(), all);
        QCOMPARE(shown(u"incident:100"_s).value(0), u"Structure Fire"_s);

        PaintedListModel* model = page->listView()->model();
        // The spies are set after the first display, so they count what the reload alone reports.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const json next = incidentQueue(first, 100, skip);
        serve(next);
        awaitTask(page->load(true));
        QCOMPARE(keys(), queueKeys(next));
        // A reset would make the list forget its position and measure its cards again, even though
        // nearly all rows are the same.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 0);
        // In this row the new incident stands directly below the header of its section, and one
        // row is reported as inserted.
        if (first == 1) {
            QCOMPARE(inserted.size(), 1);
            QCOMPARE(removed.size(), 0);
            const int row = probe().rowOf(u"incident:1"_s);
            // The signal carries the parent, the first row and the last row; both rows being the
            // same means that one row was inserted.
            QCOMPARE(inserted.first().at(1).toInt(), row);
            QCOMPARE(inserted.first().at(2).toInt(), row);
            QCOMPARE(shown(u"incident:1"_s).value(0), u"Structure Fire"_s);
        } else {
            QCOMPARE(inserted.size(), 0);
            // One report for the row that has gone, and none for the rows below it, which only
            // move up.
            QCOMPARE(removed.size(), 1);
            QVERIFY(!card(u"incident:77"_s));
        }
    }

    void oneChangedIncidentShowsItsNewText_data()
    {
        QTest::addColumn<int>("last");
        // The two lengths take different ways to build their rows, and both have to end with the
        // same result.
        QTest::newRow("a short queue, its rows made at once") << 100;
        QTest::newRow("a long queue, its rows made on a pooled thread") << 1500;
    }
    // A reload in which one incident was edited draws that card's new text; the list is told of
    // that row alone, and the other cards read as before.
    void oneChangedIncidentShowsItsNewText()
    {
        QFETCH(int, last);
        const json queue = incidentQueue(1, last);
        serve(queue);
        open();
        const QStringList all = queueKeys(queue);
        // Polled, because the rows of the long queue arrive from another thread after the replies
        // have been read.
        QTRY_COMPARE(keys(), all);
        // The incident in the middle: 50 of 100 or 750 of 1500, with unchanged cards on both
        // sides.
        const QString edited = u"incident:"_s + QString::number(last / 2);
        QCOMPARE(shown(edited).value(0), u"Structure Fire"_s);

        PaintedListModel* model = page->listView()->model();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        serve(incidentQueue(1, last, 0, last / 2));
        awaitTask(page->load(true));
        // The load can end before the rows of a long queue are made, so the new text is waited
        // for.
        QTRY_COMPARE(shown(edited).value(0), u"Brush Fire"_s);
        QCOMPARE(changed.size(), 1);
        // The signal names the first and the last changed row; both must be the edited one, so its
        // neighbours are not drawn again.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), probe().rowOf(edited));
        QCOMPARE(changed.first().at(1).toModelIndex().row(), probe().rowOf(edited));
        // The sum is 0 only if the queue was neither rebuilt nor had the row taken out and put in
        // again.
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        QCOMPARE(keys(), all);
        QCOMPARE(shown(u"incident:1"_s).value(0), u"Structure Fire"_s);
        QCOMPARE(shown(u"incident:"_s + QString::number(last)).value(0), u"Structure Fire"_s);
    }

    void reorderedQueueReadsInItsNewOrder_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("short queue, two incidents swap places") << 100 << false;
        QTest::newRow("short queue turned around") << 100 << true;
        QTest::newRow("long queue, two incidents swap places") << 1500 << false;
        QTest::newRow("long queue turned around") << 1500 << true;
    }
    // A reload that brings the same incidents in another order, one of them edited, shows them
    // in that order, each card with its own text.
    void reorderedQueueReadsInItsNewOrder()
    {
        QFETCH(int, last);
        QFETCH(bool, reversed);
        const json queue = incidentQueue(1, last);
        serve(queue);
        open();
        QTRY_COMPARE(keys(), queueKeys(queue));

        json next = queue;
        json& list = next["incidents"];
        if (reversed) {
            std::reverse(list.begin(), list.end());
        } else {
            // Swaps the third incident with one near the end: in the short queue these are ids 3
            // and 91, at the places 2 and 90.
            std::swap(list[2], list[size_t(last) - 10]);
        }
        // Edited by its place after the reordering, so it is id 4 in the swapped queue and id 97
        // in the short one turned around.
        list[3]["type"] = "Brush Fire";
        serve(next);
        awaitTask(page->load(true));
        QTRY_COMPARE(keys(), queueKeys(next));
        // Looks at the top, at both swapped places and at the edited one, where a text left behind
        // by the old order would show.
        for (const size_t at : {size_t(0), size_t(2), size_t(3), size_t(last) - 10}) {
            const QString key = u"incident:"_s + QString::number(list[at]["id"].get<int>());
            QCOMPARE(shown(key).value(0), QString::fromStdString(list[at]["type"]));
            // The second text differs for each incident, while the first is the same for nearly
            // all; it is this one that shows the card to be the right one.
            QCOMPARE(shown(key).value(1), QString::fromStdString(list[at]["nic"]));
        }
    }

    void refreshHoldsOneCopyOfEachRecord_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("changed");
        QTest::newRow("short queue, the same reply") << 100 << 2 << 0 << 0;
        QTest::newRow("short queue, one incident edited") << 100 << 2 << 0 << 50;
        QTest::newRow("long queue, the same reply") << 1500 << 2 << 0 << 0;
        QTest::newRow("long queue, one incident edited") << 1500 << 2 << 0 << 750;
        QTest::newRow("long queue, a new incident above the others") << 1500 << 1 << 0 << 0;
        // Id 3 is near the top, so nearly all of the following records change their place while
        // their texts stay the same.
        QTest::newRow("long queue, an incident decided elsewhere") << 1500 << 2 << 3 << 0;
    }
    // A reload keeps the records it reads again unchanged instead of a second copy of each:
    // their texts are the ones held before. Each reload of a full queue would otherwise leave
    // one more copy of it behind for as long as the records lived.
    void refreshHoldsOneCopyOfEachRecord()
    {
        QFETCH(int, last);
        QFETCH(int, first);
        QFETCH(int, skip);
        QFETCH(int, changed);
        serve(incidentQueue(2, last));
        open();
        QTRY_COMPARE(keys(), queueKeys(incidentQueue(2, last)));
        // This copy shares its texts with the page's records and keeps them alive, so an equal
        // address later means the same text and not freed memory used again.
        const QList<PendingApprovalIncident> before = page->incidents();

        const json next = incidentQueue(first, last, skip, changed);
        serve(next);
        awaitTask(page->load(true));
        QTRY_COMPARE(keys(), queueKeys(next));
        // Found by id, because places shift when an incident comes or goes.
        QHash<qint64, PendingApprovalIncident> after;
        for (const PendingApprovalIncident& incident : page->incidents()) {
            after.insert(incident.id, incident);
        }
        QCOMPARE(after.size(), qsizetype(next["incidents"].size()));
        for (const PendingApprovalIncident& was : before) {
            if (was.id == skip) {
                QVERIFY(!after.contains(was.id));
                continue;
            }
            const PendingApprovalIncident now = after.value(was.id);
            if (was.id == changed) {
                QCOMPARE(now.type, u"Brush Fire"_s);
                // The edited record was read anew: its "nic" has the same words as before but lies
                // at another address.
                QVERIFY(now.nic.constData() != was.nic.constData());
            } else {
                QCOMPARE(now, was);
                // The addresses are compared and not just the words: equal words in two places
                // would be the second copy this test is about.
                QCOMPARE(now.nic.constData(), was.nic.constData());
                QCOMPARE(now.approvalReasonMessages.constData(),
                         was.approvalReasonMessages.constData());
            }
        }
        // Waits for the card as well, since the records of a long queue are there before its rows
        // are.
        if (changed) {
            QTRY_COMPARE(shown(u"incident:"_s + QString::number(changed)).value(0),
                         u"Brush Fire"_s);
        }
    }

    void refreshEndsOnceTheRecordsItReplacedAreFreed_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("changed");
        QTest::newRow("short queue, one incident edited") << 100 << 0 << 50;
        QTest::newRow("long queue, one incident edited") << 1500 << 0 << 750;
        QTest::newRow("long queue, an incident decided elsewhere") << 1500 << 3 << 0;
    }
    // Once a refresh's rows are built, the records they replaced are gone, not still being freed
    // beside the new ones, however long freeing them takes: the text of the record that changed
    // or left is then held by the test's own copy alone.
    void refreshEndsOnceTheRecordsItReplacedAreFreed()
    {
        QFETCH(int, last);
        QFETCH(int, skip);
        QFETCH(int, changed);
        serve(incidentQueue(2, last));
        open();
        QTRY_COMPARE(keys(), queueKeys(incidentQueue(2, last)));
        // The page has finished with its first queue, so no thread of that build still holds a
        // record when the counting begins.
        QTRY_VERIFY(!page->isBuilding());
        QString replaced;
        for (const PendingApprovalIncident& incident : page->incidents()) {
            if (incident.id == skip || incident.id == changed) {
                // Shares the text with the page's record and does not copy its characters.
                replaced = incident.nic;
            }
        }
        QVERIFY(!replaced.isEmpty());
        // Not detached means that someone besides this variable holds the text, which is the page.
        // The check at the end has meaning only if this is true at the start.
        QVERIFY(!replaced.isDetached());

        // What is let go of from now on waits behind this until the gate opens.
        ReleaseGate gate;
        const json next = incidentQueue(2, last, skip, changed);
        serve(next);
        awaitTask(page->load(true));
        // When no incident was edited this is "incident:0", which no row has; the condition below
        // does not ask for its text then.
        const QString edited = u"incident:"_s + QString::number(changed);
        QTRY_VERIFY(keys() == queueKeys(next) &&
                    (!changed || shown(edited).value(0) == u"Brush Fire"_s));
        // The new rows are shown while the gate is still closed. At this point the page has to say
        // it is building, or the old text must already be free.
        QVERIFY2(page->isBuilding() || replaced.isDetached(),
                 "the queue read as built while the records it replaced were still held");
        gate.open();
        QTRY_VERIFY(!page->isBuilding());
        // The variable is now the text's last holder, so the page and its threads have let go of
        // the old record.
        QVERIFY(replaced.isDetached());
    }

    void decidedRowLeavesUntilAReloadBringsItBack_data()
    {
        QTest::addColumn<int>("last");
        QTest::newRow("a short queue, its rows made at once") << 100;
        QTest::newRow("a long queue, its rows made on a pooled thread") << 1500;
    }
    // A decided incident leaves the queue at once, the others staying in their order; the next
    // reload shows the queue as the server has it: the incident again while the server still
    // lists it, then gone once it does not.
    void decidedRowLeavesUntilAReloadBringsItBack()
    {
        // The incident in the middle is the one decided: id 50 in the short queue and id 750 in
        // the long one.
        QFETCH(int, last);
        const json queue = incidentQueue(1, last);
        serve(queue);
        w->signInAs(4, 0); // no partner-page dialog
        open();
        QTRY_COMPARE(keys(), queueKeys(queue));
        // The cards' heights are measured over the first idle turns; the click waits for them,
        // or it may land where a neighbour's button has moved to.
        QTRY_VERIFY(!page->isBuilding());

        const QString decided = u"incident:"_s + QString::number(last / 2);
        // With id 0 this click sends the approval at once.
        cardButton(decided, u"Approve"_s).click();
        // The page's message reads above the cards.
        QTRY_COMPARE(keys(),
                     QStringList{u"message"_s} + queueKeys(incidentQueue(1, last, last / 2)));
        // Put together from the id; for the short queue it reads
        // {"incident_id":50,"action":"approve"}.
        QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                 QByteArray(R"({"incident_id":)" + QByteArray::number(last / 2) +
                            R"(,"action":"approve"})"));
        QVERIFY(pageShows(u"Incident approved."_s));

        awaitTask(page->load(true));
        // The server still lists the incident, so it returns to its old place. The message stays
        // above the cards through the reload.
        QTRY_COMPARE(keys(), QStringList{u"message"_s} + queueKeys(queue));
        QCOMPARE(shown(decided).value(0), u"Structure Fire"_s);
        // The returned card must not be left busy or disabled from the decision that was made on
        // it.
        QVERIFY(cardButton(decided, u"Approve"_s).isEnabled());

        serve(incidentQueue(1, last, last / 2));
        awaitTask(page->load(true));
        // Gone because the server no longer lists it, where before it was gone because of the
        // decision.
        QTRY_COMPARE(keys(),
                     QStringList{u"message"_s} + queueKeys(incidentQueue(1, last, last / 2)));
    }

    // The keyboard reaches every button a card has, in the order they are drawn, and names
    // each by its label and what it acts on; a disabled one is passed over.
    void keyboardReachesEveryAction_data()
    {
        QTest::addColumn<QString>("row");
        // The first list holds what is read out, disabled buttons included; the second holds those
        // the Tab key stops at.
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QStringList>("reached");
        QTest::newRow("incident") << u"incident:11"_s << QStringList{u"Approve"_s, u"Reject"_s}
                                  << QStringList{u"Approve"_s, u"Reject"_s};
        // Both buttons are drawn and read out, but neither can be reached.
        QTest::newRow("incident locked by someone else")
            << u"incident:12"_s << QStringList{u"Approve"_s, u"Reject"_s} << QStringList{};
        QTest::newRow("photo") << u"photo:21"_s
                               << QStringList{u"Preview Photo"_s, u"Approve"_s, u"Approve + FB"_s,
                                              u"Reject"_s}
                               << QStringList{u"Preview Photo"_s, u"Approve"_s, u"Approve + FB"_s,
                                              u"Reject"_s};
        // "Approve + FB" is disabled for a photo without an incident, so Tab goes from "Attach +
        // Approve" straight to "Reject".
        QTest::newRow("unassigned photo")
            << u"photo:22"_s
            << QStringList{u"Preview Photo"_s, u"Attach + Approve"_s, u"Approve + FB"_s,
                           u"Reject"_s}
            << QStringList{u"Preview Photo"_s, u"Attach + Approve"_s, u"Reject"_s};
        // One pair for each candidate after the first; with the first pair and the rejection this
        // makes nine buttons on the card.
        const QStringList clip{u"Listen"_s, u"Approve Clip"_s};
        QTest::newRow("dispatch audio") << u"audio:31"_s
                                        << (QStringList{u"Listen"_s, u"Approve Best"_s} + clip +
                                            clip + clip + QStringList{u"Reject Candidates"_s})
                                        << (QStringList{u"Listen"_s, u"Approve Best"_s} + clip +
                                            clip + clip + QStringList{u"Reject Candidates"_s});
    }
    void keyboardReachesEveryAction()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, named);
        QFETCH(QStringList, reached);
        openLoaded();
        const PaintedListProbe list = probe();
        const int at = list.rowOf(row);
        // Read out, each button is its label and what it acts on; no two of a card read alike.
        const QStringList spoken = list.accessibleActions(at);
        QCOMPARE(spoken.size(), named.size());
        for (int i = 0; i < named.size(); ++i) {
            // The spoken name begins with the label and goes on by at least two characters, which
            // leaves room for a space and the thing acted on.
            QVERIFY2(spoken[i].startsWith(named[i], Qt::CaseInsensitive) &&
                         spoken[i].size() > named[i].size() + 1,
                     qPrintable(spoken[i]));
            QCOMPARE(spoken.count(spoken[i]), 1);
        }
        // Down from the top to the card, then Tab through its buttons.
        list.key(Qt::Key_Home);
        while (list.list()->currentRow() < at) {
            const int before = list.list()->currentRow();
            QTest::keyClick(list.list(), Qt::Key_Down);
            // Stops the test when a key press does not move on; the loop would otherwise run for
            // ever.
            QVERIFY(list.list()->currentRow() > before);
        }
        QCOMPARE(list.list()->currentRow(), at);
        QStringList walked;
        // One Tab more than there are buttons, so that leaving the card after the last one is part
        // of the walk.
        for (int i = 0; i <= named.size(); ++i) {
            QTest::keyClick(list.list(), Qt::Key_Tab);
            // The walk ends when the focus leaves the list, moves to another card, or rests on a
            // card and not on one of its buttons.
            if (!list.list()->hasFocus() || list.list()->currentRow() != at ||
                list.list()->currentAction() < 0) {
                break;
            }
            walked << list.buttons(at).value(list.list()->currentAction());
        }
        // Compares the order too, which has to be the order in which the buttons are drawn.
        QCOMPARE(walked, reached);
    }

    // From the keyboard alone: Enter on an incident card opens its review; Space on a focused
    // button decides as a click does.
    void keyboardOpensAndDecides()
    {
        w->signInAs(4, 0); // no partner-page dialog
        openLoaded();
        const PaintedListProbe list = probe();
        list.key(Qt::Key_Home);
        // Header rows may take the focus on the way, so the test goes on by row number and not by
        // a fixed count of key presses.
        while (list.list()->currentRow() < list.rowOf(u"incident:11"_s)) {
            QTest::keyClick(list.list(), Qt::Key_Down);
        }
        // The card itself has the focus and none of its buttons, so Enter opens the incident and
        // decides nothing.
        QTest::keyClick(list.list(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<ApprovalDetailPage*>(w->nav->top()));
        w->nav->pop();
        QTRY_COMPARE(w->nav->top(), page.data());

        // The card is still the current row after the return from the review, so one Tab reaches
        // its first button.
        list.key(Qt::Key_Tab);
        QCOMPARE(list.buttons(list.list()->currentRow()).value(list.list()->currentAction()),
                 u"Approve"_s);
        QTest::keyClick(list.list(), Qt::Key_Space);
        QTRY_VERIFY(!card(u"incident:11"_s));
        QCOMPARE(j(lastBody(AdminWorld::actionPath)),
                 QByteArray(R"({"incident_id":11,"action":"approve"})"));
        QVERIFY(pageShows(u"Incident approved."_s));
    }

    // Decided from the keyboard against a slow server, the pressed button keeps the keyboard and
    // reads busy until the answer: the next Space sends nothing and lands nowhere else.
    void keyboardDecisionKeepsTheFocusOnItsButton()
    {
        ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
        // The reply is held until the test lets it go, so the checks in between do not depend on a
        // delay.
        slow.heldBy = w->backend.heldReplies();
        w->backend.on("POST", AdminWorld::actionPath, slow);
        w->signInAs(4, 0); // no partner-page dialog
        openLoaded();
        const PaintedListProbe list = probe();
        list.key(Qt::Key_Home);
        while (list.list()->currentRow() < list.rowOf(u"incident:11"_s)) {
            QTest::keyClick(list.list(), Qt::Key_Down);
        }
        list.key(Qt::Key_Tab);
        const int row = list.list()->currentRow();
        QCOMPARE(list.buttons(row).value(list.list()->currentAction()), u"Approve"_s);
        // Kept as a number to show that the focus stays on the very same button once it is busy.
        const int approve = list.list()->currentAction();
        QTest::keyClick(list.list(), Qt::Key_Space);
        QTRY_COMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 1);
        QCOMPARE(list.list()->currentRow(), row);
        QCOMPARE(list.list()->currentAction(), approve);
        QVERIFY(cardButton(u"incident:11"_s, u"Approve"_s).isBusy());
        QAccessibleInterface* read = nullptr;
        QAccessibleInterface* cardRead = list.cardInterface(row);
        // The card's buttons are the children of its accessible object; the loop does not run if
        // the card has none.
        for (int i = 0; cardRead && i < cardRead->childCount(); ++i) {
            if (cardRead->child(i)->text(QAccessible::Name).startsWith(u"Approve"_s)) {
                read = cardRead->child(i);
            }
        }
        QVERIFY(read);
        QVERIFY(read->state().busy);
        // Busy and focused together: a screen reader can tell the user that the pressed button is
        // still working.
        QVERIFY(read->state().focused);
        QTest::keyClick(list.list(), Qt::Key_Space);
        // Enter is tried as well as Space, as both can press a button or open the card.
        QTest::keyClick(list.list(), Qt::Key_Return);
        QCOMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 1);
        // One held reply is let go, which also shows that one decision was waiting.
        QCOMPARE(w->backend.answerHeld(), 1);
        QTRY_VERIFY(!card(u"incident:11"_s));
        QCOMPARE(w->backend.requestsTo(AdminWorld::actionPath).size(), 1);
    }

private:
    // Stands under plain private and not among the slots, since QTest would take a void method
    // without arguments there for a test.
    void awaitLoad()
    {
        awaitTask(page->load());
        QVERIFY(!page->isLoading());
    }
};

// The class with its Q_OBJECT is defined in this .cpp file, so the .moc made from it has to be
// included below.
QTEST_MAIN(TestApprovals)
#include "test_approvals.moc"
