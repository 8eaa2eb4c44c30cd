// The submit screen's wiring: what it shows per level, the blocks in the stored order and the
// layout editor, the type and county cards, and one submission typed and clicked through the
// real widgets and dialogs, read back from the fake backend.
#include "backend/app_session.h"
#include "platform/home_state.h"
#include "platform/http.h"
#include "shell/tabs.h"
#include "submit/agency_picker_sheet.h"
#include "submit/quick_buttons.h"
#include "submit/submit.h"
#include "submit/submit_agencies.h"
#include "submit/submit_audio.h"
#include "submit/submit_county.h"
#include "submit/submit_layout_editor.h"
#include "submit/submit_location.h"
#include "submit/submit_social.h"
#include "submit/submit_type.h"
#include "submit_world.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "ui/dialogs.h"
#include "ui/panel.h"
#include "ui/picker_sheet.h"
#include "ui/reorderable_list.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using WidgetHelpers::button;

// Pushes a real SubmitPage into the world's window and works it through clicks, keys and dialogs,
// then reads the outcome from the widgets, the controller's form, the stored preferences and the
// requests the fake backend received. Replies are scripted before the page is pushed or the
// request is sent. A reply can be delayed, left hanging or held by a gate, which lets a test act
// while a request is out. Leaving a page deletes it, so the tests hold pages, dialogs and toasts
// in guarded pointers and wait for them to become null.
class TestSubmitPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void switchesAndSubmitLabelPerLevel_data();
    void switchesAndSubmitLabelPerLevel();
    void blocksFollowTheStoredOrderAndTheEditorStoresIt();
    void quickButtonAndPickerChooseTheType();
    void aQuickButtonPressedFromTheKeyboardKeepsTheFocus_data();
    void aQuickButtonPressedFromTheKeyboardKeepsTheFocus();
    void countyRowIsDisabledOutsideTheHomeState();
    void typedAndClickedSubmissionReachesTheBackend();
    void switchesAndButtonsAreOffWhileSubmitting();
    void leavingDuringTheSubmissionStillShowsItsOutcome();
    void openedDraftShowsItsAgenciesFromTheCountyLists();
    void aFailureToastReadsAsASentence_data();
    void aFailureToastReadsAsASentence();
    void theFormFitsANarrowWindow_data();
    void theFormFitsANarrowWindow();
    void tabLeavesTheDetails_data();
    void tabLeavesTheDetails();
    void keyboardFocusStaysWhereTheUserWorks();
    void anUnknownOutcomeStaysUntilDismissed_data();
    void anUnknownOutcomeStaysUntilDismissed();
    void outcomeOfAnEndedSessionIsNotTold();
    void closingTheWindowAsksWhileWorkIsUnsent_data();
    void closingTheWindowAsksWhileWorkIsUnsent();
    void theCloseQuestionReadsTheSubmissionsOutcome();
    void picksAreHeldAsWork_data();
    void picksAreHeldAsWork();
    void aDraftArrivingOverTypedWordsNamesItself_data();
    void aDraftArrivingOverTypedWordsNamesItself();
    void aFreshFormLeavesTheButtonsWhereTheCallHadThem_data();
    void aFreshFormLeavesTheButtonsWhereTheCallHadThem();

private:
    std::unique_ptr<SubmitWorld> w;
    // Becomes null when the page is deleted, which is how the tests see that Back really left the
    // screen.
    QPointer<SubmitPage> page;

    // Signs the user in, pushes the page and waits until the incident types have loaded, so that a
    // test does not start on a half-filled form.
    void open(int level, qint64 id = 40)
    {
        w->signInDispatcher(level, id);
        page = new SubmitPage(w->services(), ScreenFixture::user(level, id));
        w->nav->push(page);
        QTRY_VERIFY(!page->controller()->form().types.loading);
    }
    // Returns the first dialog found under the window, or null. While one dialog follows another
    // this may still be the earlier one, so callers also check its text.
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }
    // The filled form sent with a scanner clip, through the question about its missing agencies.
    void submitWithAClip()
    {
        ScannerCall call;
        call.callId = 3;
        call.audioUrl = u"https://audio.example/3.mp3"_s;
        // With a clip chosen, the question about missing audio is not asked, and the one about
        // agencies is the only one to answer.
        page->controller()->audio().setSelectedCall(call);
        WidgetHelpers::click(page->submitButton());
        QTRY_VERIFY(dialog() &&
                    WidgetHelpers::labelTexts(dialog()).contains(u"No Responding Agencies"_s));
        WidgetHelpers::click(button(dialog(), u"Continue"_s));
        // Returns once the record has reached the backend. A test whose reply hangs or is held is
        // then surely in the middle of the submission.
        QTRY_COMPARE(w->submissions().size(), 1);
    }
    // Back while the submission is out: the page asks, naming it, and the user leaves.
    void leaveWhileSubmitting()
    {
        WidgetHelpers::click(page->backButton());
        QTRY_VERIFY(dialog() &&
                    WidgetHelpers::labelTexts(dialog()).contains(u"Leave with work not saved?"_s));
        QVERIFY(WidgetHelpers::labelTexts(dialog()).join(u'\n').contains(
            u"An incident is being submitted"_s));
        WidgetHelpers::click(button(dialog(), u"Leave"_s));
        // The page is gone while its request is still open, so whatever is shown from now on has
        // to outlive the page.
        QTRY_VERIFY(!page);
    }
    // Gives an empty title for a block that is not a Panel, so a wrong block fails a comparison
    // and does not crash the test.
    QString blockTitle(QWidget* block) const
    {
        auto* panel = qobject_cast<Panel*>(block);
        return panel ? panel->title() : QString();
    }
};

void TestSubmitPage::init()
{
    w = std::make_unique<SubmitWorld>();
}

void TestSubmitPage::cleanup()
{
    w.reset();
}

void TestSubmitPage::switchesAndSubmitLabelPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("switches");
    QTest::addColumn<QString>("submitLabel");
    QTest::addColumn<bool>("saveDraft");
    QTest::newRow("level 2") << 2 << qint64(40) << 2 << u"Submit For Approval"_s << true;
    QTest::newRow("level 3") << 3 << qint64(40) << 4 << u"Submit"_s << true;
    QTest::newRow("level 5") << 5 << qint64(40) << 6 << u"Submit"_s << true;
    // What is shown does not simply grow with the level: level 6 has two switches, as level 2 has,
    // but a plain Submit label and no Save Draft.
    QTest::newRow("level 6") << 6 << qint64(40) << 2 << u"Submit"_s << false;
}

