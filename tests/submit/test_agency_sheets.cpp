// The dispatch-centre and responding-agencies cards and their sheets on the real submit
// screen, read from what they draw and what the fake backend receives: search, ticks and role
// badges, "Clear Selection", "Retry", the typeahead's choice, and the dimmed look outside the
// home state.
#include "platform/home_state.h"
#include "submit/agency_picker_sheet.h"
#include "submit/submit.h"
#include "submit/submit_agencies.h"
#include "submit/submit_draft_notice.h"
#include "submit_world.h"
#include "support/key_helpers.h"
#include "support/widget_helpers.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

namespace {
// The fake directory's rows carry this county and the tests choose the same one, so a search for
// "mas" also finds Lebanon Fire, whose own name does not hold those letters.
const char* const kCounty = "Mason";

// Answers a GET of agency_departments.php from its query alone: the centre list when centers_only
// is there, else the rows of the asked kind, narrowed by dispatch_center. An unknown or missing
// kind still succeeds, with no departments. The failure switch comes in with each call, so a test
// can change it between two requests.
ScriptedReply directoryAnswer(const RecordedRequest& r, bool failFire)
{
    // The query writes a space as "+", which QUrlQuery leaves as it is. Turned into %20 first,
    // "North+Comm" decodes to "North Comm" and can equal a row's centre; left alone, no filtered
    // request would find a department.
    const auto query = QUrlQuery(QString::fromLatin1(r.rawQuery).replace(u'+', u"%20"_s));
    const auto center = query.queryItemValue(u"dispatch_center"_s, QUrl::FullyDecoded);
    const auto kind = query.queryItemValue(u"agency"_s);
    // Checked before the kind, since this request wants centres and not departments. The two
    // entries differ in shape: an object that names its counties and a bare string, and the picker
    // has to show both.
    if (query.hasQueryItem(u"centers_only"_s)) {
        return ScriptedReply::json(
            {{"success", true},
             {"dispatch_centers",
              {{{"name", "North Comm"}, {"counties", {kCounty}}}, "South Comm"}}});
    }
    // Only the fire list fails here; police and EMS go on to answer normally. The status 503 is
    // what the sheet later shows after the county's name.
    if (kind == u"fire" && failFire) {
        return ScriptedReply::json({{"success", false}}, 503);
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (kind == u"fire") {
        // The order here is not the order shown: the sheet lists Deerfield, Lebanon, Mason.
        // Deerfield has no dispatch centre and carries markup in its name, and the tests lean on
        // both.
        rows = {{{"dept_name", "Mason Fire"},
                 {"dept_code", "MFD"},
                 {"county_name", kCounty},
                 {"dispatch_center", "North Comm"}},
                {{"dept_name", "Deerfield <b>Fire</b>"},
                 {"dept_code", "DFD"},
                 {"county_name", kCounty}},
                {{"dept_name", "Lebanon Fire"},
                 {"dept_code", "LFD"},
                 {"county_name", kCounty},
                 {"dispatch_center", "South Comm"}}};
    } else if (kind == u"police") {
        // Neither the police nor the EMS rows name a centre, so a filtered request gets an empty
        // list for these kinds. Unfiltered, each has the two rows that the keyboard test needs.
        rows = {{{"dept_name", "Mason PD"}, {"dept_code", "MPD"}, {"county_name", kCounty}},
                {{"dept_name", "Lebanon PD"}, {"dept_code", "LPD"}, {"county_name", kCounty}}};
    } else if (kind == u"ems") {
        rows = {{{"dept_name", "Mason EMS"}, {"dept_code", "MEMS"}, {"county_name", kCounty}},
                {{"dept_name", "Lebanon EMS"}, {"dept_code", "LEMS"}, {"county_name", kCounty}}};
    }
    // Made an array at once, so that a filter which drops every row sends [] and not null.
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        // A row without a centre counts as "", which matches no centre asked for. Asked for "North
        // Comm", the three fire rows come down to Mason Fire alone; with no centre in the query
        // all three are kept.
        if (center.isEmpty() ||
            row.value("dispatch_center", std::string()) == center.toStdString()) {
            kept.push_back(row);
        }
    }
    return ScriptedReply::json({{"success", true}, {"departments", kept}});
}

// Reads the names from the model behind the list, row by row, so the result has the order and the
// filtering the sheet applied. It covers rows scrolled out of sight too, and is empty when nothing
// matches.
QStringList shownNames(QListView* list)
{
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        out.append(list->model()->index(i, 0).data().toString());
    }
    return out;
}

