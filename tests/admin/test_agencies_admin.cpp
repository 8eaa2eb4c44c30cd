// The agency directory against the fake backend: the first view, failures of each request, the
// edit of a row without a readable id, the dialog's name check, the search and the refresh of a
// short directory and of one long enough to be read away from the window's thread.
#include "admin/agencies_admin.h"
#include "admin/agency_rows.h"
#include "platform/home_state.h"
#include "support/painted_list_probe.h"
#include "support/release_gate.h"
#include "support/screen_fixture.h"
#include "ui/form_field.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// Loading, saving and deleting all go to this one path, so a test tells them apart by the method,
// GET for the list and POST for the rest.
const auto kAgency = u"/v2/agency_admin.php"_s;

json listOf(const QList<json>& rows)
{
    // Started as an array so that no rows serialize as [] and not as null, which the tests of an
    // empty county need.
    json list = json::array();
    for (const auto& row : rows) {
        list.push_back(row);
    }
    return json{{"success", true}, {"agencies", list}};
}

// Three agencies a search tells apart, then `filler` more that no search below matches.
QList<json> directory(int filler, const std::string& lakeCenter = "North 911")
{
    // The gaps and overlaps are what the searches lean on. "Erie" is the county of id 5 and part
    // of the name of id 7, only id 5 has a code and a state, and id 7 has no dispatch center. A
    // new field value here can change which rows a query in search_data() finds.
    QList<json> rows{json{{"id", 5},
                          {"dept_name", "Lake FD"},
                          {"dept_code", "LK-1"},
                          {"county_name", "Erie"},
                          {"dispatch_center", lakeCenter},
                          {"state", "ZZ"}},
                     json{{"id", 6},
                          {"dept_name", "Hill EMS"},
                          {"county_name", "Kent"},
                          {"dispatch_center", "Central"}},
                     json{{"id", 7}, {"dept_name", "Erie Township Fire"}, {"county_name", "Kent"}}};
    // Ids start at 100, so 1200 fillers take 100 to 1299 and stay clear of 5, 6 and 7, and of the
    // 99 that a refresh test adds. No filler has a dispatch center or a state, and all of them sit
    // in Kent.
    for (int i = 0; i < filler; ++i) {
        rows << json{{"id", 100 + i},
                     {"dept_name", "Station " + std::to_string(i)},
                     {"dept_code", "S-" + std::to_string(i)},
                     {"county_name", "Kent"}};
    }
    return rows;
}

// Longer than a directory read and compared in the turn that asks.
constexpr int kLong = 1200;
} // namespace

// A test scripts the backend's replies first, then open() signs in and pushes the page, and
// chooseCounty() makes it load. Cards are painted and not widgets, so they are read and clicked
// through a probe, while banners and dialogs are found as ordinary widgets. Answers arrive through
// the event loop, so a check on their effect has to wait with a QTRY macro, and a check that
// something did not happen has to follow such a wait.
class TestAgenciesAdmin : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // A QPointer turns null when the page is destroyed, and cleanup() relies on that to see that
    // the page went with the fixture.
    QPointer<AgenciesAdminPage> page;

    // Level 4 and a non-empty token are what the page needs to work; gate() passes a lower level
    // and the "no token" row an empty token. The helper returns void because the QTest macros
    // leave the function with a plain return.
    void open(int level = 4, const QString& token = u"sess-4"_s)
    {
        // The sign-in comes before the page is built, so the page finds the user and the token in
        // place from its first moment.
        w->signIn(ScreenFixture::user(level), token);
        page = new AgenciesAdminPage(w->services());
        w->nav->push(page);
        QTRY_COMPARE(w->nav->top(), page.data());
    }
    void chooseCounty(const QString& county)
    {
        const int index = page->countyBox()->findText(county);
        QVERIFY(index >= 0);
        // Setting the index from code does not emit activated, the signal QComboBox keeps for a
        // choice by the user, so it is emitted by hand. The index is set first so that a slot
        // reading the box finds the new county.
        page->countyBox()->setCurrentIndex(index);
        page->countyBox()->activated(index);
    }
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> out;
        // The list requests go to the same path, so without the method filter a load would count
        // as a save or a delete.
        for (const auto& r : w->backend.requestsTo(kAgency)) {
            if (r.method == "POST") {
                out << r;
            }
        }
        return out;
    }
    // The list is looked up anew at each call, so a probe taken here belongs to the page as it is
    // now.
    PaintedListProbe cards() const { return PaintedListProbe(page->findChild<PaintedList*>()); }
    // The row of the card that draws `name`, or -1.
    int cardShowing(const QString& name) const
    {
        const PaintedListProbe list = cards();
        for (int row = 0; row < list.count(); ++row) {
            // QStringList::contains compares whole texts, so "Station 0" does not find a card that
            // draws "Station 10", nor "Station 7" one that draws "Station 7 Annex".
            if (list.texts(row).contains(name)) {
                return row;
            }
        }
        return -1;
    }
    // Clicks the action drawn on the card that shows `name`; false when there is none.
    bool clickCard(const QString& name, const QString& action) const
    {
        const int row = cardShowing(name);
        // The row is tested first because cardShowing() gives -1 for a card not drawn yet; the
        // caller then gets false and no click is tried.
        return row >= 0 && cards().click(row, action);
    }
    // What the page draws: its labels, then each card's texts.
    QStringList drawnTexts() const
    {
        QStringList out = labelTexts(page);
        const PaintedListProbe list = cards();
        for (int row = 0; row < list.count(); ++row) {
            out << list.texts(row);
        }
        return out;
    }
    // The name each card draws first, top to bottom.
    QStringList cardNames() const
    {
        QStringList out;
        const PaintedListProbe list = cards();
        for (int row = 0; row < list.count(); ++row) {
            // value(0) gives an empty string for a card that draws no text, where an index into
            // the empty list would assert.
            out << list.texts(row).value(0);
        }
        return out;
    }
    // Two things have to be over: the request, during which Refresh is disabled, and the building
    // of rows, which a search can start without any request. Tests ask for idle() and the expected
    // cards in one wait, since the page may also be idle just before the work begins.
    bool idle() const
    {
        const auto* refresh = button(w->window.get(), u"Refresh"_s);
        return refresh && refresh->isEnabled() && page->rowBuildsUnderWay() == 0;
    }
    // Null while no editor is open. It is looked up in the window at each call, so a test can wait
    // for the editor to appear and to go without keeping a pointer to it.
    AgencyEditorDialog* dialog() const { return w->window->findChild<AgencyEditorDialog*>(); }