void TestSubmitPage::switchesAndSubmitLabelPerLevel()
{
    QFETCH(int, level);
    QFETCH(qint64, id);
    QFETCH(int, switches);
    QFETCH(QString, submitLabel);
    QFETCH(bool, saveDraft);
    open(level, id);
    const auto tiles = page->socialSwitches()->tiles();
    QCOMPARE(tiles.size(), switches);
    const auto shown = WidgetHelpers::labelTexts(page->socialSwitches());
    QVERIFY(shown.contains(u"Include Social Media"_s));
    // The count stands for the set shown: ONDREL is there with 4 or 6 switches, the VORN X one
    // with 6 alone.
    QCOMPARE(shown.contains(u"Post to ONDREL"_s), switches >= 4);
    QCOMPARE(shown.contains(u"Post to VORN X — Major Incident"_s), switches == 6);
    QCOMPARE(page->submitButton()->text(), submitLabel);
    // Visibility is asked relative to the page, so the answer tells whether the button is hidden
    // within it, whatever the state of the window. Delete Draft is hidden because no draft is
    // loaded.
    QCOMPARE(page->saveDraftButton()->isVisibleTo(page), saveDraft);
    QVERIFY(!page->deleteDraftButton()->isVisibleTo(page));

    // Turning VORN ONLY on turns Include on and the others off, as drawn.
    if (switches >= 4) {
        // The second switch goes on first, so that VORN ONLY has something to turn off when it
        // goes on after it.
        WidgetHelpers::click(tiles.at(1)->switchButton()); // social only on
        WidgetHelpers::click(tiles.at(2)->switchButton()); // VORN ONLY on
        QVERIFY(tiles.at(0)->isChecked());
        QVERIFY(!tiles.at(1)->isChecked());
        QVERIFY(tiles.at(2)->isChecked());
    }
}

// Runs the order both ways: a stored order decides how the blocks are laid out, and the editor's
// Save writes a new one and rearranges the open page at once.
void TestSubmitPage::blocksFollowTheStoredOrderAndTheEditorStoresIt()
{
    // Two of the five blocks are stored. The other three follow them in their default order:
    // county, dispatch center, agencies.
    SubmitPrefs::blockOrder(40).write({u"location"_s, u"incident_type"_s}, *w->world.prefs);
    open(3);
    QList<QString> titles;
    for (auto* b : page->orderedBlocks()) {
        titles.append(blockTitle(b));
    }
    QCOMPARE(titles, (QStringList{u"Location"_s, u"Incident Type"_s, u"County"_s,
                                  u"Dispatch Center"_s, u"Responding Agencies"_s}));

    WidgetHelpers::click(page->editOrderButton());
    SubmitLayoutEditor* editor = nullptr;
    QTRY_VERIFY((editor = w->window->findChild<SubmitLayoutEditor*>()));
    // The list's keys carry the prefix submit-block- before the name that the preferences store.
    QCOMPARE(editor->list()->keys().first(), u"submit-block-location"_s);
    // A drag of the first row to the last place, as the list reports it.
    editor->list()->moveRow(0, 4);
    QCOMPARE(editor->list()->item(4)->text(), u"Location"_s);
    // Defaults drops the move just made and lists county, dispatch_center, departments,
    // incident_type, location. Taking row 0 to row 2 then puts county behind departments, which
    // gives the order expected below.
    WidgetHelpers::click(editor->defaultsButton());
    QCOMPARE(editor->list()->item(0)->text(), u"County"_s);
    editor->list()->moveRow(0, 2);
    WidgetHelpers::click(editor->saveButton());
    const QStringList expected{u"dispatch_center"_s, u"departments"_s, u"county"_s,
                               u"incident_type"_s, u"location"_s};
    // The store is polled because saving happens in answer to the click and may end after it.
    QTRY_COMPARE(SubmitPrefs::blockOrder(40).read(*w->world.prefs), expected);
    QTRY_VERIFY(SnackBar::current(page));
    QCOMPARE(SnackBar::current(page)->text(), u"Submit layout updated."_s);
    QCOMPARE(blockTitle(page->orderedBlocks().first()), u"Dispatch Center"_s);
}

void TestSubmitPage::quickButtonAndPickerChooseTheType()
{
    open(3);
    const QPointer card = page->typeCard();
    // The quick buttons appear after their data has arrived, so the test waits for their box
    // before it reads them.
    QTRY_VERIFY(card->quickBox()->isVisibleTo(page));
    QVERIFY(card);
    QCOMPARE(card->selector()->text(), u"Select incident type…  ▾"_s);
    // Defaults matched by keyword: "MVA" to type 1, the fire buttons to type 2.
    QStringList labels;
    for (auto* b : card->quickButtons()) {
        labels.append(b->text());
    }
    // The order and number of the buttons are checked as well as the labels: three are shown with
    // the types served here.
    QCOMPARE(labels, (QStringList{u"MVA"_s, u"Misc Fire"_s, u"Working Fire"_s}));
    WidgetHelpers::click(card->quickButtons().first());
    QCOMPARE(card->selector()->text(), u"MVA  ▾"_s);
    QVERIFY(card->quickButtons().first()->isChecked());

    WidgetHelpers::click(card->selector());
    PickerSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
    // The search text "work" leaves the single key 2, Working Fire, visible.
    QTest::keyClicks(sheet->searchField(), u"work"_s);
    QCOMPARE(sheet->visibleKeys(), QStringList{u"2"_s});
    // The match is still item 1 although it is the one key shown: rows that do not match are
    // hidden, not taken out, so the indexes stay as they were.
    auto* row = sheet->list()->item(1);
    QVERIFY(!row->isHidden());
    const auto at = sheet->list()->visualItemRect(row).center();
    // An item view receives its mouse events on the viewport, and visualItemRect() gives viewport
    // coordinates, so the click is sent there.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(page->controller()->form().types.selectedTypeId, 2);
    QCOMPARE(card->selector()->text(), u"Working Fire  ▾"_s);
}

void TestSubmitPage::aQuickButtonPressedFromTheKeyboardKeepsTheFocus_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Space") << Qt::Key_Space;
    QTest::newRow("Return") << Qt::Key_Return;
}

// A quick button pressed from the keyboard picks its type and keeps the focus, so that Tab goes
// on to the next button (it went to the tab bar, nothing being focused).
void TestSubmitPage::aQuickButtonPressedFromTheKeyboardKeepsTheFocus()
{
    QFETCH(Qt::Key, key);
    // Focus is given to widgets of the active window, so the window is activated before Tab and
    // the other keys are used.
    QVERIFY(KeyHelpers::activate(w->window.get()));
    open(3);
    QVERIFY(page);
    const QPointer card = page->typeCard();
    QTRY_VERIFY(card && page && card->quickBox()->isVisibleTo(page));
    QVERIFY(KeyHelpers::tabInto(card->quickButtons().first()));
    KeyHelpers::press(key);
    // The card is checked again on each retry, since events run between them and could delete it.
    QTRY_COMPARE(card ? card->selector()->text() : QString(), u"MVA  ▾"_s);
    // The button is found through the focus and told by its text, not by a pointer kept from
    // before the press. The check therefore holds even if the buttons are made anew when a type is
    // chosen.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY2(focused, "nothing focused after the press");
    QCOMPARE(focused->text(), u"MVA"_s);
    QVERIFY(focused->isChecked());
    KeyHelpers::press(Qt::Key_Tab);
    focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused);
    QCOMPARE(focused->text(), u"Misc Fire"_s);
    QVERIFY(card);
    // Tab moved the focus to Misc Fire without choosing it; the type is still the one picked by
    // the key.
    QCOMPARE(card->selector()->text(), u"MVA  ▾"_s);
}