// A widget with no graphics effect, or with one of another type, counts as fully opaque:
// qobject_cast gives null for both.
double opacity(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}
} // namespace

// Each test gets its own world from init(), shows the screen with open(), loads the three agency
// lists with chooseCounty() and then works on a sheet between openSheet() and closeSheet(). Tests
// that need another start, such as an opened draft, build the page themselves.
class TestAgencySheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sheetSearchNarrowsTheList_data();
    void sheetSearchNarrowsTheList();
    void marksAndRowsChooseWithRoles();
    void keyboardChoosesAgencies_data();
    void keyboardChoosesAgencies();
    void failedKindShowsRetry();
    void openedDraftKeepsItsChoicesWhenTheCountyFails();
    void typedTextChoosesAfterThePause();
    void centrePickerChoosesAndNotesTheFilter_data();
    void centrePickerChoosesAndNotesTheFilter();
    void controlsAreDimmedOutsideTheHomeState();

private:
    std::unique_ptr<SubmitWorld> w;
    // Owned here, while the world gets only a pointer to it. The typeahead's pause ends when a
    // test calls advance(), not by real waiting.
    std::unique_ptr<ManualScheduler> time;
    // Guarded, because the page can be deleted while the test object lives on; cleanup() asks it
    // before touching the page.
    QPointer<SubmitPage> page;
    // Read anew for each request by the handler that open() installs, so a test fails the first
    // load and lets "Retry" succeed by flipping it.
    bool failFire = false;
    // Read only by the handler of the opened-draft test; the one from open() does not look at it.
    bool failAll = false;

    // Shows an empty form for user 40 at level 3 and waits until the incident types have loaded.
    // The handler goes in before the page is built, so that any directory request the page makes
    // at its start already has an answer.
    void open()
    {
        w->backend.onHandler(
            "GET", SubmitWorld::path("agency_departments.php"),
            [this](const RecordedRequest& r) { return directoryAnswer(r, failFire); });
        w->signInDispatcher(3);
        page = new SubmitPage(w->services(), ScreenFixture::user(3, 40));
        w->nav->push(page);
        QTRY_VERIFY(!page->controller()->form().types.loading);
    }
    // Sets the county as if typed by hand, which makes the form ask for its fire, police and EMS
    // lists, and returns when all three have been answered.
    void chooseCounty()
    {
        page->controller()->location().setCountyManual(QString::fromLatin1(kCounty));
        const auto& a = page->controller()->form().agencies;
        // Both halves are needed. The loading flags are also false before the requests start, and
        // the request count alone would pass before the answers are in. The count is "at least"
        // three because centre lists are asked for on the same route.
        QTRY_VERIFY(w->backend.requestsTo(SubmitWorld::path("agency_departments.php")).size() >=
                        3 &&
                    !a.fire.loading && !a.police.loading && !a.ems.loading);
    }
    // Opens one kind's sheet from its button on the card. The sheet is looked up by type in the
    // whole window, so an earlier one has to be gone first, or findChild could hand that back.
    AgencySheet* openSheet(const QString& kind)
    {
        WidgetHelpers::click(page->agenciesCard()->button(kind)->expandButton());
        AgencySheet* sheet = nullptr;
        // On failure QTRY_VERIFY does a plain "return;", which does not compile in a function that
        // returns a pointer, so it sits in a lambda of its own. After a timeout the helper returns
        // null.
        [&]() { QTRY_VERIFY((sheet = w->window->findChild<AgencySheet*>())); }();
        return sheet;
    }
    // Waits until the sheet object is deleted and not merely hidden, so the next openSheet() finds
    // the new one. Pointers to the sheet or its list must not be used afterwards.
    void closeSheet(AgencySheet* sheet)
    {
        QPointer<AgencySheet> gone(sheet);
        WidgetHelpers::click(sheet->doneButton());
        WidgetHelpers::settle();
        QTRY_VERIFY(!gone);
    }
    // A click on a row of the sheet, on its mark or on its title.
    void clickRow(AgencySheet* sheet, int row, bool onMark)
    {
        // The place to click comes from the row's laid-out rectangle. The mark's position is asked
        // of the delegate that draws it; the title is taken a quarter of the way across, so a row
        // 400 pixels wide that starts at 0 is clicked at x = 100.
        auto* list = sheet->list();
        const QRect r = list->visualRect(list->model()->index(row, 0));
        const QPoint at = onMark ? AgencyRowDelegate::markRect(r).center()
                                 : QPoint(r.left() + r.width() / 4, r.center().y());
        WidgetHelpers::click(list->viewport(), at);
    }
};

