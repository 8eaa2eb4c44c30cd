// The incident detail page: what each viewer level sees, the loaded sections, the update post,
// the error flag, deletion and the page's audio player.
#include "backend/api.h"
#include "incident_samples.h"
#include "incident_world.h"
#include "incidents/edit_incident.h"
#include "incidents/feed_actions.h"
#include "incidents/incident_detail.h"
#include "incidents/incident_detail_audio.h"
#include "incidents/incident_detail_photos.h"
#include "incidents/incident_widgets.h"
#include "incidents/recent.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "ui/card_list.h"
#include "ui/form_field.h"
#include "ui/network_image.h"
#include "ui/painted_list.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace IncidentTest;
using namespace IncidentSamples;
using WidgetHelpers::button;

// Drives RecentIncidentDetailPage against a scripted backend, along with the edit screen and the
// feed where they meet it, and reads the outcome from visible labels, buttons and cards and from
// the recorded requests. init makes a new IncidentWorld for every row; a test then signs in,
// scripts the replies and usually calls open, which pushes the page and waits for its load to end.
// Replies have to be scripted before the push, because the load follows from it. Waiting runs the
// event loop, in which widgets can be remade or deleted, so pointers kept across a wait are mostly
// QPointer.
class TestIncidentDetail : public QObject {
    Q_OBJECT

    std::unique_ptr<IncidentWorld> w;
    // Popping the page destroys it, and the QPointer then reads null where a plain pointer would
    // dangle.
    QPointer<RecentIncidentDetailPage> page;
    // What the delete callback made in options answers. True lets the page close, false leaves it
    // open.
    bool deleteAnswer = false;
    int deleteCalls = 0;

    // Returns once the first load is over, whether it succeeded or failed. A timeout in here marks
    // the test as failed but returns from this helper only, so the calling test still runs on.
    void open(RecentIncidentDetailPage::Options options)
    {
        // The feed below it, so that the page can close.
        w->nav->push(new Screen);
        page = new RecentIncidentDetailPage(w->services(), std::move(options));
        w->nav->push(page);
        QTRY_VERIFY(page && !page->isLoadingDetail());
    }
    // Gives the page a feed record and the right to delete, with editing as the caller asks. Tests
    // change single options on the returned value before they hand it to open.
    RecentIncidentDetailPage::Options options(bool canEdit = true)
    {
        RecentIncidentDetailPage::Options o;
        o.incident = feedRecord();
        o.canEdit = canEdit;
        o.canDelete = true;
        o.onDelete = [this]() -> QCoro::Task<bool> {
            // Counted before the answer is given, so a refused deletion still shows that the click
            // reached the callback.
            ++deleteCalls;
            co_return deleteAnswer;
        };
        return o;
    }

private Q_SLOTS:
    // QtTest runs init and cleanup around every data row, so no row sees the requests, scripts or
    // counts of the one before.
    void init()
    {
        w = std::make_unique<IncidentWorld>();
        deleteAnswer = false;
        deleteCalls = 0;
    }
    void cleanup()
    {
        // Clears the test's own pointer only; this line deletes nothing.
        page = nullptr;
        w.reset();
    }