// Outside the home state the county field and its picker are disabled and the automatic switch is
// hidden. Typing the home state again enables the field, and the switch can then be used.
void TestSubmitPage::countyRowIsDisabledOutsideTheHomeState()
{
    open(3);
    auto* county = page->countyCard();
    QVERIFY(county->countyEdit()->isEnabled());
    QVERIFY(county->autoCountySwitch()->isVisibleTo(page));
    auto* state = page->locationCard()->stateEdit();
    state->setFocus();
    state->selectAll();
    // The other state is typed in lower case, and the field is expected to show it in capitals.
    QTest::keyClicks(state, HomeState::code == u"PA" ? u"oh"_s : u"pa"_s);
    QVERIFY(!county->countyEdit()->isEnabled());
    QVERIFY(!county->pickerButton()->isEnabled());
    QVERIFY(!county->autoCountySwitch()->isVisibleTo(page));
    QCOMPARE(state->text(), HomeState::code == u"PA" ? u"OH"_s : u"PA"_s);

    state->selectAll();
    QTest::keyClicks(state, HomeState::code.toLower());
    QVERIFY(county->countyEdit()->isEnabled());
    // No value was stored for this user, so one click ending in true also shows that the switch
    // starts off.
    WidgetHelpers::click(county->autoCountySwitch()->switchButton());
    QCOMPARE(SubmitPrefs::autoCounty(40).read(*w->world.prefs), true);
}

// Takes one incident from the keyboard to the request body, through the questions in their order:
// missing audio, missing agencies, then the confirmation with the number the backend gave.
void TestSubmitPage::typedAndClickedSubmissionReachesTheBackend()
{
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"), {{"nic", "N-31"}});
    open(3);
    QTest::keyClicks(page->locationCard()->streetEdit(), u"12 Main St"_s);
    QTest::keyClicks(page->locationCard()->cityEdit(), u"Mason"_s);
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    QTRY_VERIFY(!page->typeCard()->quickButtons().isEmpty());
    WidgetHelpers::click(page->typeCard()->quickButtons().first());
    WidgetHelpers::click(page->submitButton());

    QTRY_VERIFY(dialog());
    // No clip is attached, so the first question is about audio. Send for Approval goes on without
    // it.
    QVERIFY(WidgetHelpers::labelTexts(dialog()).contains(u"Audio Required"_s));
    WidgetHelpers::click(button(dialog(), u"Send for Approval"_s));
    // The text is part of the wait: dialog() may still find the audio question for a moment, and
    // clicking in that one would answer the wrong dialog.
    QTRY_VERIFY(dialog() &&
                WidgetHelpers::labelTexts(dialog()).contains(u"No Responding Agencies"_s));
    WidgetHelpers::click(button(dialog(), u"Continue"_s));
    QTRY_VERIFY(dialog() && WidgetHelpers::labelTexts(dialog()).contains(u"Incident Submitted!"_s));
    QVERIFY(WidgetHelpers::labelTexts(dialog()).contains(u"NIC N-31"_s));
    QCOMPARE(w->submissions().size(), 1);
    const auto body = w->submissions().first().json();
    QCOMPARE(body["street"].get<std::string>(), "12 Main St");
    QCOMPARE(body["city"].get<std::string>(), "Mason");
    QCOMPARE(body["text"].get<std::string>(), "Two cars");
    // The quick button chosen was the first, MVA, which stands for type 1.
    QCOMPARE(body["typeid"].get<int>(), 1);
    WidgetHelpers::click(button(dialog(), u"OK"_s));
    // Closing the confirmation starts a fresh form: street and details are empty, the state is the
    // home state and the button has its normal label.
    QTRY_VERIFY(page->locationCard()->streetEdit()->text().isEmpty());
    QVERIFY(page->detailsEdit()->toPlainText().isEmpty());
    QCOMPARE(page->locationCard()->stateEdit()->text(), HomeState::code);
    QCOMPARE(page->submitButton()->text(), u"Submit"_s);
    QVERIFY(page->submitButton()->isEnabled());
}

void TestSubmitPage::switchesAndButtonsAreOffWhileSubmitting()
{
    // The reply never comes, so the page stays in its submitting state for as long as the checks
    // need.
    ScriptedReply hang;
    hang.hang = true;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), hang);
    open(4);
    SubmitWorld::fill(*page->controller());
    page->controller()->setDetails(u"x"_s);
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    submitWithAClip();
    QCOMPARE(page->submitButton()->text(), u"Submitting…"_s);
    // The busy state tells a screen reader what the changed label tells the eye.
    QVERIFY(QAccessible::queryAccessibleInterface(page->submitButton())->state().busy);
    QVERIFY(!page->saveDraftButton()->isEnabled());
    QVERIFY(!page->resetButton()->isEnabled());
    for (auto* tile : page->socialSwitches()->tiles()) {
        QVERIFY(!tile->isEnabled());
    }
}

// A submit screen pushed with a scanner call is left with Back while its record is out: the
// outcome shows over the page the dispatcher went back to, and the call is attached to the
// published incident.
void TestSubmitPage::leavingDuringTheSubmissionStillShowsItsOutcome()
{
    auto published = ScriptedReply::json({{"nic", "N-31"}, {"incident_id", 77}});
    // The delay has to outlast the leaving: the question must open and be answered while the
    // record is still out. An answer that came earlier would be shown on the form itself.
    published.delayMs = 1500;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), published);
    w->backend.onJson("POST", SubmitWorld::path("incident_update.php"), {{"success", true}});
    w->signInDispatcher(3, 40);
    // Gives Back a page to return to, and the test something to compare the top of the stack with.
    const QPointer below = new Screen;
    below->setTitle(u"Scanner"_s);
    w->nav->push(below);
    ScannerCall call;
    call.callId = 3;
    call.audioUrl = u"https://audio.example/3.mp3"_s;
    // The call is handed over when the page is built, as opposed to being set on a finished page,
    // and it brings the clip with it, so no audio question follows.
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40), std::nullopt, call);
    w->nav->push(page);
    QTRY_VERIFY(!page->controller()->form().types.loading);
    SubmitWorld::fill(*page->controller());
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    WidgetHelpers::click(page->submitButton());
    QTRY_VERIFY(dialog() &&
                WidgetHelpers::labelTexts(dialog()).contains(u"No Responding Agencies"_s));
    WidgetHelpers::click(button(dialog(), u"Continue"_s));
    QTRY_COMPARE(w->submissions().size(), 1);

    leaveWhileSubmitting();
    QVERIFY(below);
    QCOMPARE(w->nav->top(), below);

    // The toast is looked up on the window because the page that sent the record no longer exists.
    QTRY_VERIFY(SnackBar::current(w->window.get()));
    QCOMPARE(SnackBar::current(w->window.get())->text(), u"Incident Submitted! NIC N-31"_s);
    QVERIFY(SnackBar::current(w->window.get())->isVisible());
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("incident_update.php")).size(), 1);
    const auto attach = w->backend.requestsTo(SubmitWorld::path("incident_update.php")).first();
    // The id is the incident_id from the submission's reply, and the call id is that of the call
    // the page was opened with.
    QCOMPARE(attach.json()["id"].get<int>(), 77);
    QCOMPARE(attach.json()["call_id"].get<int>(), 3);
}