void TestAgencySheets::init()
{
    w = std::make_unique<SubmitWorld>();
    time = std::make_unique<ManualScheduler>();
    // Has to be in place before a page is built, since the page takes its services from this
    // world.
    w->world.scheduler = time.get();
    // One test object runs all the tests and data rows, so a switch left on would carry over into
    // the next one.
    failFire = false;
    failAll = false;
}

void TestAgencySheets::cleanup()
{
    // The page goes first, while the scheduler and the backend it uses still exist. It is null
    // when a test stopped before building one.
    if (page) {
        page->dispose();
    }
    // Lets the work that disposing of the page left in the event loop finish before the objects
    // below it are destroyed.
    WidgetHelpers::settle();
    time.reset();
    w.reset();
}

void TestAgencySheets::sheetSearchNarrowsTheList_data()
{
    QTest::addColumn<QString>("typed");
    // The names in the order the sheet shows them, not that of the server.
    QTest::addColumn<QStringList>("names");
    QTest::newRow("nothing typed")
        << QString() << QStringList{u"Deerfield <b>Fire</b>"_s, u"Lebanon Fire"_s, u"Mason Fire"_s};
    // Two leading spaces and capitals: the search ignores both when it compares.
    QTest::newRow("by name, any case") << u"  LEBANON"_s << QStringList{u"Lebanon Fire"_s};
    QTest::newRow("by county") << u"mas"_s
                               << QStringList{u"Deerfield <b>Fire</b>"_s, u"Lebanon Fire"_s,
                                              u"Mason Fire"_s};
    QTest::newRow("by code") << u"lfd"_s << QStringList{u"Lebanon Fire"_s};
    // Only Mason Fire has "North Comm" as its centre; no name, code or county holds the word.
    QTest::newRow("by centre") << u"north"_s << QStringList{u"Mason Fire"_s};
    QTest::newRow("no match") << u"zzz"_s << QStringList{};
}

void TestAgencySheets::sheetSearchNarrowsTheList()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    open();
    chooseCounty();
    auto* sheet = openSheet(u"fire"_s);
    QCOMPARE(AgencySheet::titleFor(u"fire"_s), u"Fire Departments"_s);
    QTest::keyClicks(sheet->searchField(), typed);
    // The field keeps the text exactly as typed, leading spaces included; trimming is done only
    // for the comparison.
    QCOMPARE(sheet->searchField()->text(), typed);
    QCOMPARE(shownNames(sheet->list()), names);
    // Server text is drawn as it came, never as markup: the title is the raw name.
    if (names.contains(u"Deerfield <b>Fire</b>"_s)) {
        // Whenever Deerfield is listed it sorts first, so row 0 is the one to look at. It has no
        // centre, so its subtitle ends after the county.
        QVERIFY(
            sheet->list()->model()->index(0, 0).data(AgencyListModel::SubtitleRole).toString() ==
            u"Code: DFD • County: Mason"_s);
    }
    closeSheet(sheet);
    // Reopened, the sheet starts with an empty search and the whole list.
    sheet = openSheet(u"fire"_s);
    QVERIFY(sheet->searchField()->text().isEmpty());
    QCOMPARE(shownNames(sheet->list()).size(), 3);
    closeSheet(sheet);
}