    void headerPerLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("dispatcher");
        QTest::addColumn<bool>("approver");
        QTest::addColumn<bool>("badges");
        // Three steps are pinned by the rows: without a level there is no approver line, level 2
        // has it, and from level 3 on the dispatcher's real name and the badges come in.
        QTest::newRow("nobody") << 0 << u"Dispatcher: jdoe"_s << false << false;
        QTest::newRow("level 2") << 2 << u"Dispatcher: jdoe"_s << true << false;
        QTest::newRow("level 3") << 3 << u"Dispatcher: Jane Doe (jdoe)"_s << true << true;
        QTest::newRow("level 5") << 5 << u"Dispatcher: Jane Doe (jdoe)"_s << true << true;
    }
    void headerPerLevel()
    {
        QFETCH(int, level);
        QFETCH(QString, dispatcher);
        QFETCH(bool, approver);
        QFETCH(bool, badges);
        IncidentWorld::signIn(level);
        // The detail load fails on purpose, so what the header shows can only come from the feed
        // record in the options.
        w->backend.on("GET", u"/v2/incident.php"_s, ScriptedReply::json(json::object(), 500));
        w->backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s, json::array());
        open(options());
        QVERIFY(card(page, u"Structure Fire  \u2022  NIC N-9"_s));
        QVERIFY(hasLabel(page, dispatcher));
        QCOMPARE(hasLabel(page, u"Approved By: Sam (L5)"_s), approver);
        // Expected false at every level, 5 included: no label reads ADMIN or has it as a part of
        // its text.
        QCOMPARE(hasLabel(page, u"ADMIN"_s) || !labelsContaining(page, u"ADMIN"_s).isEmpty(),
                 false);
        // Badges are pills: read what they show through their text.
        QStringList pills;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            // The class is matched by name at run time and its text read as a property, so the
            // test needs no declaration of it. Hidden pills do not count.
            if (child->inherits("Pill") && child->isVisibleTo(page->window())) {
                pills << child->property("text").toString();
            }
        }
        // Only the presence of badges is compared here, not their number or wording.
        QCOMPARE(!pills.isEmpty(), badges);
        // A failed load shows no error text and no section.
        QVERIFY(!card(page, u"Details"_s));
        QVERIFY(labelsContaining(page, u"HTTP"_s).isEmpty());
    }

    // Every department the record holds is listed, also one that no summary line covers.
    void responderLines_data() { addResponderRows(); }
    void responderLines()
    {
        QFETCH(QByteArray, departments);
        QFETCH(QStringList, lines);
        IncidentWorld::signIn(2);
        // With the detail load failing, the lines are made from the feed record alone.
        w->backend.on("GET", u"/v2/incident.php"_s, ScriptedReply::json(json::object(), 500));
        // The row supplies only the departments; id and type are added to make it a record, and
        // the type gives the title by which the card is found below.
        json record = json::parse(departments.toStdString());
        record["id"] = 501;
        record["type"] = "Structure Fire";
        auto o = options();
        o.incident = RecentIncident::fromJson(record);
        open(o);
        Panel* header = card(page, u"Structure Fire"_s);
        QVERIFY(header);
        // The whole list is compared, so a missing line, an extra one or a changed order fails.
        QCOMPARE(responderLinesIn(WidgetHelpers::labelTexts(header)), lines);
    }

    void optionalButtons()
    {
        // A level 4 user is signed in while the options are switched off, which shows that these
        // buttons follow the options given to the page and not the level alone.
        IncidentWorld::signIn(4);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        auto o = options(false);
        o.canNav = false;
        o.isAdmin = false;
        o.canUseChat = false;
        o.canDelete = false;
        open(o);
        QVERIFY(!button(page, u"NAV"_s));
        QVERIFY(!button(page, u"SUBMIT TO ONDREL"_s));
        QVERIFY(!button(page, u"Open Chat"_s));
        QVERIFY(!button(page, u"Delete"_s));
        QVERIFY(!card(page, u"Update Incident"_s));
        QVERIFY(button(page, u"Have photos to share?"_s));
    }

    // The cards without a title, the chat card and the one shown while the details load, start
    // with their content: no empty title row above it.
    void untitledCardsStartWithTheirContent_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("content");
        QTest::newRow("chat") << false << u"Open Chat"_s;
        QTest::newRow("loading") << true << u"Loading incident updates\u2026"_s;
    }
    void untitledCardsStartWithTheirContent()
    {
        QFETCH(bool, loading);
        QFETCH(QString, content);
        IncidentWorld::signIn(2);
        ScriptedReply hanging;
        // A reply that never comes keeps the page in its loading state for the whole test.
        hanging.hang = true;
        if (loading) {
            w->backend.on("GET", u"/v2/incident.php"_s, hanging);
        } else {
            w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        }
        auto o = options();
        o.canUseChat = true;
        // The page is pushed by hand because open waits for the load to end, which never happens
        // in the loading row.
        w->nav->push(new Screen);
        page = new RecentIncidentDetailPage(w->services(), std::move(o));
        w->nav->push(page);
        QTRY_COMPARE(page->isLoadingDetail(), loading);
        // The content is a button in one row and a label in the other, so a button is looked for
        // first and the labels after it.
        QPointer<QWidget> shown = button(page, content);
        if (!shown) {
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (label->text() == content && label->isVisibleTo(page)) {
                    shown = label;
                }
            }
        }
        QVERIFY(shown);
        QPointer<Panel> panel = nullptr;
        // Climbs from the content to the nearest Panel above it, which is the card whose spacing
        // is measured.
        for (QWidget* up = shown; up && !panel; up = up->parentWidget()) {
            panel = qobject_cast<Panel*>(up);
        }
        QVERIFY(panel);
        // The card may not be laid out yet, and its height means nothing until it exceeds that of
        // its content. The wait runs events, so both pointers are checked again after it.
        QTRY_VERIFY(panel->height() > shown->height());
        QVERIFY(panel);
        QVERIFY(shown);
        // An empty title row would add space above the content only. With content 36 high at 12 in
        // a card of 60, there are 12 above and 60 - 48 = 12 below, which passes; a title row of 20
        // would make it 32 above against 12.
        const int above = shown->mapTo(panel, QPoint(0, 0)).y();
        const int below = panel->height() - (above + shown->height());
        QVERIFY2(above <= below, qPrintable(u"%1 above, %2 below"_s.arg(above).arg(below)));
    }

    void loadedSections()
    {
        IncidentWorld::signIn(3);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        open(options());
        // The raw query is compared whole, so an extra parameter or another order fails as well.
        QCOMPARE(w->backend.requestsTo(u"/v2/incident.php"_s).first().rawQuery,
                 QByteArray("id=501&token=tok-SECRET-77"));
        QVERIFY(hasLabel(card(page, u"Details"_s), u"Second alarm requested"_s));
        QVERIFY(hasLabel(card(page, u"Updates"_s), u"[14:02] Units on scene"_s));
        // The photos' rows are made where they are in view: scrolled to, as a reader scrolls.
        for (auto* pane : page->findChildren<QScrollArea*>()) {
            // A page can have more than one scroll area; only the one that holds the photo card is
            // scrolled.
            if (pane->widget() && pane->widget()->isAncestorOf(card(page, u"Attached Photos"_s))) {
                pane->ensureWidgetVisible(card(page, u"Attached Photos"_s));
            }
        }
        // Waited for, because the photo rows appear only after the scrolling has been handled,
        // unlike the cards checked above.
        QTRY_VERIFY(page && hasLabel(card(page, u"Attached Photos"_s), u"Incident Photo"_s));
        QVERIFY(hasLabel(card(page, u"Attached Photos"_s), u"pending \u2022 14:10"_s));
        QVERIFY(hasLabel(card(page, u"Level 6 - Error Tracking"_s), u"Dispatcher errors: 2"_s));
        QVERIFY(button(page, u"Flag for Error"_s));
        QVERIFY(card(page, u"Attached Dispatch Audio"_s));
        QVERIFY(hasLabel(card(page, u"Recommended Dispatch Audio"_s), u"tones"_s));
        // Reasons are only for administrators of a pending incident.
        QVERIFY(!card(page, u"Why Approval Is Required"_s));
    }

    void updatePost()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        // The reply says two things at once, that the update was saved and that the Facebook
        // comment was not. The message has to carry both, and the update still counts as saved.
        w->backend.onJson("POST", u"/v2/incident_update.php"_s,
                          json{{"success", true}, {"social", {{"error", "token expired"}}}});
        open(options());
        QAbstractButton* post = button(page, u"Post Update"_s);
        const QPointer field = page->findChild<QPlainTextEdit*>();
        // Blanks alone are no update, so the button stays disabled until the field holds a real
        // word.
        field->setPlainText(u"   "_s);
        QVERIFY(!post->isEnabled());
        field->setPlainText(u"Command established"_s);
        QVERIFY(post->isEnabled());
        post->click();
        QTRY_VERIFY(
            hasLabel(page, u"Update saved. Facebook comment did not post: token expired"_s));
        const json body = w->backend.requestsTo(u"/v2/incident_update.php"_s).first().json();
        // Compared as text, so the order of the keys counts too. The same words go out under two
        // keys, new_update and update_text.
        QCOMPARE(
            QString::fromStdString(body.dump()),
            QString::fromUtf8(
                R"({"id":501,"new_update":"Command established","update_text":"Command established","post_to_facebook":true})"));
        QVERIFY(field);
        // The field is emptied only by a successful post; the failure tests below expect the words
        // to stay.
        QCOMPARE(field->toPlainText(), QString());
        // The detail is loaded again after the post.
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident.php"_s).size(), 2);
    }

    // Asked for 501, the server answers with 502's record (a cache that ignores the query):
    // the page says so and shows nothing of 502; an update goes to 501 only, and an update or
    // edit answered with 502 is refused too.
    void anotherIncidentsRecordIsRefused()
    {
        IncidentWorld::signIn(3);
        json other = fullRecord();
        // Each text changed here contains the word Wrong, so one search over the labels finds
        // anything of 502 that reaches the screen.
        other["incident"]["id"] = 502;
        other["incident"]["text"] = "Wrong incident narrative";
        other["incident"]["notes"] = "[09:00] Wrong incident update";
        other["incident"]["street"] = "9 Wrong Rd";
        w->backend.onJson("GET", u"/v2/incident.php"_s, other);
        w->backend.onJson("POST", u"/v2/incident_update.php"_s,
                          json{{"success", true}, {"incident", other["incident"]}});
        open(options());
        const QString refused =
            u"The server sent another incident instead of incident #501; it is not shown."_s;
        QTRY_VERIFY(hasLabel(page, refused));
        QVERIFY(labelsContaining(page, u"Wrong"_s).isEmpty());
        QVERIFY(!card(page, u"Details"_s));
        QVERIFY(!card(page, u"Attached Dispatch Audio"_s));
        // The header goes on showing the feed's own record, which is still about 501.
        QVERIFY(card(page, u"Structure Fire  \u2022  NIC N-9"_s));

        const QPointer field = page->findChild<QPlainTextEdit*>();
        field->setPlainText(u"Command established"_s);
        button(page, u"Post Update"_s)->click();
        QTRY_VERIFY(hasLabel(page, u"The server answered the update of incident #501 with "
                                   u"another incident; open the incident again to see whether it "
                                   u"was saved."_s));
        QVERIFY(field);
        // Whether the update was saved is not known here, so the words stay in the field.
        QCOMPARE(field->toPlainText(), u"Command established"_s);
        // The id sent must be the one the page was opened for, not the one in the record it
        // received.
        for (const RecordedRequest& sent : w->backend.requestsTo(u"/v2/incident_update.php"_s)) {
            QCOMPARE(sent.json().value("id", 0), 501);
        }

        // The edit screen loads the same record by itself, so it has to refuse it separately and
        // with the same words.
        const QPointer edit = new EditIncidentPage(w->services(), 501);
        w->nav->push(edit);
        QTRY_VERIFY(!edit->isLoading());
        QVERIFY(edit);
        QVERIFY(hasLabel(edit, refused));
        QVERIFY(labelsContaining(edit, u"Wrong"_s).isEmpty());
        // Labels do not cover what an input holds, so the text fields are searched as well.
        for (QPlainTextEdit* text : edit->findChildren<QPlainTextEdit*>()) {
            QVERIFY(!text->toPlainText().contains(u"Wrong"_s));
        }
        // The button may be missing or disabled, and both are accepted. If it can be pressed,
        // pressing it must send nothing: the count below stays at 1, the post made from the detail
        // page.
        if (QAbstractButton* save = button(edit, u"Save Changes"_s); save && save->isEnabled()) {
            save->click();
        }
        WidgetHelpers::settle();
        QCOMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
    }

    // The server gave the card's number to another record: the header is that record's alone,
    // no line of it the card's (its NIC, its dispatcher, its approver, its badges).
    void anotherRecordUnderTheNumberHeadsThePage_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("dispatcher");
        QTest::newRow("level 2") << 2 << u"Dispatcher: disp2"_s;
        QTest::newRow("level 3") << 3 << u"Dispatcher: Dana Park (disp2)"_s;
    }
    void anotherRecordUnderTheNumberHeadsThePage()
    {
        QFETCH(int, level);
        QFETCH(QString, dispatcher);
        IncidentWorld::signIn(level);
        // Type, NIC, place, narrative, dispatcher and agency differ from the feed's card, and no
        // approver is named, so a line left over from the card can be told from the record's own.
        const json record{{"id", 501},
                          {"nic", "261217-129"},
                          {"type", "Carbon Monoxide Alarm"},
                          {"street", "950 Lake Ave"},
                          {"city", "Avon"},
                          {"text", "Detector sounding, no symptoms"},
                          {"dispatcher", "disp2"},
                          {"dispatcher_realname", "Dana Park"},
                          {"dispatcher_level", 3},
                          {"approval_status", "pending"},
                          {"responding_agency", "Avon Fire"}};
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"incident", record}});
        open(options());
        QTRY_VERIFY(page && hasLabel(page, u"Incident #501 on the server no longer reads as the "
                                           u"list showed it: its type or place changed, or the "
                                           u"server gave its number to another incident. Shown "
                                           u"here as the server holds it now."_s));
        QPointer<Panel> header = card(page, u"Carbon Monoxide Alarm  \u2022  NIC 261217-129"_s);
        // The labels of the whole page are printed on failure, which shows what title the card had
        // instead.
        QVERIFY2(header, qPrintable(WidgetHelpers::labelTexts(page).join(u" | "_s)));
        QVERIFY(!labelsContaining(header, u"950 Lake Ave"_s).isEmpty());
        QVERIFY(hasLabel(header, u"Detector sounding, no symptoms"_s));
        QVERIFY(hasLabel(header, u"Responding Departments: Avon Fire"_s));
        QVERIFY(hasLabel(header, dispatcher));
        // Nothing of the card is left anywhere in the header.
        for (const QString& cards : {u"N-9"_s, u"Structure Fire"_s, u"1 Main St"_s, u"jdoe"_s,
                                     u"Jane Doe"_s, u"Approved By"_s, u"Sam"_s, u"Smoke"_s}) {
            QVERIFY2(labelsContaining(header, cards).isEmpty(), qPrintable(cards));
        }
        QStringList pills;
        for (QWidget* child : header->findChildren<QWidget*>()) {
            if (child->inherits("Pill") && child->isVisibleTo(page->window())) {
                pills << child->property("text").toString();
            }
        }
        // Empty at level 3 too, where headerPerLevel expects badges for the feed's record: this
        // record gives no reason for one.
        QCOMPARE(pills, QStringList());
    }

    void updateFailureHidesToken()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        // The error text quotes a request address with the token in it. The page has to show the
        // message and leave the token out.
        w->backend.onJson("POST", u"/v2/incident_update.php"_s,
                          json{{"error", "Denied for /v2/incident_update.php?token=tok-SECRET-77"}},
                          403);
        open(options());
        const QPointer field = page->findChild<QPlainTextEdit*>();
        field->setPlainText(u"Note"_s);
        button(page, u"Post Update"_s)->click();
        QTRY_VERIFY(!labelsContaining(page, u"Denied for"_s).isEmpty());
        const QString shown = labelsContaining(page, u"Denied for"_s).first();
        QVERIFY2(!shown.contains(IncidentWorld::token), qPrintable(shown));
        // The prefix belongs to the error's inner form and must not reach the reader.
        QVERIFY(!shown.startsWith(u"Exception: "_s));
        QVERIFY(field);
        // After a refusal the words stay and the button is enabled again, so the same update can
        // be sent once more without typing.
        QCOMPARE(field->toPlainText(), u"Note"_s);
        QVERIFY(button(page, u"Post Update"_s)->isEnabled());
    }

    // An update posted from the keyboard, its answer held so that it is surely out: the focus
    // stays on Post Update while it runs. Saved, the field it empties has the focus, so the next
    // words typed land there; refused, Post Update keeps it with the words, and Tab and Shift+Tab
    // go on from it.
    void anUpdatePostedByKeysLeavesTheFocusWhereTheNextKeysGo_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("saved") << 200;
        QTest::newRow("refused") << 503;
    }
    void anUpdatePostedByKeysLeavesTheFocusWhereTheNextKeysGo()
    {
        QFETCH(int, status);
        // Focus goes to widgets of an active window only; without this, focusWidget below could be
        // null.
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        ScriptedReply held = ScriptedReply::json(
            status == 200 ? json{{"success", true}} : json{{"error", "Database unavailable"}},
            status);
        held.heldBy = w->backend.heldReplies();
        w->backend.on("POST", u"/v2/incident_update.php"_s, held);
        open(options());
        const QPointer field = page->findChild<QPlainTextEdit*>();
        QPointer<QAbstractButton> post = button(page, u"Post Update"_s);
        QVERIFY(KeyHelpers::tabInto(field));
        QTest::keyClicks(field, u"Command established"_s);
        QVERIFY(KeyHelpers::tabInto(post));
        KeyHelpers::press(Qt::Key_Return);
        // Waits until the post has arrived at the backend, so the focus is checked while the
        // request is surely out.
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
        // Qt takes the focus from a widget that is disabled, so a button merely disabled during
        // the post would fail here.
        QCOMPARE(QApplication::focusWidget(), post.data());

        // A count other than 1 would mean that the post was not held or that it went out twice.
        QCOMPARE(w->backend.answerHeld(), 1);
        if (status == 200) {
            QTRY_VERIFY(hasLabel(page, u"Update saved."_s));
            QTRY_COMPARE(QApplication::focusWidget(), field);
            // Types into whatever has the focus and not into the field by name, so a focus in the
            // wrong place shows as missing words in the next line.
            QTest::keyClicks(QApplication::focusWidget(), u"Units clearing"_s);
            QCOMPARE(field->toPlainText(), u"Units clearing"_s);
            // The new words enable the button again, and that must not pull the focus away from
            // the field.
            QTRY_VERIFY(post->isEnabled());
            QCOMPARE(QApplication::focusWidget(), field);
            return;
        }
        QTRY_VERIFY(!labelsContaining(page, u"Database unavailable"_s).isEmpty());
        QCOMPARE(field->toPlainText(), u"Command established"_s);
        QTRY_VERIFY(post->isEnabled());
        QCOMPARE(QApplication::focusWidget(), post.data());
        KeyHelpers::press(Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(KeyHelpers::tabInto(post));
        KeyHelpers::press(Qt::Key_Tab);
        // Tab has to leave the button for some other widget; which one comes next is not pinned.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != post.data());
    }

    // A server restarting mid-reply closes the connection inside the reply's headers: the update
    // was posted once, and the page says its outcome is unknown instead of posting it again.
    void updateWhoseReplyBreaksOffIsPostedOnce_data()
    {
        QTest::addColumn<QByteArray>("raw");
        // The first row breaks off inside the status code. The second has a complete 200 whose
        // headers never end, so that 200 must not be taken for success.
        QTest::newRow("inside the status line") << QByteArray("HTTP/1.1 2");
        QTest::newRow("inside the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Ty");
    }
    void updateWhoseReplyBreaksOffIsPostedOnce()
    {
        QFETCH(QByteArray, raw);
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        ScriptedReply broken;
        // The bytes are given raw, since a reply built from a status and a body could not stop in
        // the middle.
        broken.raw = raw;
        w->backend.on("POST", u"/v2/incident_update.php"_s, broken);
        open(options());
        const QPointer field = page->findChild<QPlainTextEdit*>();
        field->setPlainText(u"Command established"_s);
        button(page, u"Post Update"_s)->click();
        QTRY_VERIFY(hasLabel(page, u"The server closed the connection before its reply was "
                                   u"complete."_s));
        // Exactly one: a repeat made by any layer below the page would show as 2 here, and the
        // server might then hold the update twice.
        QCOMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
        QVERIFY(field);
        QCOMPARE(field->toPlainText(), u"Command established"_s);
        QTRY_VERIFY(button(page, u"Post Update"_s)->isEnabled());
    }

    void errorFlag()
    {
        // Level 1 without the right to edit can still flag an incident.
        IncidentWorld::signIn(1);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        w->backend.onJson("POST", u"/v2/incident_error_flag.php"_s, json{{"success", true}});
        open(options(false));
        button(page, u"Flag for Error"_s)->click();
        // The click returns before the request is made, so its arrival is waited for before the
        // body is read.
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident_error_flag.php"_s).size(), 1);
        QCOMPARE(QString::fromStdString(
                     w->backend.requestsTo(u"/v2/incident_error_flag.php"_s).first().json().dump()),
                 QString::fromUtf8(R"({"incident_id":501,"flagged":true})"));
        QTRY_VERIFY(hasLabel(page, u"Incident flagged for error."_s));
    }

    void deleteResult()
    {
        IncidentWorld::signIn(4);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        open(options());
        button(page, u"Delete"_s)->click();
        QTRY_COMPARE(deleteCalls, 1);
        // The false answer leaves the page on top, over the blank screen that open pushed first,
        // hence a depth of 2.
        QCOMPARE(w->nav->top(), page);
        QCOMPARE(w->nav->depth(), 2);
        // The callback reads this field when it runs, so the same page gets the other answer on
        // the second click and closes.
        deleteAnswer = true;
        button(page, u"Delete"_s)->click();
        QTRY_COMPARE(w->nav->depth(), 1);
    }

    // Opened from the feed, edited and saved: back on the page, its header and details show
    // the incident as saved. Leaving the edit screen without a save loads nothing again.
    void savedEditIsShown_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("leftWhileSaving"); // the save ends after the edit screen is left
        QTest::newRow("saved") << true << false;
        QTest::newRow("saved after the edit screen was left") << true << true;
        QTest::newRow("left without saving") << false << false;
    }
    void savedEditIsShown()
    {
        QFETCH(bool, saved);
        QFETCH(bool, leftWhileSaving);
        IncidentWorld::signIn(2);
        const json before{
            {"id", 501},
            {"type", "Structure Fire"},
            {"street", "1 Main St"},
            {"city", "Avon"},
            {"state", "ZZ"},
            {"text", "Smoke showing"},
            {"dispatcher", "jdoe"},
            {"responding_agency", "Lebanon Fire"},
            {"responding_departments",
             json::array({{{"name", "Lebanon Fire"}, {"code", "LEB"}, {"role", "primary"}}})}};
        // Built as a copy, so the two differ only in the narrative and the departments, and the
        // unchanged lines can be checked after the reload.
        json after = before;
        after["text"] = "Fire knocked down";
        after["responding_agency"] = "Lebanon Fire, Mason Fire";
        after["responding_departments"].push_back(
            {{"name", "Mason Fire"}, {"code", "MAS"}, {"role", "mutual_aid"}});
        // The list goes on answering with the old record for the whole test, so the saved text
        // cannot come to the page from there.
        w->backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s, json::array({before}));
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, json::array());
        w->backend.onJson("GET", u"/v2/ad_banner.php"_s, json{{"ad", {{"enabled", false}}}});
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"incident", before}});
        w->backend.onJson("GET", u"/v2/incident_types.php"_s, json::array());
        w->backend.onJson("POST", u"/v2/incident_update.php"_s, json{{"success", true}});
        const QPointer feed = new RecentPage(w->world);
        w->nav->push(feed);
        QTRY_COMPARE(feed->list()->count(), 1);
        QVERIFY(feed);
        QCOMPARE(feed->list()->model()->keyAt(0), u"501"_s);
        // Opened through the feed's own actions, so the page's options come from the feed and not
        // from the helper above.
        feed->actions()->openDetail(RecentIncident::fromJson(before), false);
        QTRY_VERIFY(qobject_cast<RecentIncidentDetailPage*>(w->nav->top()));
        page = qobject_cast<RecentIncidentDetailPage*>(w->nav->top());
        QTRY_VERIFY(!page->isLoadingDetail());
        Panel* header = card(page, u"Structure Fire"_s);
        QVERIFY(header);
        QVERIFY(hasLabel(header, u"Smoke showing"_s));
        QVERIFY(hasLabel(header, u"Primary Department: Lebanon Fire"_s));

        button(page, u"Edit"_s)->click();
        QTRY_VERIFY(qobject_cast<EditIncidentPage*>(w->nav->top()));
        const QPointer edit = qobject_cast<EditIncidentPage*>(w->nav->top());
        QTRY_VERIFY(!edit->isLoading());
        // Switched only after the edit screen has loaded: the form starts from the old record, and
        // the detail page can get the new one only by loading again.
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"incident", after}});
        // The number of loads so far, by the detail page and the edit screen together, against
        // which a reload is recognised.
        const qsizetype loads = w->backend.requestsTo(u"/v2/incident.php"_s).size();
        if (saved) {
            for (FormField* field : edit->findChildren<FormField*>()) {
                // The field is found by its label, as the form has more than one; its input has to
                // be a plain text edit for the cast to give a widget.
                if (field->label() == u"Narrative"_s) {
                    qobject_cast<QPlainTextEdit*>(field->input())
                        ->setPlainText(u"Fire knocked down"_s);
                }
            }
            if (leftWhileSaving) {
                ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
                // The delay leaves time to close the edit screen while the save is still under
                // way. It replaces the instant reply scripted above.
                slow.delayMs = 300;
                w->backend.on("POST", u"/v2/incident_update.php"_s, slow);
            }
            button(edit, u"Save Changes"_s)->click();
            if (leftWhileSaving) {
                // maybePop is a coroutine. waitFor runs the event loop until it ends, and true
                // says that the screen was left.
                QVERIFY(QCoro::waitFor(w->nav->maybePop()));
            }
        } else {
            w->nav->pop();
        }
        QTRY_COMPARE(w->nav->top(), page);
        if (saved) {
            // The page is also not loading before the reload begins, so that check alone could
            // pass too early; the count must have risen as well.
            QTRY_VERIFY(!page->isLoadingDetail() &&
                        w->backend.requestsTo(u"/v2/incident.php"_s).size() > loads);
            QTRY_VERIFY(card(page, u"Structure Fire"_s) &&
                        hasLabel(card(page, u"Structure Fire"_s), u"Fire knocked down"_s));
            // The reload may have made the header anew, so the pointer taken before the edit is
            // not used again.
            header = card(page, u"Structure Fire"_s);
            QVERIFY(!hasLabel(header, u"Smoke showing"_s));
            QVERIFY(hasLabel(header, u"Primary Department: Lebanon Fire"_s));
            QVERIFY(hasLabel(header, u"Mutual Aid: Mason Fire"_s));
            QVERIFY(hasLabel(header, u"Dispatcher: jdoe"_s));
            QVERIFY(hasLabel(card(page, u"Details"_s), u"Fire knocked down"_s));
        } else {
            WidgetHelpers::settle();
            // Compared after the events have settled, so a late reload would still be counted.
            QCOMPARE(w->backend.requestsTo(u"/v2/incident.php"_s).size(), loads);
            QVERIFY(hasLabel(card(page, u"Structure Fire"_s), u"Smoke showing"_s));
        }
    }

    void audioPlayback()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        open(options());
        ScriptedPlayer* player = w->audio->player(0);
        QVERIFY(player);
        Panel* attached = card(page, u"Attached Dispatch Audio"_s);
        button(attached, u"Play"_s)->click();
        QCOMPARE(player->log()->commands.back().action, u"play"_s);
        // The address that reaches the player ends in raw=1, as the da.php rule in
        // test_feed_rules.cpp asks, and keeps the other parameters.
        QCOMPARE(player->log()->commands.back().url.toString(QUrl::FullyEncoded),
                 u"https://api.example/v2/da.php?id=7&api_key=SCANKEY123&raw=1"_s);
        QCOMPARE(player->log()->commands.back().mimeHint, u"audio/mpeg"_s);
        // Looked up again after the click, because starting a clip changes the row that is read
        // next.
        attached = card(page, u"Attached Dispatch Audio"_s);
        QVERIFY(button(attached, u"Stop"_s));
        // A recommendation takes over; the attachment's row reads Play again.
        button(card(page, u"Recommended Dispatch Audio"_s), u"Play"_s)->click();
        QCOMPARE(player->log()->commands.back().url, QUrl(u"https://cdn.example/r3.mp3"_s));
        QVERIFY(!button(card(page, u"Attached Dispatch Audio"_s), u"Stop"_s));
        QVERIFY(button(card(page, u"Recommended Dispatch Audio"_s), u"Stop"_s));
        // The clip ends by itself here, and every row has to go back to Play without a click.
        player->complete();
        QVERIFY(!button(page, u"Stop"_s));
        // A failure names the address; the scanner key is not shown, under both titles.
        button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s)->click();
        // The player's message carries both the inner prefix and an address with the key, so the
        // page has to clean it before showing it.
        player->fail(
            u"Exception: Could not open https://api.example/v2/da.php?api_key=SCANKEY123"_s);
        const QStringList shown = labelsContaining(page, u"Could not open"_s);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(!shown.first().contains(u"SCANKEY123"_s), qPrintable(shown.first()));
        QVERIFY(!button(page, u"Stop"_s));
    }

    // The record loaded again after a post fills the audio cards in place: the row that stays
    // keeps its button and shows the new label; a clip gone loses its row. (The cards hide
    // while the record loads, so the focus does not stay; the widgets do.)
    void audioCardsAreRefilledByAReload()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        w->backend.onJson("POST", u"/v2/incident_update.php"_s, json{{"success", true}});
        open(options());
        const auto attachedShows = [this](const QString& text) {
            Panel* attached = card(page, u"Attached Dispatch Audio"_s);
            return attached && hasLabel(attached, text);
        };
        // Collects the visible Play buttons of the attachment card. Call it only while that card
        // is shown, since the result of card is used without a check.
        const auto plays = [this] {
            QList<QAbstractButton*> found;
            for (QAbstractButton* b :
                 card(page, u"Attached Dispatch Audio"_s)->findChildren<QAbstractButton*>()) {
                if (b->text() == u"Play"_s && b->isVisibleTo(page)) {
                    found << b;
                }
            }
            return found;
        };
        QVERIFY(attachedShows(u"Tones"_s));
        QCOMPARE(plays().size(), 2);
        const QPointer<QAbstractButton> first = plays().first();

        json changed = fullRecord();
        // One row changes and the other goes away, so a single reload covers both ways of
        // refilling the card.
        changed["incident"]["audio_attachments"][0]["label"] = "Second tones";
        changed["incident"]["audio_attachments"].erase(1);
        w->backend.onJson("GET", u"/v2/incident.php"_s, changed);
        page->findChild<QPlainTextEdit*>()->setPlainText(u"Command established"_s);
        button(page, u"Post Update"_s)->click();
        QTRY_VERIFY(attachedShows(u"Second tones"_s));
        QVERIFY(!attachedShows(u"Tones"_s));
        // Still set means that the button was not deleted by the reload; the next line then checks
        // that it is the very button the card shows.
        QVERIFY(first);
        QCOMPARE(plays(), QList<QAbstractButton*>{first.data()});
        // The kept row plays its clip as it is now.
        first->click();
        QVERIFY(button(card(page, u"Attached Dispatch Audio"_s), u"Stop"_s));
    }

    void unusableAudio()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        open(options());
        ScriptedPlayer* player = w->audio->player(0);
        // The second attachment has only a relative address.
        QList<QAbstractButton*> plays;
        for (QAbstractButton* b :
             card(page, u"Attached Dispatch Audio"_s)->findChildren<QAbstractButton*>()) {
            if (b->text() == u"Play"_s) {
                plays << b;
            }
        }
        QCOMPARE(plays.size(), 2);
        // Index 1 is the second row, since findChildren lists siblings in the order they were
        // added.
        plays[1]->click();
        // The message appears in both audio cards, as a player's failure does in audioPlayback.
        QCOMPARE(labelsContaining(page, u"Invalid audio URL."_s).size(), 2);
        // The address is refused before the player is involved, so it has received no command at
        // all.
        QVERIFY(player->log()->commands.empty());
    }

    // A record with thousands of photos: only the rows in view exist and fetch their image, a
    // few at a time; scrolling brings the others in, and a row opens its photo when clicked.
    void photosLoadAsTheyComeIntoView()
    {
        constexpr int kPhotos = 3000;
        const QString imagePath = u"/photo.php"_s;
        IncidentWorld::signIn(2);
        // The cache is shared by all images and outlives a test. An image left in it would show
        // without a request, and the counts below would be too low.
        NetworkImage::clearCache();
        json photos = json::array();
        for (int i = 0; i < kPhotos; ++i) {
            photos.push_back({{"filename", "scene-" + std::to_string(i) + ".png"},
                              {"status", "approved"},
                              {"photo_url", (w->backend.origin() + imagePath).toStdString() +
                                                "?id=" + std::to_string(i)}});
        }
        w->backend.onJson("GET", u"/v2/incident.php"_s,
                          json{{"incident", {{"id", 501}, {"photo_attachments", photos}}}});
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
        ScriptedReply image = ScriptedReply::text(png, 200, "image/png");
        // Slow enough that the first images are all still on their way when counted.
        image.delayMs = 400;
        w->backend.on("GET", imagePath, image);
        // The distinct queries the backend has seen. A set, so an image asked for twice counts
        // once.
        const auto asked = [&] {
            QSet<QByteArray> ids;
            for (const RecordedRequest& r : w->backend.requestsTo(imagePath)) {
                ids.insert(r.rawQuery);
            }
            return ids;
        };
        open(options(false));
        QVERIFY(card(page, u"Attached Photos"_s));
        QTRY_VERIFY(!asked().isEmpty());
        // A few at a time: no more than that are asked for before the first answers.
        QVERIFY(asked().size() <= DetailPhotoRows::kImagesAtOnce);
        QTRY_VERIFY(asked().contains("id=0"));
        QVERIFY(hasLabel(page, u"scene-0.png"_s));
        QVERIFY(!hasLabel(page, u"scene-2999.png"_s));
        // Only what is in view: the rows on screen get their images, and nothing below them.
        const QPointer scroll = page->findChild<QScrollArea*>();
        // The queries that the rows now touching the viewport should have sent, read from the rows
        // themselves. Comparing them with asked shows loads that are missing as well as loads that
        // are too many.
        const auto idsInView = [&] {
            QSet<QByteArray> ids;
            const QRect view(QPoint(0, 0), scroll->viewport()->size());
            for (ClickableFrame* row : page->photoRows()->shownRows()) {
                // The row's place is mapped to the viewport, since its own position is relative to
                // the column, which is far taller than the screen.
                const QRect at(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
                // The page can hold rows just outside the viewport, and those must not count as
                // seen. A row partly in view does.
                if (row->isVisible() && at.intersects(view)) {
                    const QString title = WidgetHelpers::labelTexts(row).value(0);
                    // The file name gives the id: "scene-12.png" without its first 6 characters is
                    // "12.png", and without the last 4 of those "12", so the query is "id=12".
                    ids.insert("id=" + title.mid(6).chopped(4).toLatin1());
                }
            }
            return ids;
        };
        QTRY_VERIFY(!idsInView().isEmpty());
        // Polled, because the images come in small groups with 400 ms to each answer, and the sets
        // are equal only after the last group was asked for.
        QTRY_COMPARE(asked(), idsInView());
        QVERIFY2(asked().size() < 20, qPrintable(QString::number(asked().size())));
        WidgetHelpers::settle();
        // Taken after the events have settled, so the rise checked after scrolling comes from the
        // scrolling.
        const int beforeScroll = int(asked().size());
        QVERIFY(!asked().contains("id=2999"));

        // Scrolled to the end: the last rows come in and fetch theirs; the rows passed over
        // fetched nothing.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(hasLabel(page, u"scene-2999.png"_s));
        QTRY_VERIFY(asked().contains("id=2999"));
        QVERIFY(!hasLabel(page, u"scene-0.png"_s));
        QTRY_VERIFY(int(asked().size()) > beforeScroll);
        // Given a set, contains tests for a subset: the ids asked for before the scroll are still
        // among those recorded, so equality would be wrong here.
        QTRY_VERIFY(asked().contains(idsInView()));
        // Two screens of rows out of 3000 stay under 40 requests; loading the rows passed over
        // would exceed that by far.
        QVERIFY(asked().size() < 40);

        // A row opens its photo's address.
        const QPointer<ClickableFrame> last = page->photoRows()->shownRows().constLast();
        QVERIFY(WidgetHelpers::labelTexts(last).contains(u"scene-2999.png"_s));
        scroll->ensureWidgetVisible(last);
        WidgetHelpers::settle();
        QVERIFY(last);
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() / 2, 4));
        // value(0) gives an empty address if nothing was opened, so the test fails with a message
        // instead of running past the end of the list.
        QCOMPARE(w->links->launched.value(0),
                 QUrl(w->backend.origin() + imagePath + u"?id=2999"_s));
    }

    // Tab reaches the photos, Return or Space opens one as a click does, Down moves to the next.
    void photosByKeyboard()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2);
        json photos = json::array();
        for (int i = 0; i < 3; ++i) {
            photos.push_back(
                {{"filename", "scene-" + std::to_string(i) + ".png"},
                 {"status", "approved"},
                 {"photo_url",
                  (w->backend.origin() + u"/photo.php?id="_s).toStdString() + std::to_string(i)}});
        }
        w->backend.onJson("GET", u"/v2/incident.php"_s,
                          json{{"incident", {{"id", 501}, {"photo_attachments", photos}}}});
        open(options(false));
        // Waiting for the last photo makes sure that all three rows exist before they are counted.
        QTRY_VERIFY(hasLabel(page, u"scene-2.png"_s));
        WidgetHelpers::settle();
        const QList<ClickableFrame*> rows = page->photoRows()->shownRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY(KeyHelpers::tabInto(rows[0]));
        KeyHelpers::press(Qt::Key_Return);
        QCOMPARE(w->links->launched.value(0), QUrl(w->backend.origin() + u"/photo.php?id=0"_s));
        // Down starts from the row that Return has just opened, so opening a photo must not move
        // the focus either.
        KeyHelpers::press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), rows[1]);
        KeyHelpers::press(Qt::Key_Space);
        // The second entry of the list, so each key opened one photo and Down opened none.
        QCOMPARE(w->links->launched.value(1), QUrl(w->backend.origin() + u"/photo.php?id=1"_s));
    }

    // Rows are made again for other photos as the page scrolls; Tab still goes from photo to
    // photo in their order.
    void photosKeepTheirTabOrderWhenScrolled()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2);
        json photos = json::array();
        for (int i = 0; i < 400; ++i) {
            photos.push_back(
                {{"filename", "scene-" + std::to_string(i) + ".png"},
                 {"photo_url",
                  (w->backend.origin() + u"/photo.php?id="_s).toStdString() + std::to_string(i)}});
        }
        w->backend.onJson("GET", u"/v2/incident.php"_s,
                          json{{"incident", {{"id", 501}, {"photo_attachments", photos}}}});
        open(options(false));
        QTRY_VERIFY(hasLabel(page, u"scene-0.png"_s));
        WidgetHelpers::settle();
        const QPointer scroll = page->findChild<QScrollArea*>();
        // Down a long way, then back up past a screen: the rows above are made from those that
        // left below.
        const QPointer<QScrollBar> bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        WidgetHelpers::settle();
        QVERIFY(bar);
        QVERIFY(scroll);
        bar->setValue(bar->value() - scroll->viewport()->height() * 3);
        // Settling after each of the two moves lets the rows be made for the position between
        // them; a single jump would not reuse them the same way.
        WidgetHelpers::settle();
        const auto title = [](QWidget* row) { return WidgetHelpers::labelTexts(row).value(0); };
        const QRect view(QPoint(0, 0), scroll->viewport()->size());
        ClickableFrame* start = nullptr;
        for (ClickableFrame* row : page->photoRows()->shownRows()) {
            const QRect at(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            // Takes the first row that lies wholly in view, unlike the test above that accepts a
            // partial one: focusing a cut-off row could scroll the page before the first Tab.
            if (!start && row->isVisible() && view.contains(at)) {
                start = row;
            }
        }
        QVERIFY(start);
        const int first = title(start).mid(6).chopped(4).toInt();
        // toInt gives 0 for a text that is no number, so this catches a badly read title as well
        // as a page that is still at the top.
        QVERIFY(first > 0);
        QVERIFY(KeyHelpers::tabInto(start));
        // Presses Tab seven times: from photo 150 the focus has to pass 151, 152 and so on up to
        // 157.
        for (int next = first + 1; next < first + 8; ++next) {
            KeyHelpers::press(Qt::Key_Tab);
            // Moving the focus can scroll the page and remake rows, which has to be over before
            // the focused row's title is read.
            WidgetHelpers::settle();
            QCOMPARE(title(QApplication::focusWidget()), u"scene-%1.png"_s.arg(next));
        }
    }

    // Rows of every kind (with and without an image, with and without a status line) each get
    // the height their parts take, top to bottom through the column: nothing squeezed, nothing
    // overlapping, the same gap between every two rows, the last row ending the column.
    void photoRowsHoldWhatTheyDraw_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("image and status") << QStringList{u"IS"_s};
        QTest::newRow("image only") << QStringList{u"I"_s};
        QTest::newRow("status only") << QStringList{u"S"_s};
        QTest::newRow("name only") << QStringList{u"-"_s};
        // The kinds repeat over the photos by remainder. With these six, photo 7 takes kind 7 % 6
        // = 1, the dash, and so has only its name.
        QTest::newRow("mixed") << QStringList{u"IS"_s, u"-"_s, u"I"_s, u"S"_s, u"S"_s, u"I"_s};
    }
    void photoRowsHoldWhatTheyDraw()
    {
        QFETCH(QStringList, kinds);
        constexpr int kPhotos = 60;
        const QString imagePath = u"/img.php"_s;
        IncidentWorld::signIn(2);
        NetworkImage::clearCache();
        json photos = json::array();
        for (int i = 0; i < kPhotos; ++i) {
            const QString kind = kinds[i % kinds.size()];
            json photo = {{"filename", "row-" + std::to_string(i) + ".png"}};
            if (kind.contains(u'I')) {
                photo["photo_url"] =
                    (w->backend.origin() + imagePath).toStdString() + "?id=" + std::to_string(i);
            }
            if (kind.contains(u'S')) {
                photo["status"] = "approved";
            }
            photos.push_back(photo);
        }
        w->backend.onJson("GET", u"/v2/incident.php"_s,
                          json{{"incident", {{"id", 501}, {"photo_attachments", photos}}}});
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
        w->backend.on("GET", imagePath, ScriptedReply::text(png, 200, "image/png"));
        open(options(false));
        QVERIFY(card(page, u"Attached Photos"_s));
        WidgetHelpers::settle();
        auto* scroll = page->findChild<QScrollArea*>();
        // Run twice, at the top and at the end of the column. It works out from each row's file
        // name which kind it must be, so it does not matter which rows are shown.
        const auto check = [&] {
            QList<ClickableFrame*> rows;
            for (ClickableFrame* row : page->photoRows()->shownRows()) {
                if (row->isVisible()) {
                    rows << row;
                }
            }
            // Three rows give two gaps, the fewest that can be compared with each other.
            QVERIFY(rows.size() > 2);
            // Below zero means that no gap has been measured yet, so the first one is only
            // recorded.
            int gap = -1;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                ClickableFrame* row = rows[r];
                const QStringList texts = WidgetHelpers::labelTexts(row);
                QVERIFY(!texts.isEmpty());
                // "row-12.png" without its first 4 characters is "12.png", and without the last 4
                // of those "12". The next line builds the name again, so a misread number cannot
                // pass.
                const int i = texts.first().mid(4).chopped(4).toInt();
                QCOMPARE(texts.first(), u"row-%1.png"_s.arg(i));
                const QString kind = kinds[i % kinds.size()];
                QCOMPARE(texts.contains(u"approved"_s), kind.contains(u'S'));
                auto* image = row->findChild<NetworkImage*>();
                // Each row has the image widget, and it is hidden where the photo has no address.
                // A row reused for another photo has to switch it.
                QCOMPARE(image->isVisibleTo(row), kind.contains(u'I'));
                // As tall as its parts laid out, each part whole inside it.
                QCOMPARE(row->height(), row->layout()->sizeHint().height());
                for (QWidget* part : row->findChildren<QWidget*>()) {
                    // A hidden part takes no room in the layout, and its old geometry says
                    // nothing.
                    if (!part->isVisibleTo(row)) {
                        continue;
                    }
                    QVERIFY2(row->rect().contains(part->geometry()), qPrintable(texts.first()));
                    QVERIFY(part->height() >= part->minimumSizeHint().height());
                }
                if (r > 0) {
                    // QRect's bottom is y + height - 1, hence the extra 1. A row at 0 with a
                    // height of 50 has its bottom at 49, and with the next row at 58 the gap is 58
                    // - 49 - 1 = 8.
                    const int between = row->y() - rows[r - 1]->geometry().bottom() - 1;
                    QVERIFY2(between > 0, qPrintable(texts.first()));
                    if (gap >= 0) {
                        QCOMPARE(between, gap);
                    }
                    gap = between;
                }
            }
        };
        check();
        // A failed QVERIFY in the lambda returns from the lambda only, so the test has to ask
        // whether to go on.
        if (QTest::currentTestFailed()) {
            return;
        }
        // At the end of the column its last row closes it.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(hasLabel(page, u"row-%1.png"_s.arg(kPhotos - 1)));
        WidgetHelpers::settle();
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        ClickableFrame* last = page->photoRows()->shownRows().constLast();
        QCOMPARE(WidgetHelpers::labelTexts(last).value(0), u"row-%1.png"_s.arg(kPhotos - 1));
        // The same rule of QRect: bottom plus 1 is the first pixel below the row, which has to be
        // the column's height, with nothing left under the last photo.
        QCOMPARE(last->geometry().bottom() + 1, page->photoRows()->height());
    }

    // A long record's photos are read on the reader thread; the page may close before the record
    // comes, while its photos are read, or once they are shown: it goes, the screen below it is
    // shown again, and nothing the page started asks for an image afterwards.
    void closedWhileTheRecordIsRead_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the record comes") << u"before"_s;
        QTest::newRow("while its photos are read") << u"reading"_s;
        QTest::newRow("once they are shown") << u"shown"_s;
    }
    void closedWhileTheRecordIsRead()
    {
        QFETCH(QString, when);
        const QString imagePath = u"/img.php"_s;
        IncidentWorld::signIn(2);
        NetworkImage::clearCache();
        json photos = json::array();
        // Long enough that reading the photos takes a noticeable time and can be caught half done.
        for (int i = 0; i < 20000; ++i) {
            photos.push_back({{"filename", "scene-" + std::to_string(i) + ".png"},
                              {"status", "approved"},
                              {"photo_url", (w->backend.origin() + imagePath).toStdString() +
                                                "?id=" + std::to_string(i)}});
        }
        ScriptedReply record =
            ScriptedReply::json(json{{"incident", {{"id", 501}, {"photo_attachments", photos}}}});
        // Only the row that closes early needs a late record; the other two want it as soon as
        // possible.
        record.delayMs = when == u"before"_s ? 400 : 0;
        w->backend.on("GET", u"/v2/incident.php"_s, record);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
        w->backend.on("GET", imagePath, ScriptedReply::text(png, 200, "image/png"));
        // The reader thread held busy, so that the photos wait to be read while the page closes.
        QSemaphore release;
        // Released by the job itself once it runs, so the test knows that the reader thread is
        // really taken and not merely asked for.
        QSemaphore holding;
        // Frees the reader thread on every way out, also when a check fails and returns early.
        // Releasing once more after the call further down only raises the count. Declared after
        // the semaphores, it runs before they are destroyed.
        const auto unblock = qScopeGuard([&] { release.release(); });
        if (when == u"reading"_s) {
            Api::readerThread().start([&] {
                holding.release();
                release.acquire();
            });
            QVERIFY(holding.tryAcquire(1, 5000));
        }
        const QPointer<Screen> below = new Screen;
        w->nav->push(below);
        page = new RecentIncidentDetailPage(w->services(), options(false));
        // A second pointer, because page is set to null below and could then no longer tell
        // whether the page was destroyed.
        QPointer<RecentIncidentDetailPage> watched(page);
        w->nav->push(page);
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/incident.php"_s).isEmpty());
        if (when == u"reading"_s) {
            // The record came and was read; its photos wait for the reader while the page still
            // says it is loading.
            QTest::qWait(300);
            QVERIFY(hasLabel(page, u"Loading incident updates\u2026"_s));
            QVERIFY(!card(page, u"Attached Photos"_s));
        } else if (when == u"shown"_s) {
            // A record of 20,000 photos is read first: on a loaded machine that takes longer
            // than the usual wait.
            QTRY_VERIFY_WITH_TIMEOUT(card(page, u"Attached Photos"_s), 20000);
            // At least one image request has to be out, or closing the page would have nothing of
            // that kind to stop.
            QTRY_VERIFY(!w->backend.requestsTo(imagePath).isEmpty());
        }
        w->nav->pop();
        page = nullptr;
        // The page need not be gone when pop returns, so its end is waited for.
        QTRY_VERIFY(!watched);
        // Let go only now that the page no longer exists, so in the reading row the photos are
        // read for a page that has already closed.
        release.release();
        // What was asked for before the page closed has reached the server and come to rest: on
        // a loaded machine such requests are still arriving as the page goes.
        qsizetype asked = -1;
        // Counts every 50 ms until two counts agree, for at most 40 rounds or about 2 seconds.
        // Starting from -1 makes sure that at least one round runs.
        for (int round = 0; round < 40 && asked != w->backend.requestsTo(imagePath).size();
             ++round) {
            asked = w->backend.requestsTo(imagePath).size();
            QTest::qWait(50);
        }
        // In the first row the record is held back for 400 ms, so 700 ms last beyond its arrival.
        // A page that still acted on it would ask for images within this time.
        QTest::qWait(when == u"before"_s ? 700 : 300);
        QCOMPARE(w->backend.requestsTo(imagePath).size(), asked);
        QVERIFY(below);
        QCOMPARE(w->nav->top(), below);
        QVERIFY(below->isVisible());
    }

    // A photo's address as the record gives it: a good one, padded or not, is asked for when its
    // row shows and opened when the row is clicked; one that is not an address keeps the image's
    // place, asks for nothing and opens nothing; a photo without one has no image's place.
    void photoAddresses_data()
    {
        QTest::addColumn<QString>("given"); // empty: the record names no address
        QTest::addColumn<bool>("imagePlace");
        QTest::addColumn<QByteArray>("asked"); // the query sent for the image; empty: none
        QTest::newRow("an address") << u"{origin}/img.php?id=7"_s << true << QByteArray("id=7");
        QTest::newRow("a padded address")
            << u"  {origin}/img.php?id=8 \n"_s << true << QByteArray("id=8");
        // The blank in the host makes the address invalid, yet the record does name one, so the
        // image's place is kept.
        QTest::newRow("not an address")
            << u"http://bad host/img.php?id=9"_s << true << QByteArray();
        QTest::newRow("no address") << QString() << false << QByteArray();
    }
    void photoAddresses()
    {
        QFETCH(QString, given);
        QFETCH(bool, imagePlace);
        QFETCH(QByteArray, asked);
        const QString imagePath = u"/img.php"_s;
        IncidentWorld::signIn(2);
        NetworkImage::clearCache();
        json photo = {{"filename", "scene.png"}, {"status", "approved"}};
        if (!given.isEmpty()) {
            // {origin} is filled in at run time, since the address of the scripted backend is not
            // known when the rows are written. The blanks around the address stay.
            photo["photo_url"] = given.replace(u"{origin}"_s, w->backend.origin()).toStdString();
        }
        w->backend.onJson(
            "GET", u"/v2/incident.php"_s,
            json{{"incident", {{"id", 501}, {"photo_attachments", json::array({photo})}}}});
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
        w->backend.on("GET", imagePath, ScriptedReply::text(png, 200, "image/png"));
        open(options(false));
        QVERIFY(card(page, u"Attached Photos"_s));
        QTRY_VERIFY(!page->photoRows()->shownRows().isEmpty());
        const QPointer<ClickableFrame> row = page->photoRows()->shownRows().constFirst();
        // The two labels are compared as a whole list, so a row with a bad address must not show
        // an extra line about it.
        QCOMPARE(WidgetHelpers::labelTexts(row), QStringList({u"scene.png"_s, u"approved"_s}));
        QCOMPARE(row->findChild<NetworkImage*>()->isVisibleTo(row), imagePlace);
        if (asked.isEmpty()) {
            // There is nothing to wait for when no request is expected, so a wrong one is given
            // time to arrive before the count.
            QTest::qWait(200);
            QVERIFY(w->backend.requestsTo(imagePath).isEmpty());
        } else {
            QTRY_COMPARE(w->backend.requestsTo(imagePath).size(), 1);
            QCOMPARE(w->backend.requestsTo(imagePath).constFirst().rawQuery, asked);
        }
        QVERIFY(row);
        page->findChild<QScrollArea*>()->ensureWidgetVisible(row);
        WidgetHelpers::settle();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 4));
        if (asked.isEmpty()) {
            QVERIFY(w->links->launched.isEmpty());
        } else {
            // The whole list is compared, so the click opened one address only, and the padded one
            // without its blanks.
            QCOMPARE(w->links->launched, QList<QUrl>({QUrl(w->backend.origin() + imagePath +
                                                           u"?"_s + QString::fromLatin1(asked))}));
        }
    }

    void playerReleasedWithPage()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, fullRecord());
        open(options());
        // The clip is still playing when the page is popped, which is the case where a player
        // could stay behind.
        button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s)->click();
        // Checked while the page is open, so that the null at the end means the player went and
        // not that there never was one.
        QVERIFY(w->audio->player(0));
        QPointer<RecentIncidentDetailPage> watched(page);
        w->nav->pop();
        QTRY_VERIFY(!watched);
        // The player goes with the page, so nothing is left that could go on playing.
        QVERIFY(!w->audio->player(0));
    }
};

QTEST_MAIN(TestIncidentDetail)
#include "test_incident_detail.moc"