// A draft opened from the list names its county and agency codes only: the screen loads the
// county's agency lists itself, and the stored fire department shows as chosen on the card.
void TestSubmitPage::openedDraftShowsItsAgenciesFromTheCountyLists()
{
    // Level 2, signed in as the user the draft belongs to; its reply also says that it can be
    // edited and submitted.
    w->signInDispatcher(2, 40);
    const nlohmann::ordered_json draft = {
        {"id", 42},
        {"user_id", 40},
        {"can_edit", true},
        {"can_submit", true},
        {"payload",
         {{"street", "9 Elm St"},
          {"city", "Mason"},
          {"state", "NY"},
          {"text", "Smoke from a barn"},
          {"incident_type_id", 1},
          {"county_name", "Erie"},
          {"dept_codes", {"XFD"}},
          {"fire_dept_codes", {"XFD"}},
          {"responding_departments",
           {{{"code", "XFD"}, {"name", "X Fire"}, {"role", "primary"}}}}}}};
    w->backend.onJson("GET", SubmitWorld::path("incident_draft_get.php"),
                      {{"success", true}, {"draft", draft}});
    w->serveErieFireDepartment("X Fire", "XFD");
    page = new SubmitPage(w->services(), ScreenFixture::user(2, 40), 42);
    w->nav->push(page);

    // Returns the queries in the order they reached the backend. Comparing the whole list catches
    // a missing agency, a changed order and a list asked for twice.
    const auto asked = [this]() {
        QStringList queries;
        for (const auto& r : w->backend.requestsTo(SubmitWorld::path("agency_departments.php"))) {
            queries.append(QString::fromLatin1(r.rawQuery));
        }
        return queries;
    };
    QTRY_COMPARE(asked(), (QStringList{u"agency=fire&county=Erie"_s, u"agency=police&county=Erie"_s,
                                       u"agency=ems&county=Erie"_s}));
    const QPointer fire = page->agenciesCard()->button(u"fire"_s);
    QTRY_COMPARE(fire->summaryLabel()->text(), u"X Fire"_s);
    QVERIFY(fire->summaryLabel()->isVisibleTo(page));
    // The role comes from the draft's responding_departments, where XFD is stored as primary.
    QCOMPARE(page->agenciesCard()->summaryLabel()->text(), u"Primary: X Fire"_s);
}

void TestSubmitPage::tabLeavesTheDetails_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("Tab") << true;
    QTest::newRow("Shift+Tab") << false;
}

// Tab moves on from the details as from any other text box, keeping what was typed.
void TestSubmitPage::tabLeavesTheDetails()
{
    QFETCH(bool, forward);
    open(3);
    QVERIFY(KeyHelpers::activate(w->window.get()));
    QPlainTextEdit* details = page->detailsEdit();
    QVERIFY(KeyHelpers::tabInto(details));
    QTest::keyClicks(details, u"Smoke showing"_s);
    if (forward) {
        KeyHelpers::press(Qt::Key_Tab);
    } else {
        // As an X keyboard sends Shift+Tab.
        KeyHelpers::press(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    QVERIFY(QApplication::focusWidget() != details);
    // A plain text box takes Tab as a character unless told otherwise. Comparing the text would
    // show a tab written into the details even if the focus had moved.
    QCOMPARE(details->toPlainText(), u"Smoke showing"_s);
    // The form has to hold the words as well, since it and not the widget is what gets sent.
    QCOMPARE(page->controller()->form().details, u"Smoke showing"_s);
}

// Worked from the keyboard alone: the type sheet gives the focus back to its button, and Save
// Draft keeps it through its save.
void TestSubmitPage::keyboardFocusStaysWhereTheUserWorks()
{
    open(3);
    QVERIFY(KeyHelpers::activate(w->window.get()));
    const QPointer<QPushButton> selector = page->typeCard()->selector();
    QVERIFY(KeyHelpers::tabInto(selector));
    KeyHelpers::press(Qt::Key_Space);
    PickerSheet* sheet = nullptr;
    // Waits until the focus is inside the sheet and not merely until the sheet exists; Escape
    // pressed too early would go to the page behind it.
    QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()) &&
                sheet->isAncestorOf(QApplication::focusWidget()));
    KeyHelpers::press(Qt::Key_Escape);
    QTRY_VERIFY(!w->window->findChild<PickerSheet*>());
    QTRY_COMPARE(QApplication::focusWidget(), selector);
    // Return opens it as Space does.
    KeyHelpers::press(Qt::Key_Return);
    QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
    KeyHelpers::press(Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), selector);

    ScriptedReply slow = ScriptedReply::json({{"success", true}});
    // The delay keeps the save out long enough for the button's state during it to matter. Qt
    // takes the focus off a widget that gets disabled, which is how the keyboard user would lose
    // the place.
    slow.delayMs = 200;
    w->backend.on("POST", SubmitWorld::path("incident_draft_save.php"), slow);
    QTest::keyClicks(page->detailsEdit(), u"Smoke showing"_s);
    const QPointer<QPushButton> save = page->saveDraftButton();
    QVERIFY(KeyHelpers::tabInto(save));
    KeyHelpers::press(Qt::Key_Space);
    // The request is awaited first. Asking for an enabled button right after the key could succeed
    // before the save had begun.
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php")).size(), 1);
    QTRY_VERIFY(save->isEnabled());
    QCOMPARE(QApplication::focusWidget(), save);
}

void TestSubmitPage::anUnknownOutcomeStaysUntilDismissed_data()
{
    QTest::addColumn<bool>("leaves"); // Back while the record is out
    QTest::newRow("on the form") << false;
    QTest::newRow("after leaving the form") << true;
}

// A submission whose answer cannot be read may have published the incident: the dispatcher must
// check before sending again, so the outcome stays until dismissed, with the keyboard too.
void TestSubmitPage::anUnknownOutcomeStaysUntilDismissed()
{
    QFETCH(bool, leaves);
    // The gate holds the reply until release(), so the test and not the clock decides whether the
    // answer comes before or after the page is left.
    auto gate = std::make_shared<ReplyGate>();
    // Status 200 with a page of HTML: it reports success, but its body is not the expected JSON,
    // so neither acceptance nor refusal can be read from it.
    auto garbled = ScriptedReply::text("<html><body>OK</body></html>", 200);
    garbled.heldBy = gate;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), garbled);
    // Put below the form so that Back, in the second row, has a page to go to.
    w->nav->push(new Screen);
    open(4);
    SubmitWorld::fill(*page->controller());
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    submitWithAClip();
    // Both rows end in the same checks on the window, so the toast must behave alike whether or
    // not the form is still there.
    if (leaves) {
        leaveWhileSubmitting();
    }
    gate->release();
    QTRY_VERIFY(SnackBar::current(w->window.get()));
    QPointer<SnackBar> bar = SnackBar::current(w->window.get());
    QVERIFY2(bar->text().contains(u"The incident may or may not have been submitted"_s),
             qPrintable(bar->text()));
    // A Dismiss button is offered because this toast does not go away by itself.
    const QPointer<QAbstractButton> dismiss = button(bar, u"Dismiss"_s);
    QVERIFY(dismiss && dismiss->isVisible());
    // Something passing shows above it and goes; the outcome stays.
    QPointer<SnackBar> passing =
        SnackBar::show(w->window.get(), u"Layout saved."_s, std::chrono::milliseconds(100));
    QTRY_VERIFY(!passing);
    QVERIFY(bar && bar->isVisible());
    QVERIFY(dismiss);
    // Dismissal is done by key: the button gets the focus as by Tab, and Escape on it closes the
    // toast.
    dismiss->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dismiss, Qt::Key_Escape);
    QTRY_VERIFY(!bar);
}