void TestAgencySheets::marksAndRowsChooseWithRoles()
{
    open();
    chooseCounty();
    // Guarded like the list below: if a click closed the sheet, the checks would see null instead
    // of a dangling pointer.
    QPointer sheet = openSheet(u"fire"_s);
    const QPointer list = sheet->list();
    QVERIFY(!sheet->clearButton()->isVisible());
    // Reads the colour really painted at the centre of a row's mark, which the model's roles
    // cannot tell. The grabbed image is in device pixels, so the point is scaled: at a ratio of 2
    // the logical point (20, 30) is read at (40, 60).
    const auto markColour = [list](int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        const QImage shot = list->viewport()->grab().toImage();
        const QPointF at =
            QPointF(AgencyRowDelegate::markRect(r).center()) * shot.devicePixelRatio();
        return shot.pixelColor(at.toPoint());
    };
    // Taken before anything is ticked, as the colour to compare both ticked and unticked rows with
    // later.
    const QColor unticked = markColour(2);
    // Mason Fire (row 2) by its mark, then Deerfield (row 0) by its title.
    clickRow(sheet, 2, true);
    QTRY_VERIFY(list->model()->index(2, 0).data(AgencyListModel::SelectedRole).toBool());
    QVERIFY(sheet);
    clickRow(sheet, 0, false);
    QTRY_VERIFY(list->model()->index(0, 0).data(AgencyListModel::SelectedRole).toBool());
    // The first department ticked leads and the next one joins as mutual aid, whatever their
    // places in the list: row 2 was ticked before row 0.
    QCOMPARE(list->model()->index(2, 0).data(AgencyListModel::BadgeRole).toString(), u"Primary"_s);
    QCOMPARE(list->model()->index(0, 0).data(AgencyListModel::BadgeRole).toString(),
             u"Mutual Aid"_s);
    // Read out as drawn: a ticked row is checked, and says the part its agency plays.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    // The accessible children are taken by row number: 2 is Mason, 0 is Deerfield, and 1 is
    // Lebanon, which nobody ticked and which must still be offered as checkable.
    QVERIFY(rows->child(2)->state().checked);
    QVERIFY(rows->child(0)->state().checked);
    QVERIFY(rows->child(1)->state().checkable);
    QVERIFY(!rows->child(1)->state().checked);
    QVERIFY(rows->child(2)->text(QAccessible::Description).startsWith(u"Primary, "_s));
    QVERIFY(rows->child(0)->text(QAccessible::Description).startsWith(u"Mutual Aid, "_s));
    QVERIFY(markColour(2) != unticked);
    // A row left alone looks just as row 2 did before its tick, so the change of colour belongs to
    // the tick and not to a repaint of the whole list.
    QCOMPARE(markColour(1), unticked);
    QVERIFY(sheet->clearButton()->isVisible());
    // A tap on the primary's title hands the lead to the other one.
    clickRow(sheet, 2, false);
    QTRY_COMPARE(list->model()->index(0, 0).data(AgencyListModel::BadgeRole).toString(),
                 u"Primary"_s);
    closeSheet(sheet);

    const QPointer card = page->agenciesCard();
    const QPointer fire = card->button(u"fire"_s);
    // The button's field names the lead, now Deerfield. The label under it lists both departments
    // with Mason still first, so passing on the lead does not reorder that list.
    QCOMPARE(fire->field()->text(), u"Deerfield <b>Fire</b>"_s);
    QCOMPARE(fire->summaryLabel()->text(), u"Mason Fire, Deerfield <b>Fire</b>"_s);
    // With automatic format detection the label would take the name's tags for markup and show it
    // in bold without them.
    QCOMPARE(fire->summaryLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(card->summaryLabel()->text(),
             u"Primary: Deerfield <b>Fire</b>\nMutual Aid: Mason Fire"_s);
    // The first agency brought its centre.
    QCOMPARE(page->dispatchCenterCard()->field()->text(), u"North Comm"_s);

    sheet = openSheet(u"fire"_s);
    // Clears both departments at once. The button hides itself again because nothing is left to
    // clear, and the card falls back to its placeholder with no summary.
    WidgetHelpers::click(sheet->clearButton());
    QTRY_VERIFY(!sheet->clearButton()->isVisible());
    closeSheet(sheet);
    QVERIFY(fire->field()->text().isEmpty());
    QCOMPARE(fire->field()->placeholderText(), u"Select Fire Departments"_s);
    QVERIFY(card->summaryLabel()->isHidden());
}

// Every kind's sheet is used from the keyboard: Tab from the search into the list, the arrows
// and Home move the row, Space ticks it as its mark does, Return presses it as its title does.
void TestAgencySheets::keyboardChoosesAgencies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fire") << u"fire"_s;
    QTest::newRow("police") << u"police"_s;
    QTest::newRow("ems") << u"ems"_s;
}