private Q_SLOTS:
    // QTest runs this before each test function and each of its data rows, so replies scripted and
    // requests recorded in one row do not reach the next.
    void init() { w = std::make_unique<ScreenFixture>(); }
    void cleanup()
    {
        // The fixture goes first and has to take the page with it; a page that outlived its window
        // and services would fail the check below.
        w.reset();
        QVERIFY(page.isNull());
    }

    void firstView()
    {
        open();
        QTRY_VERIFY(labelTexts(page).contains(u"Select a county to load agencies"_s));
        // The hint has been drawn by now, so the page is up, and still it has asked for nothing: a
        // load waits for a county.
        QVERIFY(w->backend.requests().isEmpty());
        QVERIFY(!button(w->window.get(), u"Add Agency"_s)->isEnabled());
        // Fire is the kind in force from the start, which is why the save in
        // dialogKeepsInputWithoutName() carries "fire" without any kind being clicked.
        QVERIFY(button(w->window.get(), u"Fire"_s)->isChecked());
    }

    void gate()
    {
        open(3);
        // The whole list of labels is compared, so the body may hold this one message and no other
        // label beside it.
        QCOMPARE(labelTexts(page->body()), QStringList{u"Admin level required"_s});
        QVERIFY(!button(w->window.get(), u"Add Agency"_s));
    }

    // What each failing step shows and what it leaves in the list.
    void failures_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("cardsAfter");
        QTest::newRow("load refused") << u"load"_s << u"county unknown"_s << 0;
        QTest::newRow("save refused") << u"save"_s << u"name taken"_s << 1;
        QTest::newRow("delete refused") << u"delete"_s << u"in use"_s << 1;
        // This refusal comes from the page and not from the backend, whose scripted answer to the
        // same POST would read "in use".
        QTest::newRow("delete without id") << u"deleteNoId"_s << u"Invalid agency id."_s << 1;
        QTest::newRow("no token") << u"noToken"_s << u"Missing user token. Please sign in again."_s
                                  << 0;
    }
    void failures()
    {
        QFETCH(QString, step);
        QFETCH(QString, banner);
        QFETCH(int, cardsAfter);
        // The row without an id still carries agency_id 12, so the refusal shows that the page
        // does not fall back on that field. It also gives its name as "name" where the other row
        // uses "dept_name", and both are drawn as "Lake FD".
        const json row = step == u"deleteNoId"
                             ? json{{"id", ""}, {"agency_id", 12}, {"name", "Lake FD"}}
                             : json{{"id", 5}, {"dept_name", "Lake FD"}};
        if (step == u"load") {
            w->backend.onJson("GET", kAgency,
                              json{{"success", false}, {"error", "county unknown"}});
        } else {
            w->backend.onJson("GET", kAgency, listOf(QList<json>{row}));
        }
        // Scripted for every step but reached only by "save" and "delete"; the others end before a
        // POST.
        w->backend.onJson(
            "POST", kAgency,
            json{{"success", false}, {"error", step == u"save" ? "name taken" : "in use"}});
        open(4, step == u"noToken" ? QString() : u"sess-4"_s);
        chooseCounty(u"ALL"_s);
        // The card has to be drawn before it is clicked, because clickCard() does not wait. The
        // other two steps never draw one.
        if (step == u"save" || step.startsWith(u"delete")) {
            QTRY_VERIFY(drawnTexts().contains(u"Lake FD"_s));
        }
        if (step == u"save") {
            QVERIFY(clickCard(u"Lake FD"_s, u"Edit"_s));
            QTRY_VERIFY(dialog());
            button(dialog(), u"Save"_s)->click();
        } else if (step.startsWith(u"delete")) {
            QVERIFY(clickCard(u"Lake FD"_s, u"Delete"_s));
            QTRY_VERIFY(w->window->findChild<Dialog*>());
            // Searched inside the dialog, so this is the button that confirms the question and not
            // the Delete drawn on a card.
            button(w->window->findChild<Dialog*>(), u"Delete"_s)->click();
        }
        if (step == u"save") {
            // Told once, beside what was typed in the dialog still open, not on the page too.
            QTRY_VERIFY(dialog() && labelTexts(dialog()).contains(banner));
            QVERIFY(!labelTexts(page).contains(banner));
        } else {
            QTRY_VERIFY(labelTexts(page).contains(banner));
        }
        // A refused delete must leave the card in place, and a refused load must draw none.
        QTRY_COMPARE(drawnTexts().count(u"Lake FD"_s), cardsAfter);
        if (step == u"deleteNoId" || step == u"noToken") {
            QVERIFY(posts().isEmpty());
        }
        // With an empty token not even the list is asked for, so no request of either method is
        // recorded.
        if (step == u"noToken") {
            QVERIFY(w->backend.requests().isEmpty());
        }
    }

    // A row draws an agency's name as the delete question does: a direction control in it
    // turns no letters around ("sub1<RLO>5repus" would read "sub1super5").
    void rowsDrawNamesInTheirOwnOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("a right-to-left override") << u"sub1\u202E5repus"_s << u"sub15repus"_s;
        QTest::newRow("an isolate") << u"\u2067sub1\u20695repus"_s << u"sub15repus"_s;
    }
    void rowsDrawNamesInTheirOwnOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, drawn);
        w->backend.onJson("GET", kAgency,
                          listOf(QList<json>{json{{"id", 5}, {"name", name.toStdString()}}}));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(cards().count() == 1);
        QTRY_VERIFY2(cards().texts(0).contains(drawn), qPrintable(cards().texts(0).join(u'|')));
    }

    // A refused save leaves the editor open over what was typed, the refusal told in it; Save
    // takes no second press while the answer is awaited.
    void refusedSaveKeepsTheEditor()
    {
        w->backend.onJson("GET", kAgency,
                          listOf(QList<json>{json{{"id", 5}, {"name", "Lake FD"}}}));
        ScriptedReply refused =
            ScriptedReply::json(json{{"success", false}, {"error", "name taken"}});
        // A held reply is recorded as a request but not answered until answerHeld(), which gives
        // the test a stretch of time in which the save is still under way.
        refused.heldBy = w->backend.heldReplies();
        w->backend.on("POST", kAgency, refused);
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(cardShowing(u"Lake FD"_s) >= 0);
        QVERIFY(clickCard(u"Lake FD"_s, u"Edit"_s));
        QTRY_VERIFY(dialog());
        QLineEdit* name = dialog()->field("dept_name")->lineEdit();
        // End drops any selection and puts the cursor behind the text, so the typed " Annex" makes
        // "Lake FD Annex" and does not replace the name.
        QTest::keyClick(name, Qt::Key_End);
        QTest::keyClicks(name, u" Annex"_s);
        // A QPointer, because an editor that closed too early would destroy the button; the check
        // after the POST then reports it in place of a crash at the second click.
        QPointer<QAbstractButton> save = button(dialog(), u"Save"_s);
        save->click();
        QTRY_COMPARE(posts().size(), 1);
        QVERIFY2(save, "the editor closed before the answer");
        save->click();
        // One answer is released, so the second press put no further request in the queue.
        QCOMPARE(w->backend.answerHeld(), 1);
        QTRY_VERIFY(dialog() && labelTexts(dialog()).contains(u"name taken"_s));
        QVERIFY(dialog()->isVisible());
        // The typed name has to survive the refusal, not the name the list holds, so a form
        // refilled from the row would fail here.
        QCOMPARE(dialog()->field("dept_name")->lineEdit()->text(), u"Lake FD Annex"_s);
        QCOMPARE(posts().size(), 1);
    }

    // While a delete is sent, its card's Delete reads busy and keeps the keys; no other card's
    // buttons take a press.
    void deleteWaitsOnItsCard()
    {
        w->backend.onJson("GET", kAgency,
                          listOf(QList<json>{json{{"id", 5}, {"name", "Lake FD"}},
                                             json{{"id", 6}, {"name", "Hill FD"}}}));
        ScriptedReply deleted = ScriptedReply::json(json{{"success", true}});
        // Held so that the state of the cards can be read between the request and its answer.
        deleted.heldBy = w->backend.heldReplies();
        w->backend.on("POST", kAgency, deleted);
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(cardShowing(u"Hill FD"_s) >= 0);
        QVERIFY(clickCard(u"Lake FD"_s, u"Delete"_s));
        QTRY_VERIFY(w->window->findChild<Dialog*>());
        button(w->window->findChild<Dialog*>(), u"Delete"_s)->click();
        QTRY_COMPARE(posts().size(), 1);
        // The action is read through its accessible interface, under its full name "Delete agency
        // Lake FD" and not the drawn "Delete". Busy must come without disabled, as a disabled
        // control could not keep the keyboard focus. A missing action gives null and counts as not
        // busy.
        const auto busyAction = [this](const QString& card, const QString& action) {
            QAccessibleInterface* a = cards().actionInterface(cardShowing(card), action);
            return a && a->state().busy && !a->state().disabled;
        };
        QTRY_VERIFY(busyAction(u"Lake FD"_s, u"Delete agency Lake FD"_s));
        // On the card being deleted only Delete stays as it was; its Edit is blocked like the
        // buttons of the other cards.
        QVERIFY(!cards().isAvailable(cardShowing(u"Lake FD"_s), u"Edit agency Lake FD"_s));
        QVERIFY(!cards().isAvailable(cardShowing(u"Hill FD"_s), u"Delete agency Hill FD"_s));
        QCOMPARE(w->backend.answerHeld(), 1);
        QTRY_VERIFY(labelTexts(page).contains(u"Agency deleted."_s));
        // The block has to end with the answer, so the other card's Delete takes a press again.
        QTRY_VERIFY(cards().isAvailable(cardShowing(u"Hill FD"_s), u"Delete agency Hill FD"_s));
    }

    // A listed row whose "id" is an empty text: editing it must not create a second agency.
    void editWithoutIdIsRefused()
    {
        w->backend.onJson(
            "GET", kAgency,
            listOf(QList<json>{json{{"id", ""}, {"agency_id", 12}, {"name", "Lake FD"}}}));
        // The backend would accept a save, so a POST sent by mistake would succeed and show
        // "Agency created.", which the last check rules out.
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        // A single county from the page's own choices, at index 1, where the other tests mostly
        // load "ALL".
        chooseCounty(AgencyRows::countyChoices().at(1));
        QTRY_VERIFY(drawnTexts().contains(u"Lake FD"_s));
        QVERIFY(clickCard(u"Lake FD"_s, u"Edit"_s));
        QTRY_VERIFY(
            labelTexts(page).contains(u"This agency has no valid id; it cannot be edited."_s));
        // The checks below expect nothing to happen and would pass at once, so the event loop gets
        // 20 ms in which a late dialog or request could still show up.
        QTest::qWait(20);
        QVERIFY(!dialog());
        QVERIFY(posts().isEmpty());
        QVERIFY(!labelTexts(page).contains(u"Agency created."_s));
    }

    // "Agency updated." reports one save; a later refresh or a later refusal ends what it
    // reports, and the banner goes with it.
    void successBannerGoesWithTheNextState_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("banners");
        QTest::newRow("refresh") << u"refresh"_s << QStringList();
        QTest::newRow("refresh fails") << u"refreshFails"_s << QStringList{u"county unknown"_s};
        QTest::newRow("edit refused")
            << u"editNoId"_s << QStringList{u"This agency has no valid id; it cannot be edited."_s};
        QTest::newRow("delete refused") << u"deleteNoId"_s << QStringList{u"Invalid agency id."_s};
    }
    void successBannerGoesWithTheNextState()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, banners);
        const json lake{{"id", 5}, {"name", "Lake FD"}};
        // The second row has no usable id, so its Edit and Delete are refused by the page itself,
        // without a request that could explain why the old banner went.
        const json noId{{"id", ""}, {"agency_id", 12}, {"name", "Hill FD"}};
        w->backend.onJson("GET", kAgency, listOf(QList<json>{lake, noId}));
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(cardShowing(u"Lake FD"_s) >= 0);
        QVERIFY(clickCard(u"Lake FD"_s, u"Edit"_s));
        QTRY_VERIFY(dialog());
        button(dialog(), u"Save"_s)->click();
        // The reload that follows the save keeps the banner.
        QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), 3);
        QTRY_VERIFY(labelTexts(page).contains(u"Agency updated."_s));
        // The reload has to be over before the next step, since click() does nothing on a disabled
        // button and the refresh would be lost.
        QTRY_VERIFY(button(w->window.get(), u"Refresh"_s)->isEnabled());

        // Three so far: the first list, the save and the reload after it. Only the refresh steps
        // raise it to four; the two refusals have to leave it at three.
        int requests = 3;
        if (step.startsWith(u"refresh")) {
            if (step == u"refreshFails") {
                w->backend.onJson("GET", kAgency,
                                  json{{"success", false}, {"error", "county unknown"}});
            }
            button(w->window.get(), u"Refresh"_s)->click();
            requests = 4;
            QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), requests);
            QTRY_VERIFY(button(w->window.get(), u"Refresh"_s)->isEnabled());
        } else if (step == u"editNoId") {
            QVERIFY(clickCard(u"Hill FD"_s, u"Edit"_s));
        } else {
            QVERIFY(clickCard(u"Hill FD"_s, u"Delete"_s));
            QTRY_VERIFY(w->window->findChild<Dialog*>());
            button(w->window->findChild<Dialog*>(), u"Delete"_s)->click();
        }
        for (const QString& banner : banners) {
            QTRY_VERIFY(labelTexts(page).contains(banner));
        }
        // With no new banner to wait for, the wait is for the old one to go. In the other rows the
        // new banner has already been waited for, and the check below shows that it replaced the
        // old one and does not stand beside it.
        if (banners.isEmpty()) {
            QTRY_VERIFY(!labelTexts(page).contains(u"Agency updated."_s));
        }
        QVERIFY(!labelTexts(page).contains(u"Agency updated."_s));
        QCOMPARE(w->backend.requestsTo(kAgency).size(), requests);
    }

    // What a search leaves drawn, in a short directory and in a long one; the Edit of a card the
    // search left opens that agency, and clearing the search draws every card again.
    void search_data()
    {
        QTest::addColumn<int>("filler");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // Zero gives a directory of 3 rows, and kLong one of 1203, which is past the length
        // handled in the asking turn. Both have to give the same answers.
        for (const int filler : {0, kLong}) {
            const QByteArray size = filler ? "long: " : "short: ";
            QTest::newRow(size + "name, any case")
                << filler << u"LAKE"_s << QStringList{u"Lake FD"_s};
            // The spaces around the word must be trimmed. It then finds Lake FD by its county and
            // Erie Township Fire by its name, in the order of the directory.
            QTest::newRow(size + "county and name")
                << filler << u" erie "_s << QStringList{u"Lake FD"_s, u"Erie Township Fire"_s};
            QTest::newRow(size + "code") << filler << u"lk-1"_s << QStringList{u"Lake FD"_s};
            QTest::newRow(size + "dispatch center")
                << filler << u"centr"_s << QStringList{u"Hill EMS"_s};
            // "Lake FD" followed by "LK-1" would contain "fd lk" if the texts were joined for the
            // search, so no match shows that each text is compared by itself.
            QTest::newRow(size + "not across two texts") << filler << u"fd lk"_s << QStringList{};
            // "ZZ" is the state of Lake FD and is drawn on its card, yet it must not be matched.
            QTest::newRow(size + "state is not searched") << filler << u"zz"_s << QStringList{};
        }
    }
    void search()
    {
        QFETCH(int, filler);
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        w->backend.onJson("GET", kAgency, listOf(directory(filler)));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(idle() && cards().count() == 3 + filler);
        QCOMPARE(cardNames().mid(0, 3),
                 (QStringList{u"Lake FD"_s, u"Hill EMS"_s, u"Erie Township Fire"_s}));
        page->searchField()->setText(query);
        // No request is sent for a search, so the wait is for the rows to be built and for the
        // count to fit.
        QTRY_VERIFY(idle() && cards().count() == names.size());
        QCOMPARE(cardNames(), names);
        // The empty message has to show exactly when no name is expected, which covers both
        // directions in one comparison.
        QCOMPARE(labelTexts(page).contains(u"No agencies found"_s), names.isEmpty());
        if (!names.isEmpty()) {
            QCOMPARE(cards().texts(cardShowing(names.last())).mid(0, 1),
                     names.mid(names.size() - 1));
            // The last match is the telling one. For "erie" it is card 1 on the page but row 2 in
            // the directory, so an Edit that used the card's place in the full list would open
            // Hill EMS.
            QVERIFY(clickCard(names.last(), u"Edit"_s));
            QTRY_VERIFY(dialog());
            QCOMPARE(dialog()->field("dept_name")->lineEdit()->text(), names.last());
            button(dialog(), u"Cancel"_s)->click();
            QTRY_VERIFY(!dialog());
        }
        page->searchField()->clear();
        QTRY_VERIFY(idle() && cards().count() == 3 + filler);
        QVERIFY(!labelTexts(page).contains(u"No agencies found"_s));
        QCOMPARE(cardNames().mid(0, 3),
                 (QStringList{u"Lake FD"_s, u"Hill EMS"_s, u"Erie Township Fire"_s}));
        QVERIFY(posts().isEmpty());
    }

    // A refresh in which one agency changed draws that card anew and leaves the others as they
    // were, the search still applied; an equal refresh draws the same.
    void refreshDrawsWhatChanged_data()
    {
        QTest::addColumn<int>("filler");
        QTest::addColumn<QString>("query");
        QTest::newRow("short") << 0 << QString();
        QTest::newRow("short, searched") << 0 << u"lake"_s;
        QTest::newRow("long") << kLong << QString();
        QTest::newRow("long, searched") << kLong << u"lake"_s;
    }
    void refreshDrawsWhatChanged()
    {
        QFETCH(int, filler);
        QFETCH(QString, query);
        w->backend.onJson("GET", kAgency, listOf(directory(filler)));
        open();
        chooseCounty(u"ALL"_s);
        const int all = 3 + filler;
        QTRY_VERIFY(idle() && cards().count() == all);
        page->searchField()->setText(query);
        // "lake" matches Lake FD alone, so one card is left whatever the filler, and card 0 is
        // Lake FD with or without the search.
        const int shown = query.isEmpty() ? all : 1;
        QTRY_VERIFY(idle() && cards().count() == shown);
        QVERIFY(cards().texts(0).contains(u"North 911"_s));
        const QStringList before = cardNames();

        button(w->window.get(), u"Refresh"_s)->click();
        // Only the first load came before this, as the search sends nothing, so the second request
        // is the refresh.
        QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), 2);
        QTRY_VERIFY(idle() && cards().count() == shown);
        QCOMPARE(cardNames(), before);
        QVERIFY(cards().texts(0).contains(u"North 911"_s));

        // Lake FD's dispatch center is the one value that differs from the list before, so names,
        // order and count must all stay.
        w->backend.onJson("GET", kAgency, listOf(directory(filler, "Harbor Dispatch")));
        button(w->window.get(), u"Refresh"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), 3);
        // The count is the same before and after this refresh, so the wait has to be for the new
        // text itself.
        QTRY_VERIFY(idle() && cards().texts(0).contains(u"Harbor Dispatch"_s));
        QVERIFY(!cards().texts(0).contains(u"North 911"_s));
        QCOMPARE(cards().count(), shown);
        QCOMPARE(cardNames(), before);
        // Card 1 exists only without a search. Hill EMS has no code and no state, so it draws
        // three texts and leaves no empty one for the missing fields.
        if (shown > 1) {
            QCOMPARE(cards().texts(1), (QStringList{u"Hill EMS"_s, u"Kent"_s, u"Central"_s}));
            QCOMPARE(cards().buttons(1), (QStringList{u"Edit"_s, u"Delete"_s}));
        }
    }

    // A dispatch centre's name longer than its card is drawn inside the card, cut, beside a
    // county and a state that keep their place on the card too.
    void aLongChipStaysOnItsCard()
    {
        const std::string centre = "Greater Northern Lakes Regional Emergency Communications and "
                                   "Dispatch Authority, Western Division, Night Shift Desk";
        w->backend.onJson("GET", kAgency, listOf(directory(0, centre)));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(idle() && cards().count() == 3);
        // The window is made narrow after the cards are drawn, so they have to be laid out again
        // for a width that cannot hold the long name.
        w->window->resize(500, w->window->height());
        w->nav->resize(w->window->size());
        const PaintedListProbe list = cards();
        // The new layout may come a turn later, and a rectangle read before it would belong to the
        // wide card.
        QTRY_VERIFY(list.cardRect(0).width() < 500);
        const QRect card = list.cardRect(0);
        for (const QString& chip :
             {QString::fromStdString(centre), QStringLiteral("Erie"), QStringLiteral("ZZ")}) {
            const QRect at = list.spanRect(0, chip);
            // Checked apart from the position, so that a chip which takes no room at all is told
            // from one that runs over the edge of the card.
            QVERIFY2(!at.isEmpty(), qPrintable(chip));
            QVERIFY2(card.contains(at), qPrintable(chip));
        }
    }

    // A refresh that changes a card in view and one out of view, removes a card or adds one,
    // with and without a search: every card draws the agency now at its place, the cards that
    // did not change stay where they were, and the Edit of a changed card opens what it draws.
    void refreshRedrawsChangedCards_data()
    {
        QTest::addColumn<int>("filler");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("change");
        // With the three named agencies these make 11 and 1203 rows, one on each side of the
        // length read in the asking turn.
        for (const int filler : {8, kLong}) {
            const QByteArray size = filler == kLong ? "long" : "short";
            for (const QString& query : {QString(), u"station"_s}) {
                const QByteArray name = size + (query.isEmpty() ? "" : ", searched") + ": ";
                QTest::newRow(name + "one in view, one out of view")
                    << filler << query << u"inAndOut"_s;
                QTest::newRow(name + "one removed") << filler << query << u"removed"_s;
                QTest::newRow(name + "last removed") << filler << query << u"lastRemoved"_s;
                QTest::newRow(name + "one added") << filler << query << u"added"_s;
            }
        }
    }
    void refreshRedrawsChangedCards()
    {
        QFETCH(int, filler);
        QFETCH(QString, query);
        QFETCH(QString, change);
        const QList<json> first = directory(filler);
        QList<json> second = first;
        const auto last = second.size() - 1;
        if (change == u"inAndOut"_s) {
            // The first station is drawn in the view of either list, the last one below it.
            second[3]["dispatch_center"] = "Harbor Dispatch";
            // With 8 fillers the last row is index 10, "Station 7", and becomes "Station 7 Annex".
            // It still begins with "Station", so the search keeps it.
            second[last]["dept_name"] = "Station " + std::to_string(filler - 1) + " Annex";
        } else if (change == u"removed"_s) {
            // Index 4 is "Station 1", so each later agency moves up one place, and "Station 0" at
            // index 3 stays for the checks below.
            second.removeAt(4);
        } else if (change == u"lastRemoved"_s) {
            second.removeLast();
        } else {
            second << json{{"id", 99},
                           {"dept_name", "Station Added"},
                           {"dept_code", "S-new"},
                           {"county_name", "Kent"}};
        }
        // What each list draws first on its cards: every agency, or the stations the search
        // leaves.
        auto namesOf = [&](const QList<json>& rows) {
            QStringList out;
            for (const json& row : rows) {
                const QString name = QString::fromStdString(row["dept_name"].get<std::string>());
                // Stands in for the search "station": none of the three named agencies contains
                // that word, and every filler, the Annex and the added row begin with it.
                if (query.isEmpty() || name.startsWith(u"Station"_s)) {
                    out << name;
                }
            }
            return out;
        };
        w->backend.onJson("GET", kAgency, listOf(first));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(idle() && cards().count() == first.size());
        page->searchField()->setText(query);
        QTRY_VERIFY(idle() && cardNames() == namesOf(first));
        // Every card's texts, top to bottom.
        auto drawn = [&] {
            QList<QStringList> out;
            for (int row = 0; row < cards().count(); ++row) {
                out << cards().texts(row);
            }
            return out;
        };
        const QList<QStringList> before = drawn();
        // Taken before the refresh, to see later that redrawing the cards did not scroll the list.
        const int top = cards().list()->verticalScrollBar()->value();

        w->backend.onJson("GET", kAgency, listOf(second));
        button(w->window.get(), u"Refresh"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), 2);
        // Each of the four changes alters the list of names, through the Annex in the first, so
        // this wait cannot be met by the cards of the old list.
        QTRY_VERIFY(idle() && cardNames() == namesOf(second));
        const int station = cardShowing(u"Station 0"_s);
        QVERIFY(station >= 0);
        // The place of "Station 0" is 3 without a search and 0 with one; in both it has to be in
        // the visible part, so that its redraw is one the admin would see.
        QVERIFY(cards().list()->rowRect(station).intersects(cards().list()->viewport()->rect()));
        QCOMPARE(cards().texts(station).contains(u"Harbor Dispatch"_s), change == u"inAndOut"_s);
        if (change == u"inAndOut"_s) {
            QCOMPARE(cards().list()->verticalScrollBar()->value(), top);
            const QString annex = u"Station %1 Annex"_s.arg(filler - 1);
            const int end = cards().count() - 1;
            QCOMPARE(cards().texts(end).value(0), annex);
            const QList<QStringList> after = drawn();
            for (int row = 0; row < after.size(); ++row) {
                // Comparing place by place works only for this change, which keeps the number and
                // order of the rows. The two changed cards are left out.
                if (row != station && row != end) {
                    QCOMPARE(after[row], before[row]);
                }
            }
            // The changed card at the end must carry the new agency in its action as well as in
            // its text, so the editor has to open with the Annex name.
            QVERIFY(clickCard(annex, u"Edit"_s));
            QTRY_VERIFY(dialog());
            QCOMPARE(dialog()->field("dept_name")->lineEdit()->text(), annex);
            button(dialog(), u"Cancel"_s)->click();
            QTRY_VERIFY(!dialog());
        }
        QCOMPARE(cards().buttons(0), (QStringList{u"Edit"_s, u"Delete"_s}));
        QVERIFY(posts().isEmpty());
    }

    // A long directory's refresh ends once the rows it replaced are gone, not while they are
    // still being freed beside the new ones, however long freeing them takes: the key of the
    // place that left (keys follow places) is then held by the test's own copy alone.
    void refreshEndsOnceTheRowsItReplacedAreFreed()
    {
        // The test reads the lifetime of the old rows from a shared string. QString copies share
        // one buffer, and isDetached() is true once a single copy is left.
        const QList<json> first = directory(kLong);
        QList<json> second = first;
        second.removeAt(4);
        w->backend.onJson("GET", kAgency, listOf(first));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(idle() && cards().count() == first.size());
        // Keys follow places, so going from 1203 rows to 1202 drops the last place's key, although
        // the agency removed is the one at index 4.
        const QString left = cards().keys().constLast();
        QVERIFY(!left.isEmpty());
        // The page has to hold a copy of this key too. If it did not, the string would be detached
        // from the start and the checks below would show nothing.
        QTRY_VERIFY(!left.isDetached());

        // What is let go of from now on waits behind this until the gate opens.
        ReleaseGate gate;
        w->backend.onJson("GET", kAgency, listOf(second));
        button(w->window.get(), u"Refresh"_s)->click();
        QTRY_VERIFY(cards().count() == second.size() && !cards().keys().contains(left));
        // Either the page still counts as busy, or the old rows have already let go of the key.
        // Idle with the key still shared is the one state not allowed.
        QVERIFY2(!idle() || left.isDetached(),
                 "the directory read as refreshed while the rows it replaced were still held");
        gate.open();
        // With the gate open the old rows can be freed, and only then may the page become idle,
        // with the test's copy as the last one.
        QTRY_VERIFY(idle());
        QVERIFY(left.isDetached());
    }

    // The dialog's problem shows where the admin is looking, whatever the window's size.
    void theNameProblemShowsInTheDialogsView_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("the smallest window") << QSize(420, 380);
        QTest::newRow("a large window") << QSize(1440, 900);
    }
    void theNameProblemShowsInTheDialogsView()
    {
        QFETCH(QSize, window);
        w->window->resize(window);
        // The navigation is sized by hand along with the window, so that the page and the dialog
        // are laid out for the size under test.
        w->nav->resize(window);
        w->backend.onJson("GET", kAgency, listOf(QList<json>{}));
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"No agencies found"_s));
        button(w->window.get(), u"Add Agency"_s)->click();
        QTRY_VERIFY(dialog());
        button(dialog(), u"Save"_s)->click();
        QPointer<QLabel> problem = nullptr;
        // The lambda runs again at each poll of the macro and the assignment is the tested value,
        // so the wait ends with the label in hand. Hidden labels are passed over, as the text may
        // be in place before it is shown.
        QTRY_VERIFY(problem = [this]() -> QLabel* {
            for (QLabel* label : dialog()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == u"Agency name is required."_s) {
                    return label;
                }
            }
            return nullptr;
        }());
        WidgetHelpers::settle();
        // Settling may replace widgets, so the pointer is checked again before it is used.
        QVERIFY(problem);
        // The visible region is what is left after clipping by the parents, so a label scrolled
        // partly out of the dialog's view gives a smaller rectangle than its own.
        QCOMPARE(problem->visibleRegion().boundingRect(), problem->rect());
        // The label's own rectangle starts at 0, 0, so it is mapped into the window's coordinates
        // before the two are compared.
        const QRect drawn(problem->mapTo(w->window.get(), QPoint(0, 0)), problem->size());
        QVERIFY(w->window->rect().contains(drawn));
    }

    // The kind in force looks chosen: its button is drawn unlike the other two.
    void theChosenKindShows()
    {
        Theme::apply(w->themes.themeData());
        // The style sheet belongs to the whole application and would stay for the tests that
        // follow. The guard clears it on every way out, also when a failed check returns early.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        open();
        // Averages the colour over the whole button, so the fill, border and text all count and no
        // single pixel decides.
        const auto tone = [this](const QString& label) {
            const QImage image = button(w->window.get(), label)->grab().toImage();
            qint64 r = 0, g = 0, b = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    r += c.red();
                    g += c.green();
                    b += c.blue();
                }
            }
            // At least one, so that an empty image gives black and not a division by zero.
            const qint64 n = std::max<qint64>(1, qint64(image.width()) * image.height());
            return QColor(int(r / n), int(g / n), int(b / n));
        };
        // The sum of the three channel differences, from 0 to 765. For example (200, 60, 60)
        // against (240, 240, 240) gives 40 + 180 + 180 = 400, well above the 60 asked for below,
        // which is an average of 20 in each channel.
        const auto apart = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        const QStringList kinds{u"Fire"_s, u"Police"_s, u"EMS"_s};
        // Each kind is chosen in turn and compared with the other two, so a label that happens to
        // look different cannot pass for the mark of the choice.
        for (const QString& chosen : kinds) {
            button(w->window.get(), chosen)->click();
            QTRY_VERIFY(button(w->window.get(), chosen)->isChecked());
            QTRY_VERIFY(idle());
            for (const QString& other : kinds) {
                if (other != chosen) {
                    QVERIFY2(apart(tone(chosen), tone(other)) > 60,
                             qPrintable(chosen + u" against "_s + other));
                }
            }
        }
    }

    void dialogKeepsInputWithoutName()
    {
        w->backend.onJson("GET", kAgency, listOf(QList<json>{}));
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"No agencies found"_s));
        button(w->window.get(), u"Add Agency"_s)->click();
        QTRY_VERIFY(dialog());
        // A new agency starts with the county chosen on the page, here "ALL" with the code "99".
        QCOMPARE(dialog()->field("county_name")->lineEdit()->text(), u"ALL"_s);
        QCOMPARE(dialog()->field("county_code")->lineEdit()->text(), u"99"_s);
        // Filled in before the refused Save, to show below that the name check leaves the other
        // fields as they were.
        dialog()->field("dispatch_center")->lineEdit()->setText(u"Central"_s);
        button(dialog(), u"Save"_s)->click();
        QTRY_VERIFY(labelTexts(dialog()).contains(u"Agency name is required."_s));
        QVERIFY(posts().isEmpty());
        QCOMPARE(dialog()->field("dispatch_center")->lineEdit()->text(), u"Central"_s);
        // The spaces must be trimmed before sending: the body below carries "Hill EMS" without
        // them.
        dialog()->field("dept_name")->lineEdit()->setText(u" Hill EMS "_s);
        button(dialog(), u"Save"_s)->click();
        QTRY_COMPARE(posts().size(), 1);
        const auto body = posts().first().json();
        // The body is compared as text, so the order of the keys counts as well as their values.
        // Id 0 stands for an agency not yet saved, and fields left blank are sent as empty strings
        // and not left out.
        QCOMPARE(QString::fromStdString(body.dump()),
                 u"{\"action\":\"save\",\"agency\":\"fire\",\"id\":0,\"dept_name\":\"Hill EMS\","
                 u"\"dept_code\":\"\",\"county_name\":\"ALL\",\"county_code\":\"99\","
                 u"\"dispatch_center\":\"Central\",\"state\":\""_s +
                     HomeState::code + u"\",\"zip_code\":\"\"}"_s);
        // A save with id 0 is reported as created, whereas the save of a listed agency in
        // successBannerGoesWithTheNextState() is reported as updated.
        QTRY_VERIFY(labelTexts(page).contains(u"Agency created."_s));
    }
};

// Supplies main() with the application object the widgets need. The class with Q_OBJECT is
// declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestAgenciesAdmin)
#include "test_agencies_admin.moc"