// A submission whose session has ended by the time it ends tells the next user nothing of it.
void TestSubmitPage::outcomeOfAnEndedSessionIsNotTold()
{
    auto gate = std::make_shared<ReplyGate>();
    auto garbled = ScriptedReply::text("<html><body>OK</body></html>", 200);
    garbled.heldBy = gate;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), garbled);
    w->nav->push(new Screen);
    open(4);
    SubmitWorld::fill(*page->controller());
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    submitWithAClip();
    leaveWhileSubmitting();
    // The session is handed to another user while the first one's record is still out, with both
    // the user and the token replaced.
    ZelUser next;
    next.id = 77;
    next.login = u"next"_s;
    next.userlevel = 4;
    AppSession::I().setUser(next);
    AppSession::I().setToken(u"tok-next"_s);
    // The submission's reply comes, once the session has changed, and is read.
    gate->release();
    // The shared network manager holds no open reply once the submission's answer has been
    // received and its object deleted. Without this wait the loop below could pass simply because
    // nothing had arrived yet.
    QTRY_VERIFY(!Http::manager().findChild<QNetworkReply*>());
    WidgetHelpers::settle();
    // Looks at all the toasts showing, not just the current one, since a toast can lie below
    // another. The word searched for is in the text an unreadable answer produces.
    for (SnackBar* bar : SnackBar::showing(w->window.get())) {
        QVERIFY2(!bar->text().contains(u"submitted"_s), qPrintable(bar->text()));
    }
}

void TestSubmitPage::closingTheWindowAsksWhileWorkIsUnsent_data()
{
    QTest::addColumn<bool>("submitting");
    QTest::addColumn<QString>("told");
    QTest::newRow("typed, not sent")
        << false << u"The Submit form holds an incident that has not been sent."_s;
    QTest::newRow("submission out")
        << true << u"An incident is being submitted; closing now leaves its outcome unknown."_s;
}

// Closing the window does not throw away a typed incident, nor a submission whose outcome is
// not known yet, without asking.
void TestSubmitPage::closingTheWindowAsksWhileWorkIsUnsent()
{
    QFETCH(bool, submitting);
    QFETCH(QString, told);
    ScriptedReply hang;
    // Used by the second row, whose record stays out until the window closes; the first row sends
    // nothing.
    hang.hang = true;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), hang);
    open(4);
    // close() returns true when the window accepts it. The window is hidden, not deleted, and can
    // be shown again for the rest of the test.
    QVERIFY(w->window->close()); // an empty form: nothing to lose
    w->window->show();
    SubmitWorld::fill(*page->controller());
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    if (submitting) {
        submitWithAClip();
    }
    // close() is refused at once and the question opens on its own, so the dialog is waited for
    // and its answer decides later.
    QVERIFY(!w->window->close());
    QVERIFY(w->window->isVisible());
    QTRY_VERIFY(dialog());
    QVERIFY2(WidgetHelpers::labelTexts(dialog()).join(u'\n').contains(told),
             qPrintable(WidgetHelpers::labelTexts(dialog()).join(u'|')));
    WidgetHelpers::click(button(dialog(), u"Stay"_s));
    QTRY_VERIFY(!dialog());
    QVERIFY(w->window->isVisible() && page);
    // Stay settles one attempt and is not remembered: closing again has to ask again.
    QVERIFY(!w->window->close());
    QTRY_VERIFY(dialog());
    // After this answer the window closes by itself, without another close() from the test.
    WidgetHelpers::click(button(dialog(), u"Close Anyway"_s));
    QTRY_VERIFY(!w->window->isVisible());
}

// The submission's outcome arrives while the close question is open: the question no longer says
// an incident is being submitted.
void TestSubmitPage::theCloseQuestionReadsTheSubmissionsOutcome()
{
    auto gate = std::make_shared<ReplyGate>();
    ScriptedReply accepted = ScriptedReply::json({{"nic", "N-31"}});
    accepted.heldBy = gate;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), accepted);
    open(4);
    SubmitWorld::fill(*page->controller());
    QTest::keyClicks(page->detailsEdit(), u"Two cars"_s);
    submitWithAClip();
    // The question about agencies must be gone first, or dialog() could return it in place of the
    // close question.
    QTRY_VERIFY(!dialog());

    QVERIFY(!w->window->close());
    QTRY_VERIFY(dialog());
    QPointer<Dialog> asked = dialog();
    QVERIFY(WidgetHelpers::labelTexts(asked).join(u'\n').contains(u"being submitted"_s));
    gate->release();
    // Two outcomes are accepted: the question has closed, or it is still open with its wording
    // changed.
    QTRY_VERIFY(!asked ||
                !WidgetHelpers::labelTexts(asked).join(u'\n').contains(u"being submitted"_s));
    // The arriving outcome answers nothing on the user's behalf, so the window stays open.
    QVERIFY(w->window->isVisible());
}

void TestSubmitPage::picksAreHeldAsWork_data()
{
    QTest::addColumn<bool>("draft");
    // A small script for the test: "tick" or "untick" with a department name, "switch", or a quick
    // button's label, with ", Save Draft" added where the pick is then saved. Steps are separated
    // by a comma, and an empty text means that nothing is done.
    QTest::addColumn<QString>("done");
    QTest::addColumn<bool>("asks");
    QTest::newRow("a loaded draft, its department adopted, nothing done")
        << true << QString() << false;
    QTest::newRow("a third fire department ticked") << true << u"tick Z Fire"_s << true;
    // The second step undoes the first, so the form is back at what the draft holds and there is
    // nothing to lose.
    QTest::newRow("a fire department ticked and unticked again")
        << true << u"tick Z Fire, untick it"_s << false;
    QTest::newRow("the draft's fire department unticked") << true << u"untick X Fire"_s << true;
    QTest::newRow("another type from a quick button") << true << u"Working Fire"_s << true;
    QTest::newRow("a social switch flipped") << true << u"switch"_s << true;
    QTest::newRow("a type picked on a fresh form") << false << u"MVA"_s << true;
    QTest::newRow("a type picked, then the draft saved")
        << true << u"Working Fire, Save Draft"_s << false;
}