void TestAgencySheets::keyboardChoosesAgencies()
{
    QFETCH(QString, kind);
    open();
    chooseCounty();
    // Key events and focus changes need an active window; without it focusWidget() below would not
    // report the list.
    QVERIFY(KeyHelpers::activate(w->window.get()));
    const QPointer sheet = openSheet(kind);
    const QPointer list = sheet->list();
    const auto ticked = [list](int row) {
        return list->model()->index(row, 0).data(AgencyListModel::SelectedRole).toBool();
    };
    // The steps below use rows 0 and 1, so every kind's list needs at least two departments.
    QVERIFY(list->model()->rowCount() >= 2);
    sheet->searchField()->setFocus(Qt::TabFocusReason);
    KeyHelpers::press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    KeyHelpers::press(Qt::Key_Down);
    KeyHelpers::press(Qt::Key_Space);
    QTRY_VERIFY(ticked(1));
    QVERIFY(!ticked(0));
    // Home goes back to row 0, where Return ticks an unticked row. The tick on row 1 must survive
    // this, as several departments can be chosen.
    KeyHelpers::press(Qt::Key_Home);
    KeyHelpers::press(Qt::Key_Return);
    QTRY_VERIFY(ticked(0));
    QVERIFY(ticked(1));
    // Space on a ticked row unticks it, and the keyboard's row stayed where it was.
    KeyHelpers::press(Qt::Key_Down);
    // Down from row 0 reaches row 1 only if ticking did not move the current row, so this also
    // checks that the list kept its place.
    KeyHelpers::press(Qt::Key_Space);
    QTRY_VERIFY(!ticked(1));
    QVERIFY(ticked(0));
    QVERIFY(list);
    // Copied out now, because the list goes away with the sheet. Row 0 is the one choice left, so
    // its name must be in the card's field.
    const QString first = list->model()->index(0, 0).data().toString();
    QVERIFY(sheet);
    closeSheet(sheet);
    QCOMPARE(page->agenciesCard()->button(kind)->field()->text(), first);
}

void TestAgencySheets::failedKindShowsRetry()
{
    failFire = true;
    open();
    chooseCounty();
    const QPointer sheet = openSheet(u"fire"_s);
    QVERIFY(sheet->errorLabel()->isVisible());
    // The message names the county and, in brackets, the status it answered with.
    QCOMPARE(sheet->errorLabel()->text(), u"Some counties failed: Mason (503)"_s);
    QCOMPARE(sheet->errorLabel()->palette().color(QPalette::WindowText), Theme::error());
    QCOMPARE(shownNames(sheet->list()), QStringList{});
    failFire = false;
    WidgetHelpers::click(sheet->retryButton());
    // The handler reads the switch at each request, so flipping it is enough for "Retry" to get
    // the whole list: no centre is chosen, and all three rows come back.
    QTRY_COMPARE(shownNames(sheet->list()).size(), 3);
    QVERIFY(!sheet->errorLabel()->isVisible() && !sheet->retryButton()->isVisible());
    closeSheet(sheet);
}