// What the user picks (a type, an agency in its sheet, a switch) is work as typed words are: Back
// asks before it goes, and Stay keeps it. What the program chose itself (a draft's agencies taken
// from the county's lists as they arrive) is no work, nor is a pick taken back.
void TestSubmitPage::picksAreHeldAsWork()
{
    QFETCH(bool, draft);
    QFETCH(QString, done);
    QFETCH(bool, asks);
    w->signInDispatcher(3, 40);
    // The draft stores two fire departments, X as primary and Y as mutual aid. The backend also
    // knows a third, Z, which is free to be ticked.
    const nlohmann::ordered_json stored = {
        {"id", 42},
        {"user_id", 40},
        {"can_edit", true},
        {"can_submit", true},
        {"payload",
         {{"street", "9 Elm St"},
          {"city", "Mason"},
          {"state", "NY"},
          {"text", "Smoke from a barn"},
          {"incident_type_id", 1},
          {"county_name", "Erie"},
          {"dispatch_center", "Erie Comm"},
          {"dept_codes", {"XFD", "YFD"}},
          {"fire_dept_codes", {"XFD", "YFD"}},
          {"responding_departments",
           {{{"code", "XFD"}, {"name", "X Fire"}, {"role", "primary"}},
            {{"code", "YFD"}, {"name", "Y Fire"}, {"role", "mutual_aid"}}}}}}};
    w->backend.onJson("GET", SubmitWorld::path("incident_draft_get.php"),
                      {{"success", true}, {"draft", stored}});
    nlohmann::ordered_json departments = nlohmann::ordered_json::array();
    for (const char* name : {"X Fire", "Y Fire", "Z Fire"}) {
        // The first letter with FD added: "X Fire" becomes XFD, the code under which the draft
        // stores it.
        const std::string code = name[0] + std::string("FD");
        departments.push_back({{"dept_name", name},
                               {"dept_code", code},
                               {"county_name", "Erie"},
                               {"dispatch_center", "Erie Comm"}});
    }
    // The query is not looked at, so the requests for fire, police and ems get this same list.
    w->backend.onJson("GET", SubmitWorld::path("agency_departments.php"),
                      {{"success", true}, {"departments", departments}});
    // Reached from another page, so that Back leaves it.
    w->nav->push(new Screen);
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40),
                          draft ? std::optional<qint64>(42) : std::nullopt);
    w->nav->push(page);
    const QPointer summary = page->agenciesCard()->summaryLabel();
    if (draft) {
        // Every list in and the draft's departments taken from the fire list, in their roles.
        QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("agency_departments.php")).size(), 3);
        // The pick is made after the load has ended. One made earlier would meet the draft as it
        // arrives and raise another question.
        QTRY_VERIFY(!page->controller()->form().draft.busy);
        QTRY_COMPARE(summary->text(), u"Primary: X Fire\nMutual Aid: Y Fire"_s);
    }
    QTRY_VERIFY(page->typeCard()->quickBox()->isVisibleTo(page));
    QPointer<AgencySheet> sheet;
    // Turns the named department over with Space, so the same code ticks and unticks; which of the
    // two happens depends on the row's state. The sheet is opened on the first use and stays open
    // for the next step.
    const auto tick = [&](const QString& name) {
        if (!sheet) {
            WidgetHelpers::click(page->agenciesCard()->button(u"fire"_s)->expandButton());
            QTRY_VERIFY((sheet = w->window->findChild<AgencySheet*>()));
        }
        const QPointer<QListView> list = sheet->list();
        QModelIndex row;
        // The row is searched afresh on each retry, because the list may be filled after the sheet
        // has opened.
        QTRY_VERIFY([&] {
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                const QModelIndex at = list->model()->index(r, 0);
                if (at.data().toString().contains(name)) {
                    row = at;
                }
            }
            return row.isValid();
        }());
        // The state is noted before the key, and the wait below is for it to differ. Without that,
        // a key that did nothing would go unnoticed.
        const bool ticked = row.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_VERIFY(list->model()->index(row.row(), 0).data(Qt::CheckStateRole).toInt() !=
                    (ticked ? Qt::Checked : Qt::Unchecked));
    };
    if (done.startsWith(u"tick"_s) || done.startsWith(u"untick"_s)) {
        for (const QString& step : done.split(u", "_s)) {
            // The first word is cut off: "untick X Fire" leaves "X Fire". In "untick it" the rest
            // is "it", which stands for the Z Fire ticked just before.
            tick(step.section(u' ', 1) == u"it"_s ? u"Z Fire"_s : step.section(u' ', 1));
            // A failed check inside the lambda returns from the lambda alone, so the failure is
            // asked for here to stop the whole test.
            QVERIFY(!QTest::currentTestFailed());
        }
        WidgetHelpers::click(sheet->doneButton());
        QTRY_VERIFY(!sheet);
    } else if (done == u"switch"_s) {
        // One click leaves the first switch off, so it starts on, and turning it off is a change
        // to the form.
        WidgetHelpers::click(page->socialSwitches()->tiles().at(0)->switchButton());
        QTRY_VERIFY(!page->socialSwitches()->tiles().at(0)->isChecked());
    } else if (!done.isEmpty()) {
        // Takes the part before the first comma: "Working Fire, Save Draft" gives "Working Fire",
        // and "MVA" stays as it is.
        const QString type = done.section(u", "_s, 0, 0);
        QPushButton* quick = nullptr;
        for (QPushButton* b : page->typeCard()->quickButtons()) {
            quick = b->text() == type ? b : quick;
        }
        QVERIFY(quick);
        WidgetHelpers::click(quick);
        QTRY_COMPARE(page->typeCard()->selector()->text(), type + u"  ▾"_s);
        if (done.endsWith(u"Save Draft"_s)) {
            // Saved: the form starts afresh, and what it held is no one's work any more.
            w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"),
                              {{"success", true}, {"id", 42}});
            WidgetHelpers::click(page->saveDraftButton());
            QTRY_COMPARE(page->typeCard()->selector()->text(), u"Select incident type…  ▾"_s);
            QTRY_COMPARE(summary->text(), QString());
        }
    }
    // Department summary and type are joined into one text here, before Back, and compared again
    // after Stay to show that neither pick was lost.
    const QString shown = summary->text() + u'|' + page->typeCard()->selector()->text();

    WidgetHelpers::click(page->backButton());
    // With nothing to lose the page goes without a question. If it does not, the failure message
    // gives the text of the dialog that stood in the way.
    if (!asks) {
        QTRY_VERIFY2(!page, qPrintable(dialog() ? WidgetHelpers::labelTexts(dialog()).join(u'|')
                                                : u"(no question)"_s));
        QVERIFY(!dialog());
        return;
    }
    QTRY_VERIFY2(dialog(), "left without a question: the pick was dropped");
    QVERIFY2(WidgetHelpers::labelTexts(dialog()).join(u'\n').contains(
                 u"The Submit form holds an incident that has not been sent."_s),
             qPrintable(WidgetHelpers::labelTexts(dialog()).join(u'|')));
    WidgetHelpers::click(button(dialog(), u"Stay"_s));
    QTRY_VERIFY(!dialog());
    QVERIFY(page);
    QCOMPARE(summary->text() + u'|' + page->typeCard()->selector()->text(), shown);
}

void TestSubmitPage::aDraftArrivingOverTypedWordsNamesItself_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("Stay") << false;
    QTest::newRow("Load Draft #42") << true;
}

// A draft opened on a slow server arrives while the dispatcher types the details. The question it
// raises names the draft that would take the form's place, not a way out of the screen; the
// letters already on their way as it opens, before it shows, land in the details, and Stay keeps
// them all, while loading puts the draft in their place.
void TestSubmitPage::aDraftArrivingOverTypedWordsNamesItself()
{
    QFETCH(bool, load);
    w->signInDispatcher(3, 40);
    // Holds the draft back until the details have been typed, so that it arrives over words
    // already on the form.
    auto gate = std::make_shared<ReplyGate>();
    ScriptedReply draft = ScriptedReply::json(
        {{"success", true},
         {"draft",
          {{"id", 42},
           {"user_id", 40},
           {"can_edit", true},
           {"can_submit", true},
           {"payload", {{"street", "9 Elm St"}, {"text", "Smoke from a barn"}}}}}});
    draft.heldBy = gate;
    w->backend.on("GET", SubmitWorld::path("incident_draft_get.php"), draft);
    // Gives the stack a page below, so that leaving would be possible and the question has to make
    // clear that this is not what it is about.
    w->nav->push(new Screen);
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40), std::optional<qint64>(42));
    w->nav->push(page);
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("incident_draft_get.php")).size(), 1);
    QVERIFY(KeyHelpers::activate(w->window.get()));
    QVERIFY(page);
    const QPointer<QPlainTextEdit> details = page->detailsEdit();
    QVERIFY(details);
    details->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(details, u"Wires down"_s);

    // The letters typed just before the question shows: on their way (the window system's queue)
    // when it opens, handed on to whatever has the keys as they arrive.
    struct OnTheirWay : QObject {
        QWidget* window = nullptr;
        bool sent = false;
        // Installed on the application, because the dialog to watch does not exist yet. It sees
        // the first Dialog being shown and returns false, so the event goes on to the dialog
        // unchanged.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<Dialog*>(watched) && !sent) {
                sent = true;
                // Posted to this object and not acted on at once, so the keys are sent after the
                // show event now in progress has been handled.
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            }
            return false;
        }
        // Takes the posted event as the signal to send the keys to the window; other events go on
        // to QObject. The keys spell " at oak", which makes "Wires down at oak" of the words typed
        // before.
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User) {
                return QObject::event(event);
            }
            KeyHelpers::arriving(window->windowHandle(),
                                 {Qt::Key_Space, Qt::Key_A, Qt::Key_T, Qt::Key_Space, Qt::Key_O,
                                  Qt::Key_A, Qt::Key_K});
            return true;
        }
    } typing;
    typing.window = w->window.get();
    qApp->installEventFilter(&typing);
    gate->release();
    QTRY_VERIFY(dialog());
    // Makes sure that the letters were really sent; the text compared below would otherwise rest
    // on a path that had not run.
    QTRY_VERIFY(typing.sent);
    qApp->removeEventFilter(&typing);
    const QString asked = WidgetHelpers::labelTexts(dialog()).join(u'\n');
    // The question has to name the draft and say what loading loses. The word Leave, used when
    // Back raises the question, must not appear.
    QVERIFY2(asked.contains(u"Load Draft #42 over work not saved?"_s) &&
                 asked.contains(u"The Submit form holds an incident that has not been sent."_s) &&
                 asked.contains(u"Load Draft #42 now loses it; staying keeps it."_s) &&
                 !asked.contains(u"Leave"_s),
             qPrintable(asked));
    // Space presses a button that has the focus, so letters taken by the dialog could have
    // answered the question as well as being missing from the details.
    QTRY_COMPARE(details ? details->toPlainText() : QString(), u"Wires down at oak"_s);

    QPointer<QAbstractButton> answer = button(dialog(), load ? u"Load Draft #42"_s : u"Stay"_s);
    QVERIFY(answer);
    WidgetHelpers::click(answer);
    QTRY_VERIFY(!dialog());
    if (load) {
        QTRY_COMPARE(details ? details->toPlainText() : QString(), u"Smoke from a barn"_s);
        QTRY_VERIFY(page && !page->controller()->form().draft.busy);
        QCOMPARE(page->controller()->form().draft.loadedId, std::optional<qint64>(42));
        return;
    }
    // After Stay the load counts as finished, with no draft id taken over and the typed words
    // still reported as unsaved work.
    QTRY_VERIFY(page && !page->controller()->form().draft.busy);
    QVERIFY(details);
    QCOMPARE(details->toPlainText(), u"Wires down at oak"_s);
    QVERIFY(!page->controller()->form().draft.loadedId);
    QVERIFY(!page->unsavedWork().isEmpty());
}

QTEST_MAIN(TestSubmitPage)
#include "test_submit_page.moc"

void TestSubmitPage::aFailureToastReadsAsASentence_data()
{
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QString>("shown");
    QTest::newRow("refused")
        << false
        << u"Incident types failed: The server answered 500 (Internal Server Error): oops"_s;
    // Its 25 seconds scaled down to half a second.
    QTest::newRow("no answer") << true << u"Incident types failed: No answer within 0.5 seconds."_s;
}

// What the dispatcher reads when the form's types do not load: words, not the names of the
// program's exceptions.
void TestSubmitPage::aFailureToastReadsAsASentence()
{
    QFETCH(bool, hang);
    QFETCH(QString, shown);
    // Only the unanswered request waits out its (shortened) time: a refusal on a loaded machine
    // may itself take longer than half a second to come.
    Api::setTimeoutScaleForTest(hang ? 0.02 : 1.0);
    // The scale is static and would go on into later tests. The guard puts it back even when a
    // failed check returns early. With 0.02 the limit is 25 s × 0.02 = 0.5 s, the figure in the
    // toast.
    const auto restore = qScopeGuard([] { Api::setTimeoutScaleForTest(1.0); });
    ScriptedReply reply = ScriptedReply::text("oops", 500);
    reply.hang = hang;
    w->signInDispatcher(3, 40);
    // Scripted before the page is built, since the page asks for its types as it opens.
    w->backend.on("GET", SubmitWorld::path("incident_types.php"), reply);
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40));
    w->nav->push(page);
    QTRY_VERIFY(SnackBar::current(page));
    QCOMPARE(SnackBar::current(page)->text(), shown);
}

void TestSubmitPage::theFormFitsANarrowWindow_data()
{
    QTest::addColumn<QString>("center");
    QTest::addColumn<bool>("draft");
    QTest::addColumn<bool>("everyQuickButton");
    QTest::newRow("short centre") << u"Hamilton Co 911"_s << false << false;
    QTest::newRow("long centre")
        << QString(u"Hamilton County Emergency Communications "_s).repeated(8) << false << false;
    // 300 letters without a space: wrapping at words finds no place to break them, unlike the long
    // name above, which has many.
    QTest::newRow("one long word") << QString(300, u'W') << false << false;
    // A loaded draft adds its banner and Delete Draft to the row of actions.
    QTest::newRow("a loaded draft") << u"Hamilton Co 911"_s << true << false;
    QTest::newRow("eight quick buttons") << u"Hamilton Co 911"_s << false << true;
}