// A draft opened while its county's lists cannot be read: its centre stays in the field, the
// sheet shows the failure with "Retry", the retried list brings back the draft's fire department
// with its stored role, and the save sends both.
void TestAgencySheets::openedDraftKeepsItsChoicesWhenTheCountyFails()
{
    failAll = true;
    // Stands in for open(), which would show an empty form: this page loads its draft and that
    // draft's county lists at the start, so the failure has to be set up beforehand.
    w->backend.onHandler("GET", SubmitWorld::path("agency_departments.php"),
                         [this](const RecordedRequest& r) {
                             return failAll ? ScriptedReply::json({{"success", false}}, 503)
                                            : directoryAnswer(r, false);
                         });
    w->signInDispatcher(3);
    // Mason Fire is the draft's only department, yet stored as mutual aid. A sole department
    // chosen by hand would lead, so seeing "Mutual Aid" later shows that the stored role came
    // back.
    const nlohmann::ordered_json payload = {
        {"street", "9 Elm St"},
        {"city", "Mason"},
        {"state", HomeState::code.toStdString()},
        {"text", "Barn fire"},
        {"incident_type_id", 2},
        {"county_name", kCounty},
        {"dispatch_center", "North Comm"},
        {"dept_codes", {"MFD"}},
        {"fire_dept_codes", {"MFD"}},
        {"responding_departments",
         {{{"code", "MFD"}, {"name", "Mason Fire"}, {"role", "mutual_aid"}}}}};
    w->backend.onJson(
        "GET", SubmitWorld::path("incident_draft_get.php"),
        {{"success", true},
         {"draft", {{"id", 42}, {"user_id", 40}, {"can_edit", true}, {"payload", payload}}}});
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40), 42);
    w->nav->push(page);
    const auto& form = page->controller()->form();
    // The id alone is not enough: the load is over only when the busy flag has dropped as well.
    QTRY_VERIFY(form.draft.loadedId && !form.draft.busy);

    const QPointer centre = page->dispatchCenterCard();
    QCOMPARE(centre->field()->text(), u"North Comm"_s);
    // The county's lists were not read: its centres are not said to be none.
    QCOMPARE(centre->noteLabel()->text(), u"Dispatch centers could not be loaded."_s);
    // Asked relative to the page, so the answer depends on whether the notice itself was hidden
    // and not on whether the page is on the screen.
    QVERIFY(page->draftNotice()->isVisibleTo(page));
    QVERIFY(page->draftNotice()->textLabel()->text().contains(u"MFD"_s));
    const QPointer sheet = openSheet(u"fire"_s);
    QTRY_VERIFY(sheet->errorLabel()->isVisible());
    QVERIFY(sheet);
    QCOMPARE(sheet->errorLabel()->text(), u"Some counties failed: Mason (503)"_s);
    QVERIFY(sheet->retryButton()->isVisible());
    QCOMPARE(shownNames(sheet->list()), QStringList{});

    failAll = false;
    WidgetHelpers::click(sheet->retryButton());
    // One row and not three: the retried request carries the draft's centre, and only Mason Fire
    // belongs to North Comm.
    QTRY_COMPARE(shownNames(sheet->list()), QStringList{u"Mason Fire"_s});
    QTRY_COMPARE(page->agenciesCard()->summaryLabel()->text(), u"Mutual Aid: Mason Fire"_s);
    closeSheet(sheet);
    // The notice was there for the code MFD, which no list had held; once the fire list has it,
    // nothing is left to warn of.
    QTRY_VERIFY(!page->draftNotice()->isVisibleTo(page));
    QVERIFY(centre);
    QCOMPARE(centre->field()->text(), u"North Comm"_s);

    WidgetHelpers::click(page->saveDraftButton());
    // Asks the backend again on each call, so that QTRY_COMPARE can wait for the request to
    // arrive.
    const auto saves = [this]() {
        return w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php"));
    };
    QTRY_COMPARE(saves().size(), 1);
    const auto body = saves().first().json();
    QCOMPARE(body.value("dispatch_center", std::string()), std::string("North Comm"));
    // The whole text is compared, so a second row, an added key or a changed role fails here.
    QCOMPARE(body["responding_departments"].dump(),
             std::string(R"([{"code":"MFD","name":"Mason Fire","role":"mutual_aid"}])"));
}

void TestAgencySheets::typedTextChoosesAfterThePause()
{
    open();
    chooseCounty();
    // The field on the card itself, not the search of a sheet: typing here chooses an agency
    // without opening anything.
    const QPointer field = page->agenciesCard()->button(u"police"_s)->field();
    QTest::keyClicks(field, u"mason "_s);
    QCOMPARE(field->text(), u"mason "_s);
    time->advance(SubmitController::kTypeaheadDelay);
    QTRY_COMPARE(field->text(), u"Mason PD"_s);
    // The cursor sits at the end of the completed name, and "Mason PD" has 8 characters.
    QCOMPARE(field->cursorPosition(), 8);
    // The choice is stored by department code, not by the name in the field.
    QCOMPARE(page->controller()->form().agencies.police.selectedIds.values(),
             QStringList{u"MPD"_s});
}

// A centre is chosen by a click on its row, or from the search with Tab, Down and Return.
void TestAgencySheets::centrePickerChoosesAndNotesTheFilter_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("click") << false;
    QTest::newRow("keyboard") << true;
}