// At the narrowest window the program allows, every card, switch, button and label of the form is
// inside the window, with nothing sideways to scroll to: opened, the form shows its left edge.
void TestSubmitPage::theFormFitsANarrowWindow()
{
    QFETCH(QString, center);
    QFETCH(bool, draft);
    QFETCH(bool, everyQuickButton);
    // The real style is applied because its fonts and paddings decide how wide things get. It is
    // set on the whole application, so the guard below clears it at the end.
    Theme::apply(w->themes.themeData());
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    const QSize smallest = TabsRoot::minimumWindowSize;
    w->window->resize(smallest);
    // The stack is given the window's size directly, so the page pushed later is laid out at the
    // narrow width.
    w->nav->resize(w->window->size());
    // A dispatcher trainee: the longest Submit label ("Submit For Approval").
    const int level = 2;
    w->signInDispatcher(level, 40);
    if (everyQuickButton) {
        nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
        for (const auto& row : QuickButtons::defaults()) {
            // The array's size grows with each entry: the first gets slot 1 and type 1, the second
            // slot 2 and type 2, the third slot 3 and type 1. So the buttons alternate between two
            // types.
            buttons.push_back({{"slot", buttons.size() + 1},
                               {"label", row.label.toStdString()},
                               {"incident_type_id", 1 + buttons.size() % 2}});
        }
        w->backend.onJson("GET", SubmitWorld::path("quick_dispatch_get.php"),
                          {{"success", true}, {"buttons", buttons}});
    }
    if (draft) {
        const nlohmann::ordered_json record = {
            {"id", 42},
            {"user_id", 40},
            {"can_edit", true},
            {"can_submit", true},
            {"payload", {{"city", "Mason"}, {"state", "NY"}, {"text", "Smoke from a barn"}}}};
        w->backend.onJson("GET", SubmitWorld::path("incident_draft_get.php"),
                          {{"success", true}, {"draft", record}});
    }
    page = new SubmitPage(w->services(), ScreenFixture::user(level, 40),
                          draft ? std::optional<qint64>(42) : std::nullopt);
    w->nav->push(page);
    QTRY_VERIFY(!page->controller()->form().types.loading);
    // The draft in first: a centre chosen while it still loads is the user's pick, which the
    // draft then asks before it replaces.
    if (draft) {
        QTRY_VERIFY(button(page, u"Delete Draft"_s) &&
                    button(page, u"Delete Draft"_s)->isVisible());
    }
    // The centre is set through the controller and awaited, so its name is on the form before
    // anything is measured.
    awaitTask(page->controller()->agencies().applyDispatchCenterSelection(center));
    QTRY_COMPARE(page->size(), w->window->size());
    if (everyQuickButton) {
        // The last default button stands for the whole row: once it exists, the buttons from the
        // backend have been built.
        QTRY_VERIFY(button(page, QuickButtons::defaults().last().label));
    }
    WidgetHelpers::settle();
    // A page whose least width exceeds the window's would be cut off or push the window wider, so
    // this is checked before the single widgets.
    QVERIFY2(page->minimumSizeHint().width() <= smallest.width(),
             qPrintable(QString::number(page->minimumSizeHint().width())));
    const QRect window = w->window->rect();
    // Gives a widget's rectangle in window coordinates, so that widgets with different parents can
    // be compared.
    const auto placed = [this](const QWidget* widget) {
        return QRect(widget->mapTo(w->window.get(), QPoint(0, 0)), widget->size());
    };
    QScrollArea* form = nullptr;
    // The form's scroll area is told from others on the page by its accessible name.
    for (auto* pane : page->findChildren<QScrollArea*>()) {
        if (pane->accessibleName() == u"Submit form"_s) {
            form = pane;
        }
    }
    QVERIFY(form);
    // On failure the scroll bar's maximum is printed, which is the number of pixels by which the
    // form is too wide.
    QVERIFY2(!form->horizontalScrollBar()->isVisible(),
             qPrintable(QString::number(form->horizontalScrollBar()->maximum())));
    const QRect viewport = placed(form->viewport());
    for (auto* shown : form->widget()->findChildren<QWidget*>()) {
        auto* pressable = qobject_cast<QAbstractButton*>(shown);
        auto* label = qobject_cast<QLabel*>(shown);
        // Leaves out what is neither a button nor a label, what is hidden, and separate windows,
        // whose geometry is given on the screen and not within a parent.
        if (!(pressable || label) || !shown->isVisibleTo(form->widget()) || shown->isWindow()) {
            continue;
        }
        const QString what = pressable ? pressable->text() : label->text();
        const QRect at = placed(shown);
        // Nor cut by the row it lies in, nor drawn over the next one.
        QVERIFY2(shown->parentWidget()->rect().contains(shown->geometry()), qPrintable(what));
        // QRect::right() is the last pixel inside, left + width - 1. Against another right() the
        // test is therefore <=, while against a width, as for the cards below, it is <. A card 400
        // wide at 0 ends at 399.
        QVERIFY2(at.left() >= viewport.left() && at.right() <= viewport.right(),
                 qPrintable(what + u" at "_s + QString::number(at.left()) + u".."_s +
                            QString::number(at.right())));
    }
    for (auto* panel : page->findChildren<Panel*>()) {
        if (!panel->isVisibleTo(page)) {
            continue;
        }
        const QRect card = placed(panel);
        QVERIFY2(card.left() >= 0 && card.right() < window.width(), qPrintable(panel->title()));
        // Looks at all the visible widgets within a card, not just buttons and labels, and names
        // the card and the widget's class when one sticks out.
        for (auto* child : panel->findChildren<QWidget*>()) {
            if (child->isVisibleTo(panel) && !child->isWindow()) {
                QVERIFY2(card.contains(placed(child)),
                         qPrintable(panel->title() + u": "_s +
                                    QString::fromLatin1(child->metaObject()->className())));
            }
        }
    }
    for (auto* toggle : page->findChildren<Switch*>()) {
        if (toggle->isVisibleTo(page)) {
            const QRect at = placed(toggle);
            QVERIFY(at.left() >= 0 && at.right() < window.width());
        }
    }
}

void TestSubmitPage::aFreshFormLeavesTheButtonsWhereTheCallHadThem_data()
{
    QTest::addColumn<QString>("press");
    // The button to press in the question that follows, or empty where none is asked: Save Draft
    // acts at once, while Reset asks first.
    QTest::addColumn<QString>("answer");
    QTest::newRow("draft saved") << u"Save Draft"_s << QString();
    QTest::newRow("form reset") << u"Reset"_s << u"Reset"_s;
}

// The form started afresh takes the scanner call away with everything else: the buttons below
// the call's rows stay where the pointer left them, so that a second press lands on what the
// first one did.
void TestSubmitPage::aFreshFormLeavesTheButtonsWhereTheCallHadThem()
{
    QFETCH(QString, press);
    QFETCH(QString, answer);
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"),
                      {{"success", true}, {"draft_id", 77}});
    // Tall enough for the whole form: the buttons are pressed where the form puts them, not where
    // a scroll to them would.
    w->window->resize(1000, 1600);
    w->nav->resize(w->window->size());
    w->signInDispatcher(3, 40);
    ScannerCall call;
    call.callId = 3;
    call.audioUrl = u"https://audio.example/3.mp3"_s;
    page = new SubmitPage(w->services(), ScreenFixture::user(3, 40), std::nullopt, call);
    w->nav->push(page);
    QTRY_VERIFY(!page->controller()->form().types.loading);
    SubmitWorld::fill(*page->controller());
    QTRY_VERIFY(page->audioCard()->removeButton()->isVisible());
    // Layout changes are put off by Qt until a LayoutRequest event is handled. Those events are
    // delivered first, then the rest, so the positions returned are those of the finished layout.
    const auto settledPlaces = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return QList<QPoint>{page->saveDraftButton()->mapTo(w->window.get(), QPoint()),
                             page->resetButton()->mapTo(w->window.get(), QPoint())};
    };
    // Taken while the call's rows are showing, which the wait above has made sure of.
    const QList<QPoint> before = settledPlaces();
    WidgetHelpers::click(press == u"Reset"_s ? page->resetButton() : page->saveDraftButton());
    if (!answer.isEmpty()) {
        QTRY_VERIFY(dialog());
        WidgetHelpers::click(button(dialog(), answer));
    }
    // Waits until the call's row has gone and the hint has taken its place. Comparing sooner would
    // find the old layout unchanged and prove nothing.
    QTRY_VERIFY(page && !page->audioCard()->removeButton()->isVisibleTo(page));
    QTRY_VERIFY(page->audioCard()->hintLabel()->isVisibleTo(page));
    QCOMPARE(settledPlaces(), before);
}