void TestAgencySheets::centrePickerChoosesAndNotesTheFilter()
{
    QFETCH(bool, keyboard);
    QVERIFY(KeyHelpers::activate(w->window.get()));
    open();
    const QPointer card = page->dispatchCenterCard();
    // No county is chosen in this test, so whatever county the form ends up with came from the
    // centre.
    QCOMPARE(card->noteLabel()->text(), u"Select a dispatch center to auto-populate county."_s);
    QCOMPARE(card->field()->placeholderText(), u"All Dispatch Centers"_s);
    WidgetHelpers::click(card->expandButton());
    DispatchCenterSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = w->window->findChild<DispatchCenterSheet*>()));
    auto texts = [sheet]() {
        QStringList out;
        for (int i = 0; i < sheet->list()->count(); ++i) {
            out.append(sheet->list()->item(i)->text());
        }
        return out;
    };
    // The row for all centres comes first. North Comm was sent with its counties and shows them on
    // a second line; South Comm was sent as a bare name and has one line.
    QCOMPARE(texts(),
             (QStringList{u"All Dispatch Centers"_s, u"North Comm\nMason"_s, u"South Comm"_s}));
    QTest::keyClicks(sheet->searchField(), u"zz"_s);
    // "All" is searched as every row is: the words typed are no part of it.
    QCOMPARE(texts(), (QStringList{u"No dispatch centers found."_s}));
    sheet->searchField()->clear();
    QTest::keyClicks(sheet->searchField(), u"NORTH"_s);
    // One row is left, so both ways of choosing below can aim at the first row.
    QCOMPARE(texts(), (QStringList{u"North Comm\nMason"_s}));
    QPointer<DispatchCenterSheet> open(sheet);
    if (keyboard) {
        sheet->searchField()->setFocus(Qt::OtherFocusReason);
        KeyHelpers::press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet->list());
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Return);
    } else {
        WidgetHelpers::click(sheet->list()->viewport(),
                             sheet->list()->visualItemRect(sheet->list()->item(0)).center());
    }
    // Either sign of closing will do: the sheet is already deleted, or it still exists but has
    // finished.
    QTRY_VERIFY(!open || open->isFinished());
    const auto& f = page->controller()->form();
    // Choosing the centre sets its county and loads the lists filtered by both, which leaves Mason
    // Fire as the only fire department.
    QTRY_VERIFY(!f.agencies.fire.loading && f.agencies.fire.agencies.size() == 1);
    QCOMPARE(f.county.name, QString::fromLatin1(kCounty));
    QVERIFY(card);
    QCOMPARE(card->field()->text(), u"North Comm"_s);
    QCOMPARE(card->noteLabel()->text(), u"Filtering agencies to North Comm"_s);
    const auto fireAsked =
        w->backend.requestsTo(SubmitWorld::path("agency_departments.php")).last();
    // Only the part up to the space is compared, since the space is encoded in the raw query.
    QVERIFY(fireAsked.rawQuery.contains("dispatch_center=North"));
}

void TestAgencySheets::controlsAreDimmedOutsideTheHomeState()
{
    open();
    chooseCounty();
    auto* card = page->agenciesCard();
    QVERIFY(card->otherCentersSwitch()->isVisible());
    QCOMPARE(opacity(card->button(u"ems"_s)), 1.0);
    // Any state but the home one will do: where home is PA it takes OH, otherwise PA.
    page->controller()->location().setState(HomeState::code == u"PA" ? u"OH"_s : u"PA"_s);
    QVERIFY(!card->otherCentersSwitch()->isVisible() && !card->adjacentSwitch()->isVisible());
    for (const auto* kind : {"fire", "police", "ems"}) {
        auto* b = card->button(QString::fromLatin1(kind));
        QVERIFY(!b->isEnabled());
        QCOMPARE(opacity(b), 0.55);
    }
    QVERIFY(!page->dispatchCenterCard()->pickerRow()->isEnabled());
    QCOMPARE(opacity(page->dispatchCenterCard()->pickerRow()), 0.55);
    // A press on a dimmed button opens nothing.
    WidgetHelpers::click(card->button(u"fire"_s));
    // Gives a sheet time to appear before its absence is checked; asked at once, the check could
    // pass too early.
    WidgetHelpers::settle();
    QVERIFY(!w->window->findChild<AgencySheet*>());
}

QTEST_MAIN(TestAgencySheets)
#include "test_agency_sheets.moc"
