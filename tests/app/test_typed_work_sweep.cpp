// Typed work is never dropped without a question. Every screen and dialog a dispatcher and an
// administrator reach is opened above another page, and every kind of input it has is changed as
// the user changes it (words typed with the keyboard, a switch clicked, a box's next choice taken
// with the keys, an option picked in the sheet a row or a drop-down arrow opens): on a screen whose
// button would send it, each is held as work, and a text, switch, choice or option of a sheet of
// several put back reads as loaded again. What the program filled in by itself as the screen
// opened (a draft's agencies found in the county's lists) is no work. Then
// every way out is taken in turn (Escape, Alt+Left, the back control clicked, Reset where the
// page has one, the window's close): while the screen holds work, each asks first, names that
// work, and Stay (Escape) keeps every typed word. A screen that holds nothing leaves at once,
// without a question.
//
// So do the ways that put something else in a form's place (another record chosen in the list
// beside it, a "New …" button, Refresh, Reload, Retry): while the form is as loaded they go at
// once, with no question; while it holds work each asks first (or leaves the work whole), and
// Stay keeps the work and the record, and the keys on the card pressed, as after any question.
// A draft that arrives over words typed while it loaded asks as another record does.
//
// What the program says it keeps after a screen was left (a chat message "back in that room's
// message field", the edits of a failed save) is named in the questions before quitting and
// logging out, and late saves' bookkeeping never takes the room typed work is kept in. The fake
// backend answers slowly (held until the test lets the reply go) and fails.
#include "incidents/chat.h"
#include "incidents/edit_incident.h"
#include "platform/home_state.h"
#include "screen_tour.h"
#include "submit/submit.h"
#include "sweep_actions.h"
#include "ui/card_list.h"
#include "ui/form_watch.h"
#include "ui/painted_list.h"
#include "ui/press_guard.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

using K = QKeyCombination;

// The ways out of a screen a user takes.
enum class WayOut { Escape, AltLeft, BackClicked, Reset, Clear, TapBeside, CloseWindow, LogOut };

QString wayName(WayOut way)
{
    switch (way) {
    case WayOut::Escape:
        return u"Escape"_s;
    case WayOut::AltLeft:
        return u"Alt+Left"_s;
    case WayOut::BackClicked:
        return u"the back control"_s;
    case WayOut::Reset:
        return u"Reset"_s;
    case WayOut::Clear:
        return u"Clear"_s;
    case WayOut::TapBeside:
        return u"a tap beside the dialog"_s;
    case WayOut::CloseWindow:
        return u"closing the window"_s;
    case WayOut::LogOut:
        return u"logging out"_s;
    }
    return {};
}

// The words a button sends start with one of these: a field on a screen that shows one holds
// what the user typed as work.
bool sendsWords(const QAbstractButton* button)
{
    if (const auto* progress = qobject_cast<const ProgressButton*>(button);
        progress && progress->sends()) {
        return true;
    }
    const QString text = button->text().remove(u'&');
    static const QStringList verbs{u"Save"_s,   u"Submit"_s, u"Send"_s,  u"Post"_s, u"Add"_s,
                                   u"Create"_s, u"Update"_s, u"Apply"_s, u"Flag"_s};
    return std::any_of(verbs.cbegin(), verbs.cend(),
                       [&text](const QString& verb) { return text.startsWith(verb); });
}

// The button of `page` that would send what its fields hold, or nullptr for a screen whose
// fields only search or filter what it shows.
QAbstractButton* sendingButton(QWidget* page)
{
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && sendsWords(button)) {
            return button;
        }
    }
    return nullptr;
}

// How a field is known to the user: its name, else its hint.
QString fieldName(QWidget* field)
{
    if (!field->accessibleName().isEmpty()) {
        return field->accessibleName();
    }
    if (auto* line = qobject_cast<QLineEdit*>(field); line && !line->placeholderText().isEmpty()) {
        return line->placeholderText();
    }
    return QString::fromLatin1(field->metaObject()->className());
}

// Takes the last `count` characters typed at the end of the field out again, key by key.
void untype(QWidget* field, qsizetype count)
{
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    for (qsizetype i = 0; i < count; ++i) {
        QTest::keyClick(field, Qt::Key_Backspace);
    }
}

// The pause a reader takes before pressing into what has just appeared: a press that comes with
// it is taken for a repeat of the press before it, and goes nowhere.
void afterReading(SweepWorld& w)
{
    if (w.clock) {
        w.clock->advance(PressGuard::pause);
    }
}

void takeWayOut(SweepWorld& w, Screen* page, QWidget* field, WayOut way)
{
    // A dialog or sheet the form is in.
    ModalOverlay* layer = ModalOverlay::openOver(w.window.get());
    switch (way) {
    case WayOut::Escape:
        // Escape means back where no field takes it: from the back control, or from the field
        // of a dialog, which Escape closes.
        (layer ? field : page->backButton())->setFocus(Qt::TabFocusReason);
        keys({K(Qt::Key_Escape)});
        break;
    case WayOut::TapBeside: {
        // The corner of the window, on the dimmed page beside the card.
        const QPoint at(3, 3);
        QVERIFY(!layer->surface()->geometry().contains(layer->mapFrom(w.window.get(), at)));
        QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier,
                          layer->mapFrom(w.window.get(), at));
        break;
    }
    case WayOut::AltLeft:
        (field ? field : page->backButton())->setFocus(Qt::TabFocusReason);
        keys({K(Qt::AltModifier, Qt::Key_Left)});
        break;
    case WayOut::BackClicked:
        clickAt(page->backButton());
        break;
    case WayOut::Reset:
    case WayOut::Clear:
        // Reached by the keyboard, which brings it into view, and pressed with Space.
        buttonNamed(page, wayName(way))->setFocus(Qt::TabFocusReason);
        afterReading(w);
        keys({K(Qt::Key_Space)});
        break;
    case WayOut::CloseWindow:
        w.window->close();
        break;
    case WayOut::LogOut: {
        // From the Account page opened above the screen, as its tab opens it.
        const QPointer<Screen> account = w.open(TabKeys::account);
        if (waitForName(account, u"Log Out"_s)) {
            (void)click(account, u"Log Out"_s);
        }
        break;
    }
    }
}

// The kinds of input a form takes: words typed, a switch flipped, a choice made in a box, an
// option picked in a sheet the form opens.
enum class Kind { Text, Switch, Choice, Pick };

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return u"text"_s;
    case Kind::Switch:
        return u"switch"_s;
    case Kind::Choice:
        return u"choice"_s;
    case Kind::Pick:
        return u"pick"_s;
    }
    return {};
}

// One input of a form and how it reads now.
struct Input {
    Kind kind = Kind::Text;
    QPointer<QWidget> widget;
    // The key that changed a choice, whose opposite takes it back.
    Qt::Key step = Qt::Key_Down;
    // The option a pick ticked, in a sheet that takes several (one with Done), where ticking it
    // again takes it back.
    QString ticked;
    // A pick whose sheet takes one choice, left for after those that can be taken back.
    bool deferred = false;

    QString name() const
    {
        if (!widget) {
            return u"(gone)"_s;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        const QString spoken = iface ? iface->text(QAccessible::Name) : QString();
        return kindName(kind) + u" \""_s + (spoken.isEmpty() ? fieldName(widget) : spoken) + u'"';
    }
    // What the input shows, as the user reads it.
    QString shown() const
    {
        if (!widget) {
            return {};
        }
        if (kind == Kind::Pick) {
            // A row shows its choice in its labels; an arrow button beside what it fills.
            QWidget* around =
                qobject_cast<QAbstractButton*>(widget) ? widget->parentWidget() : widget.data();
            QStringList texts;
            for (QLabel* label : around->findChildren<QLabel*>()) {
                texts.append(label->text());
            }
            for (QAbstractButton* button : around->findChildren<QAbstractButton*>()) {
                texts.append(button->text());
            }
            for (QLineEdit* line : around->findChildren<QLineEdit*>()) {
                texts.append(line->text() + u'/' + line->placeholderText());
            }
            return texts.join(u'|');
        }
        return kind == Kind::Text ? fieldText(widget) : FormWatch::valueOf(widget).toString();
    }
};

bool insideAList(const QWidget* w, const QWidget* form)
{
    for (const QWidget* up = w->parentWidget(); up && up != form; up = up->parentWidget()) {
        if (qobject_cast<const CardListView*>(up) || qobject_cast<const PaintedList*>(up)) {
            return true;
        }
    }
    return false;
}

bool pressableRow(QWidget* w)
{
    if (qobject_cast<QAbstractButton*>(w)) {
        return false;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->role() == QAccessible::Button && !userActions(iface).isEmpty();
}

// The inputs of `form` a user changes, shown and enabled, of every kind: word fields, switches,
// choice boxes (not a search's or a filter's), and rows that open a sheet to pick from.
QList<Input> inputsOf(QWidget* form)
{
    QList<Input> inputs;
    for (QWidget* field : wordFields(form)) {
        inputs.append({.kind = Kind::Text, .widget = field});
    }
    const auto usable = [form](QWidget* w) {
        return w->isVisible() && w->isEnabled() && !insideAList(w, form) &&
               ModalOverlay::openOver(w) == ModalOverlay::openOver(form);
    };
    for (Switch* flip : form->findChildren<Switch*>()) {
        if (usable(flip)) {
            inputs.append({.kind = Kind::Switch, .widget = flip});
        }
    }
    for (QComboBox* box : form->findChildren<QComboBox*>()) {
        const QString name = (box->accessibleName() + u' ' + box->toolTip()).toLower();
        if (usable(box) && box->count() > 1 && !name.contains(u"search"_s) &&
            !name.contains(u"filter"_s)) {
            inputs.append({.kind = Kind::Choice, .widget = box});
        }
    }
    for (QWidget* row : form->findChildren<QWidget*>()) {
        if (usable(row) && pressableRow(row) && !row->findChildren<QLabel*>().isEmpty()) {
            inputs.append({.kind = Kind::Pick, .widget = row});
        }
    }
    // A button drawn with a drop-down arrow opens a list to pick from.
    for (QAbstractButton* arrow : form->findChildren<QAbstractButton*>()) {
        if (usable(arrow) && arrow->text().endsWith(u"▾"_s)) {
            inputs.append({.kind = Kind::Pick, .widget = arrow});
        }
    }
    return inputs;
}

// What opening a pick's sheet came to.
enum class PickStep { Picked, Deferred, Nothing };

// The rows of a sheet's list a user ticks: enabled, with their text.
QString rowText(const QModelIndex& index)
{
    return index.data().toString();
}

bool tickedRow(const QModelIndex& index)
{
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked ||
           index.data(Qt::AccessibleDescriptionRole).toString() == u"chosen"_s;
}

// Opens the sheet of a pick input as the keyboard does and ticks an option in it: `option` when
// given, else the last one not ticked yet (recorded in `option` when the sheet takes several
// and Done ends it). A sheet that takes one choice only is left untouched unless `single`, so
// that picks that can be taken back come first.
PickStep pickIn(SweepWorld& w, Screen* page, Input& input, QString& option, bool single)
{
    const QPointer<QWidget> at = input.widget;
    const QPointer<Screen> top = w.nav->top();
    at->setFocus(Qt::TabFocusReason);
    afterReading(w);
    QTest::keyClick(at, qobject_cast<QAbstractButton*>(at) ? Qt::Key_Space : Qt::Key_Return);
    QPointer<ModalOverlay> sheet;
    QPointer<QAbstractItemView> list;
    (void)QTest::qWaitFor(
        [&] {
            sheet = ModalOverlay::openOver(w.window.get());
            list = sheet ? sheet->findChild<QAbstractItemView*>() : nullptr;
            return (list && list->model() && list->model()->rowCount() > 0) || w.nav->top() != top;
        },
        5000);
    // Closed as the user closes it unchanged: with its Close button, else with Escape.
    const auto closeSheet = [&] {
        if (!sheet || !sheet->isVisible()) {
            return;
        }
        if (QPointer<QAbstractButton> close = buttonNamed(sheet, u"Close"_s)) {
            close->setFocus(Qt::TabFocusReason);
            afterReading(w);
            QTest::keyClick(close, Qt::Key_Space);
        } else {
            keys({K(Qt::Key_Escape)});
        }
        (void)QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000);
    };
    if (w.nav->top() != top) {
        // A row that opens a page, not a choice: back from it.
        keys({K(Qt::AltModifier, Qt::Key_Left)});
        (void)QTest::qWaitFor([&] { return w.nav->top() == page; }, 5000);
        return PickStep::Nothing;
    }
    if (!list || !list->model() || list->model()->rowCount() == 0) {
        closeSheet();
        return PickStep::Nothing;
    }
    const QPointer<QAbstractButton> done = buttonNamed(sheet, u"Done"_s);
    if (!done && !single) {
        closeSheet();
        return PickStep::Deferred;
    }
    QAbstractItemModel* model = list->model();
    QModelIndex row;
    for (int r = model->rowCount() - 1; r >= 0 && !row.isValid(); --r) {
        const QModelIndex index = model->index(r, 0);
        const bool wanted = option.isEmpty() ? !tickedRow(index) : rowText(index) == option;
        if (wanted && (model->flags(index) & Qt::ItemIsEnabled)) {
            row = index;
        }
    }
    if (!row.isValid()) {
        closeSheet();
        return PickStep::Nothing;
    }
    if (done && option.isEmpty()) {
        option = rowText(row);
    }
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(row);
    // Space ticks a row; a list that takes one choice may take it with Return instead.
    afterReading(w);
    QTest::keyClick(list, Qt::Key_Space);
    if (done && sheet) {
        done->setFocus(Qt::TabFocusReason);
        afterReading(w);
        QTest::keyClick(done, Qt::Key_Space);
    } else if (!QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 2000) && list) {
        afterReading(w);
        QTest::keyClick(list, Qt::Key_Return);
    }
    (void)QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000);
    closeSheet();
    return PickStep::Picked;
}

// Changes the input as the user does: words typed, the switch clicked, the next choice taken with
// the keys, an option not yet ticked picked in the sheet its row or arrow opens (and Done pressed
// where the sheet has one). False when it changed nothing (a row that opens no sheet to pick
// from, or a sheet of one choice while `single` is false).
bool change(SweepWorld& w, Screen* page, Input& input, bool single = true)
{
    const QPointer<QWidget> at = input.widget;
    if (!at) {
        return false;
    }
    const QString before = input.shown();
    switch (input.kind) {
    case Kind::Text:
        typeInto(at, u" CHANGED"_s);
        break;
    case Kind::Switch:
        clickAt(at);
        break;
    case Kind::Choice: {
        auto* box = static_cast<QComboBox*>(at.data());
        box->setFocus(Qt::TabFocusReason);
        input.step = box->currentIndex() + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up;
        QTest::keyClick(box, input.step);
        break;
    }
    case Kind::Pick: {
        const PickStep step = pickIn(w, page, input, input.ticked, single);
        input.deferred = step == PickStep::Deferred;
        if (step != PickStep::Picked) {
            return false;
        }
        break;
    }
    }
    return QTest::qWaitFor([&] { return input.shown() != before; }, 5000);
}

// Puts a text, switch or choice back as it was before change(); a pick is not taken back.
void undo(const Input& input)
{
    QWidget* at = input.widget;
    if (!at) {
        return;
    }
    switch (input.kind) {
    case Kind::Text:
        untype(at, u" CHANGED"_s.size());
        break;
    case Kind::Switch:
        clickAt(at);
        break;
    case Kind::Choice: {
        at->setFocus(Qt::TabFocusReason);
        QTest::keyClick(at, input.step == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down);
        break;
    }
    case Kind::Pick:
        break;
    }
}

// Empties the form with its own Reset or Clear, answering yes to the question it asks; true once
// the screen holds no work.
bool emptyForm(SweepWorld& w, Screen* page)
{
    for (const WayOut way : {WayOut::Reset, WayOut::Clear}) {
        QAbstractButton* button = buttonNamed(page, wayName(way));
        if (!button || !button->isEnabled()) {
            continue;
        }
        button->setFocus(Qt::TabFocusReason);
        afterReading(w);
        keys({K(Qt::Key_Space)});
        Dialog* asked = waitForQuestion(w.window.get(), 5000);
        const QPointer<QAbstractButton> yes = asked ? buttonNamed(asked, wayName(way)) : nullptr;
        if (!yes) {
            if (asked) {
                keys({K(Qt::Key_Escape)});
            }
            return false;
        }
        afterReading(w);
        clickAt(yes);
        return QTest::qWaitFor(
            [&] {
                return !question(w.window.get()) && Screen::unsavedWorkIn(w.window.get()).isEmpty();
            },
            5000);
    }
    return false;
}

// A way that puts something else in a form's place: another record chosen in a list beside it,
// a new one begun, the record read again.
struct Replacer {
    QString name;
    QPointer<QWidget> control;
    bool record = false;
};

// The spoken name of a control: its text, else its name or tool tip.
QString spokenName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QString name = iface ? iface->text(QAccessible::Name) : QString();
    if (name.isEmpty()) {
        name = w->toolTip();
    }
    return name.remove(u'&');
}

// The texts drawn on `page` outside its lists: what its form shows.
QStringList formTexts(QWidget* page)
{
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisible() && !insideAList(label, page)) {
            texts.append(label->text());
        }
    }
    return texts;
}

// The record a card of a list is (the start of its spoken name) is what the form shows.
bool formShows(QWidget* page, QWidget* card)
{
    const QString record = spokenName(card).section(u", "_s, 0, 0);
    return !record.isEmpty() && formTexts(page).contains(record);
}

// Every way on `page` that replaces what its form shows: Refresh, Reload and Retry, a "New …"
// button, and a card of a list beside the form other than the record the form shows.
QList<Replacer> replacersOf(Screen* page)
{
    QList<Replacer> ways;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        const QString name = spokenName(button);
        if (button->isVisible() && button->isEnabled() &&
            (name == u"Refresh"_s || name == u"Reload"_s || name.startsWith(u"Retry"_s) ||
             name.startsWith(u"New "_s))) {
            ways.append({name, button, false});
        }
    }
    for (CardListView* view : page->findChildren<CardListView*>()) {
        for (const QString& key : view->keys()) {
            const QPointer<QWidget> card = view->card(key);
            if (card && card->isVisible() && pressableRow(card) && !formShows(page, card)) {
                ways.append({u"another record (%1)"_s.arg(spokenName(card)), card, true});
                break;
            }
        }
    }
    return ways;
}

// Takes `way` as the pointer does and waits until a question is open over the page or the way
// has done what it does (the record it names shown, the new one begun, its read answered and the
// control ready again); returns the question.
Dialog* replaceBy(SweepWorld& w, Screen* page, const Replacer& way,
                  const std::function<Dialog*()>& asking)
{
    const auto sent = w.backend.requests().size();
    QPointer<QWidget> control = way.control;
    if (!control) {
        return nullptr;
    }
    clickAt(control);
    Dialog* asked = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            if ((asked = asking()) || !control) {
                return true;
            }
            if (way.record) {
                return formShows(page, control);
            }
            if (way.name.startsWith(u"New "_s)) {
                return formTexts(page).contains(way.name) || w.nav->top() != page;
            }
            return w.backend.requests().size() > sent && control->isEnabled();
        },
        10000);
    return asked;
}

// A draft of the home state whose fire department the form finds in the county's lists, which
// hold two.
void serveDraftWithAgencies(SweepWorld& w, qint64 id)
{
    json departments = json::array();
    for (const auto& [code, name] : {std::pair{"E9", "Engine 9"}, std::pair{"E10", "Engine 10"}}) {
        departments.push_back({{"dept_name", name},
                               {"dept_code", code},
                               {"county_name", "Hamilton"},
                               {"dispatch_center", "Hamilton Comm"}});
    }
    w.backend.onJson("GET", u"/v2/agency_departments.php"_s,
                     json{{"success", true}, {"departments", departments}});
    w.backend.onJson("GET", u"/v2/incident_draft_get.php"_s,
                     json{{"success", true},
                          {"draft",
                           {{"id", id},
                            {"user_id", 42},
                            {"can_edit", true},
                            {"can_submit", true},
                            {"payload",
                             {{"street", "9 Elm St"},
                              {"city", "Mason"},
                              {"state", HomeState::code.toStdString()},
                              {"text", "Smoke from a barn"},
                              {"incident_type_id", 1},
                              {"county_name", "Hamilton"},
                              {"dispatch_center", "Hamilton Comm"},
                              {"dept_codes", {"E9"}},
                              {"fire_dept_codes", {"E9"}},
                              {"responding_departments",
                               {{{"code", "E9"}, {"name", "Engine 9"}, {"role", "primary"}}}}}}}}});
}

// Extra stops: the Submit form as a page above another, fresh and with a draft loaded.
Opener submitForm(std::optional<qint64> draft, bool agencies = false)
{
    return [draft, agencies](SweepWorld& w) -> QWidget* {
        if (draft && agencies) {
            serveDraftWithAgencies(w, *draft);
        } else if (draft) {
            w.backend.onJson("GET", u"/v2/incident_draft_get.php"_s,
                             json{{"success", true},
                                  {"draft",
                                   {{"id", *draft},
                                    {"user_id", 42},
                                    {"can_edit", true},
                                    {"can_submit", true},
                                    {"payload",
                                     {{"street", "9 Elm St"},
                                      {"city", "Mason"},
                                      {"state", "OH"},
                                      {"text", "Smoke from a barn"}}}}}});
        }
        auto* page = new SubmitPage(w.services(), w.signedIn, draft);
        (void)w.nav->push(page);
        return page;
    };
}

} // namespace

class TestTypedWorkSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWayOutAsksBeforeTypedWorkGoes_data();
    void everyWayOutAsksBeforeTypedWorkGoes();
    void keptWorkIsNamedBeforeQuitAndLogOut_data();
    void keptWorkIsNamedBeforeQuitAndLogOut();
    void lateSavesLeaveRoomForTypedWork();
    void aDraftArrivingOverTypedWorkAsksFirst_data();
    void aDraftArrivingOverTypedWorkAsksFirst();

private:
    // Sends a chat message from General Chat, leaves the room while the send is out, and lets
    // the server fail it; returns what the program said.
    static QString leaveAFailingChatSend(SweepWorld& w);
    // Saves an incident's edit and leaves the page while the save is out.
    static void leaveASave(SweepWorld& w, qint64 id);
};

void TestTypedWorkSweep::everyWayOutAsksBeforeTypedWorkGoes_data()
{
    addScreenRows();
    addFormDialogRows();
    QTest::newRow("Submit form above a page") << 2 << submitForm(std::nullopt) << u"Submit"_s;
    QTest::newRow("a loaded draft") << 2 << submitForm(7) << u"Loaded Draft #7"_s;
    // Ready once every agency list is in and the draft's department found in the fire list.
    QTest::newRow("a loaded draft with its agencies")
        << 2 << submitForm(8, true) << u"Draft loaded."_s;
}

void TestTypedWorkSweep::everyWayOutAsksBeforeTypedWorkGoes()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    // Held, so that a reader's pause before a press is the sweep's to give.
    w.fixClock(QDateTime::currentDateTime());
    w.answerEveryIncident();
    QApplication::setActiveWindow(w.window.get());
    // The screen is reached from another page, so that there is a way back from it.
    const QPointer beneath = new Screen;
    beneath->setTitle(u"Beneath"_s);
    (void)w.nav->push(beneath);
    QVERIFY(opener(w));
    // Some screens show their name before their form is in: the form is waited for.
    static const QHash<QString, QString> formShown{{u"incident edit"_s, u"Save Changes"_s},
                                                   {u"dispatcher: Account"_s, u"Save Profile"_s}};
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(waitForName(w.window.get(), formShown.value(tag, ready)));
    QTRY_VERIFY(w.nav->top() != beneath);
    const QPointer<Screen> page = w.nav->top();
    // A dialog or sheet the stop opened holds the form; else the page does.
    const QPointer<ModalOverlay> layer = ModalOverlay::openOver(w.window.get());
    const QPointer<QWidget> form = layer ? static_cast<QWidget*>(layer) : page;
    // What closing the window would lose now, as every way out reads it.
    const auto workNow = [&w] { return Screen::unsavedWorkIn(w.window.get()).join(u'\n'); };
    // A question asked over the form (not the dialog the form is in).
    const auto asking = [&w, layer]() -> Dialog* {
        Dialog* asked = question(w.window.get());
        return asked == layer ? nullptr : asked;
    };

    // The screen as opened, with whatever the program filled in by itself, holds no work.
    QVERIFY2(workNow().isEmpty(), qPrintable(u"held as work as opened: "_s + workNow()));

    // What replaces the form (another record, a new one, the record read again) goes at once
    // while the form is as loaded.
    const QList<Replacer> replacersAsLoaded = layer ? QList<Replacer>() : replacersOf(page);
    QStringList replacerNames;
    for (const Replacer& way : replacersAsLoaded) {
        replacerNames.append(way.name);
        QVERIFY2(workNow().isEmpty(), qPrintable(workNow()));
        QPointer<Dialog> asked = replaceBy(w, page, way, asking);
        QVERIFY2(!asked, qPrintable(u"%1 asks while nothing was changed: %2"_s.arg(
                             way.name, asked ? drawnText(asked) : QString())));
        QVERIFY2(!way.record || !way.control || formShows(page, way.control),
                 qPrintable(u"%1 did not open"_s.arg(way.name)));
        if (w.nav->top() != page) {
            // A new record on a page of its own, as loaded: back from it.
            keys({K(Qt::AltModifier, Qt::Key_Left)});
            QTRY_VERIFY(w.nav->top() == page);
        }
    }

    // Words typed into each field, one at a time. On a screen whose button would send them,
    // each field holds them as work, and holds none once they are taken out again: the form is
    // what was loaded.
    const QString words = u" UNSAVED WORDS"_s;
    QVERIFY(form);
    const QPointer<QAbstractButton> sender = sendingButton(form);
    QStringList notHeld;
    QStringList heldAfterUndo;
    QPointer<QWidget> field;
    const QList<QWidget*> fields = wordFields(form);
    for (QWidget* candidate : fields) {
        const QString before = fieldText(candidate);
        typeInto(candidate, words);
        const QString after = fieldText(candidate);
        if (after == before || !after.startsWith(before)) {
            // A field that keeps only what fits its format (a state's two letters) took none.
            continue;
        }
        const bool held = !workNow().isEmpty();
        if (!held) {
            notHeld.append(fieldName(candidate));
        }
        untype(candidate, after.size() - before.size());
        if (held && !workNow().isEmpty()) {
            heldAfterUndo.append(fieldName(candidate));
        }
        if (held && !field) {
            field = candidate;
        }
    }
    // A switch flipped, a choice made in a box, an option picked in a sheet: each held as work
    // as words are, and a switch, a choice or an option of a sheet of several put back reads as
    // loaded again.
    QList<Input> others;
    QList<Input> picks;
    for (const Input& input : inputsOf(form)) {
        if (input.kind == Kind::Pick) {
            picks.append(input);
        } else if (input.kind != Kind::Text) {
            others.append(input);
        }
    }
    // A choice the program keeps at once (in the preferences) is no work to lose.
    const auto stored = [&w] {
        PreferenceStore& prefs = w.env.prefs();
        QStringList values;
        for (const QString& key : prefs.keys()) {
            values.append(key + u'=' + prefs.getString(key).value_or(QString()) +
                          QString::number(prefs.getInt(key).value_or(0)) +
                          (prefs.getBool(key).value_or(false) ? u"+"_s : u"-"_s) +
                          prefs.getStringList(key).value_or(QStringList()).join(u',') +
                          QString::number(prefs.getDouble(key).value_or(0)));
        }
        return values;
    };
    // What every input of the form shows: a change with a consequence (a level that turns
    // another switch on) is not put back by undoing the change alone.
    const auto shownNow = [form] {
        QStringList shown;
        for (const Input& input : inputsOf(form)) {
            shown.append(input.shown());
        }
        return shown;
    };
    QStringList kinds{fields.isEmpty() ? QString() : kindName(Kind::Text)};
    // Picks in sheets of several choices come first, each taken back by ticking its option
    // again; then the switches and boxes; then each pick of one choice. Each starts from a form
    // that holds no work: one that still holds some (a switch that emptied a list, not refilled
    // by turning it back) is emptied with its own Reset or Clear, and where it has neither, the
    // inputs end there.
    QList<Input> oneChoice;
    bool more = true;
    for (int pass = 0; pass < 3 && more; ++pass) {
        for (Input& input : pass == 0 ? picks : pass == 1 ? others : oneChoice) {
            if (!input.widget || !input.widget->isVisible() || !input.widget->isEnabled()) {
                // Gone with an earlier change (an agency list without a county).
                continue;
            }
            if (!workNow().isEmpty() && !emptyForm(w, page)) {
                more = false;
                break;
            }
            const QStringList storedBefore = stored();
            const QStringList shownBefore = shownNow();
            const QString name = input.name();
            if (!change(w, page, input, pass == 2)) {
                if (input.deferred) {
                    oneChoice.append(input);
                }
                continue;
            }
            if (!kinds.contains(kindName(input.kind))) {
                kinds.append(kindName(input.kind));
            }
            const bool held = !workNow().isEmpty();
            if (!held && stored() == storedBefore) {
                notHeld.append(name);
            }
            if (input.kind == Kind::Pick && input.ticked.isEmpty()) {
                // Not taken back: the next input starts from the emptied form, if any.
                continue;
            }
            if (input.kind == Kind::Pick) {
                QString again = input.ticked;
                (void)pickIn(w, page, input, again, false);
            } else {
                undo(input);
            }
            (void)QTest::qWaitFor([&] { return shownNow() == shownBefore; }, 5000);
            if (held && shownNow() == shownBefore && !workNow().isEmpty()) {
                heldAfterUndo.append(name);
            }
        }
    }
    kinds.removeAll(QString());
    qInfo().noquote() << u"typed work sweep %1: inputs changed: %2; replaced by: %3"_s.arg(
        tag, kinds.isEmpty() ? u"none"_s : kinds.join(u", "_s),
        replacerNames.isEmpty() ? u"nothing"_s : replacerNames.join(u", "_s));
    qInfo().noquote() << u"typed work sweep %1: %2 word fields, sent by %3, not held: %4"_s.arg(tag)
                             .arg(fields.size())
                             .arg(sender ? sender->text().remove(u'&') : u"nothing"_s,
                                  notHeld.isEmpty() ? u"none"_s : notHeld.join(u", "_s));
    QVERIFY2(!sender || notHeld.isEmpty(),
             qPrintable(u"what %1 hold would be sent by \"%2\" but is not held as work"_s.arg(
                 notHeld.join(u", "_s), sender ? sender->text() : QString())));
    QVERIFY2(heldAfterUndo.isEmpty(),
             qPrintable(u"%1 read as loaded again, but the screen still holds work: %2"_s.arg(
                 heldAfterUndo.join(u", "_s), workNow())));
    QString typed;
    if (field) {
        typeInto(field, words);
        typed = fieldText(field);
    }
    const QString work = workNow();
    if (work.isEmpty()) {
        // Nothing to lose: the page goes at once, with no question (a sheet open over it is
        // closed first).
        if (ModalOverlay::openOver(page)) {
            keys({K(Qt::Key_Escape)});
            QTRY_VERIFY(!ModalOverlay::openOver(page));
        }
        (field ? field : page->backButton())->setFocus(Qt::TabFocusReason);
        keys({K(Qt::AltModifier, Qt::Key_Left)});
        QTRY_VERIFY(w.nav->top() != page);
        QVERIFY2(!question(w.window.get()), qPrintable(drawnText(question(w.window.get()))));
        return;
    }

    QList<WayOut> ways{WayOut::Escape, WayOut::TapBeside, WayOut::CloseWindow};
    if (!layer) {
        ways = {WayOut::Escape, WayOut::AltLeft, WayOut::BackClicked, WayOut::CloseWindow,
                WayOut::LogOut};
        for (const WayOut emptying : {WayOut::Reset, WayOut::Clear}) {
            if (buttonNamed(page, wayName(emptying))) {
                ways.append(emptying);
            }
        }
    }
    for (const WayOut way : ways) {
        takeWayOut(w, page, field, way);
        Dialog* asked = nullptr;
        (void)QTest::qWaitFor([&] { return (asked = asking()) != nullptr; }, 10000);
        QVERIFY2(asked, qPrintable(u"left by %1 without a question"_s.arg(wayName(way))));
        QVERIFY2(drawnText(asked).contains(work.section(u'\n', 0, 0)),
                 qPrintable(u"%1 asks without naming \"%2\": %3"_s.arg(wayName(way), work,
                                                                       drawnText(asked))));
        // Stay, as Escape answers it.
        keys({K(Qt::Key_Escape)});
        QTRY_VERIFY(!asking());
        QVERIFY2(ModalOverlay::openOver(w.window.get()) == layer,
                 qPrintable(u"Stay did not keep the dialog, by %1"_s.arg(wayName(way))));
        if (way == WayOut::LogOut) {
            // Still signed in; back from the Account page, which holds nothing, to the screen.
            QVERIFY(w.services().sessionToken() == u"tok-sweep"_s);
            QVERIFY(w.nav->top() != page);
            keys({K(Qt::AltModifier, Qt::Key_Left)});
            QTRY_VERIFY(w.nav->top() == page);
        }
        QVERIFY2(w.nav->top() == page && w.window->isVisible(),
                 qPrintable(u"Stay did not keep the page, by %1"_s.arg(wayName(way))));
        QVERIFY2(!field || fieldText(field) == typed,
                 qPrintable(u"after Stay (%1) the field reads \"%2\""_s.arg(wayName(way),
                                                                            fieldText(field))));
    }

    // What replaces the form asks first while it holds work, or leaves the work whole.
    for (const Replacer& way : layer ? QList<Replacer>() : replacersOf(page)) {
        QPointer<Dialog> asked = replaceBy(w, page, way, asking);
        if (asked) {
            QVERIFY2(drawnText(asked).contains(work.section(u'\n', 0, 0)),
                     qPrintable(u"%1 asks without naming \"%2\": %3"_s.arg(way.name, work,
                                                                           drawnText(asked))));
            keys({K(Qt::Key_Escape)});
            QTRY_VERIFY(!asking());
        }
        QVERIFY2(w.nav->top() == page,
                 qPrintable(u"%1 took the page away from its work"_s.arg(way.name)));
        QVERIFY2(workNow() == work && (!field || fieldText(field) == typed),
                 qPrintable(u"%1 dropped the work (%2): the field reads \"%3\""_s.arg(
                     way.name, asked ? u"after Stay"_s : u"without a question"_s,
                     field ? fieldText(field) : QString())));
        if (way.record && way.control) {
            QVERIFY2(!formShows(page, way.control),
                     qPrintable(u"after Stay the form shows %1"_s.arg(way.name)));
            // Once every turn the answer started has run: nothing moves the keys off it later.
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::processEvents();
            }
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused == way.control,
                     qPrintable(u"after Stay the keys are not on %1 but on %2"_s.arg(
                         way.name, focused ? spokenName(focused) : u"nothing"_s)));
        }
    }
}

QString TestTypedWorkSweep::leaveAFailingChatSend(SweepWorld& w)
{
    auto gate = serveHeld(w, "POST", u"/v2/chat-send.php"_s,
                          ScriptedReply::json(json{{"error", "Database unavailable"}}, 500));
    const QPointer room = new ChatPage(w.services(), 0);
    (void)w.nav->push(room);
    if (!waitForName(room, u"Water supply established"_s)) {
        return {};
    }
    QWidget* composer = wordFields(room).value(0);
    if (!composer) {
        return {};
    }
    typeInto(composer, u"Engine 4 needs a second line"_s);
    if (!click(room, u"Send"_s) ||
        !QTest::qWaitFor([&] { return !w.backend.requestsTo(u"/v2/chat-send.php"_s).isEmpty(); },
                         10000)) {
        return {};
    }
    keys({K(Qt::AltModifier, Qt::Key_Left)});
    // The words still in the field are asked about; the user leaves them to the send.
    if (Dialog* asked = waitForQuestion(w.window.get(), 3000)) {
        clickAt(buttonNamed(asked, u"Leave"_s));
    }
    if (!QTest::qWaitFor([&] { return w.nav->top() != room; }, 10000)) {
        return {};
    }
    gate->release();
    QString told;
    (void)QTest::qWaitFor(
        [&] {
            told = toldOver(w.window.get());
            return told.contains(u"Send failed"_s);
        },
        15000);
    return told;
}

void TestTypedWorkSweep::leaveASave(SweepWorld& w, qint64 id)
{
    const QPointer edit = new EditIncidentPage(w.services(), id);
    (void)w.nav->push(edit);
    QVERIFY(waitForName(edit, u"Save Changes"_s));
    QVERIFY(edit);
    QWidget* field = wordFields(edit).value(0);
    QVERIFY(field);
    typeInto(field, u" 2"_s);
    const auto before = w.backend.requestsTo(u"/v2/incident_update.php"_s).size();
    QVERIFY(click(edit, u"Save Changes"_s));
    QTRY_VERIFY(w.backend.requestsTo(u"/v2/incident_update.php"_s).size() > before);
    // Left while the save is out, with nothing changed since: no question.
    keys({K(Qt::AltModifier, Qt::Key_Left)});
    QTRY_VERIFY(w.nav->top() != edit);
}

void TestTypedWorkSweep::keptWorkIsNamedBeforeQuitAndLogOut_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<bool>("logOut");
    QTest::newRow("a chat message kept, the window closed") << true << false;
    QTest::newRow("a chat message kept, logging out") << true << true;
    QTest::newRow("a failed save's edits kept, the window closed") << false << false;
    QTest::newRow("a failed save's edits kept, logging out") << false << true;
}

void TestTypedWorkSweep::keptWorkIsNamedBeforeQuitAndLogOut()
{
    QFETCH(bool, chat);
    QFETCH(bool, logOut);
    SweepWorld w(4);
    // Held, so that a reader's pause before a press is the sweep's to give.
    w.fixClock(QDateTime::currentDateTime());
    QApplication::setActiveWindow(w.window.get());
    // The signed-in program: the tab shell beneath every page.
    auto* shell = new TabsRoot(w.signedIn, w.services());
    (void)w.nav->push(shell);

    QString named;
    if (chat) {
        const QString told = leaveAFailingChatSend(w);
        QVERIFY2(told.contains(u"back in that room's message field"_s), qPrintable(told));
        named = u"A message to General Chat"_s;
    } else {
        auto gate =
            serveHeld(w, "POST", u"/v2/incident_update.php"_s, ScriptedReply::json(refusal(), 500));
        leaveASave(w, 501);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(
            toldOver(w.window.get())
                .contains(u"Your changes come back when you open its Edit again"_s),
            15000);
        named = u"Incident #501: your changes from a save that failed"_s;
    }

    if (logOut) {
        const QPointer<Screen> account = w.open(TabKeys::account);
        QVERIFY(waitForName(account, u"Log Out"_s));
        QVERIFY(account);
        QVERIFY(click(account, u"Log Out"_s));
    } else {
        w.window->close();
    }
    Dialog* asked = waitForQuestion(w.window.get());
    QVERIFY2(asked, "the work kept was dropped without a question");
    QVERIFY2(drawnText(asked).contains(named), qPrintable(drawnText(asked)));
    keys({K(Qt::Key_Escape)});
    QTRY_VERIFY(!question(w.window.get()));
    QVERIFY(w.window->isVisible());
    QVERIFY(w.services().sessionToken() == u"tok-sweep"_s);
}

// Sixteen saves that end after their pages were left leave notes for detail pages nobody has
// open; a chat message that fails after that is still kept.
void TestTypedWorkSweep::lateSavesLeaveRoomForTypedWork()
{
    SweepWorld w(4);
    // Held, so that a reader's pause before a press is the sweep's to give.
    w.fixClock(QDateTime::currentDateTime());
    QApplication::setActiveWindow(w.window.get());
    auto* shell = new TabsRoot(w.signedIn, w.services());
    (void)w.nav->push(shell);
    w.answerEveryIncident();
    std::shared_ptr<ReplyGate> gate;
    w.backend.onHandler(
        "POST", u"/v2/incident_update.php"_s, [&gate](const RecordedRequest& request) {
            ScriptedReply saved = ScriptedReply::json(
                json{{"success", true}, {"incident", {{"id", request.json().value("id", 0)}}}});
            saved.heldBy = gate;
            return saved;
        });
    // One after another: each save answered once its page has gone.
    for (qint64 id = 701; id <= 716; ++id) {
        gate = std::make_shared<ReplyGate>();
        leaveASave(w, id);
        QVERIFY(!QTest::currentTestFailed());
        gate->release();
        const QString saved = u"Incident #%1"_s.arg(id);
        QTRY_VERIFY_WITH_TIMEOUT(toldOver(w.window.get()).contains(saved), 15000);
    }
    const QString told = leaveAFailingChatSend(w);
    QVERIFY2(told.contains(u"back in that room's message field"_s), qPrintable(told));
    QVERIFY2(!told.contains(u"too much unsent text"_s), qPrintable(told));
}

void TestTypedWorkSweep::aDraftArrivingOverTypedWorkAsksFirst_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("stay");
    QTest::newRow("nothing typed while it loads") << false << false;
    QTest::newRow("words typed while it loads, Stay") << true << true;
    QTest::newRow("words typed while it loads, Load Draft #7") << true << false;
}

// A draft opened on a slow server arrives after the dispatcher started typing into the form:
// it takes the form's place only as another record does, once the words may go.
void TestTypedWorkSweep::aDraftArrivingOverTypedWorkAsksFirst()
{
    QFETCH(bool, typed);
    QFETCH(bool, stay);
    SweepWorld w(2);
    // Held, so that a reader's pause before a press is the sweep's to give.
    w.fixClock(QDateTime::currentDateTime());
    QApplication::setActiveWindow(w.window.get());
    auto* beneath = new Screen;
    (void)w.nav->push(beneath);
    auto gate = serveHeld(
        w, "GET", u"/v2/incident_draft_get.php"_s,
        ScriptedReply::json(
            json{{"success", true},
                 {"draft",
                  {{"id", 7},
                   {"user_id", 42},
                   {"can_edit", true},
                   {"can_submit", true},
                   {"payload", {{"street", "9 Elm St"}, {"city", "Mason"}, {"state", "OH"}}}}}}));
    QPointer<SubmitPage> page = new SubmitPage(w.services(), w.signedIn, 7);
    (void)w.nav->push(page);
    QTRY_VERIFY(!w.backend.requestsTo(u"/v2/incident_draft_get.php"_s).isEmpty());
    QPointer<QLineEdit> street;
    for (QWidget* field : wordFields(page)) {
        if (fieldName(field) == u"Street"_s) {
            street = qobject_cast<QLineEdit*>(field);
        }
    }
    QVERIFY(street);
    if (typed) {
        typeInto(street, u"Route 9 at the bridge"_s);
    }
    gate->release();
    const auto loaded = [&] {
        const QStringList names = shownNames(page);
        return std::any_of(names.cbegin(), names.cend(),
                           [](const QString& name) { return name.contains(u"Loaded Draft #7"_s); });
    };
    if (!typed) {
        QTRY_VERIFY(loaded());
        QVERIFY(street);
        QCOMPARE(street->text(), u"9 Elm St"_s);
        QVERIFY(!question(w.window.get()));
        return;
    }
    QPointer<Dialog> asked = waitForQuestion(w.window.get());
    QVERIFY(street);
    QVERIFY2(asked, qPrintable(u"the draft replaced the words typed without a question: the "
                               u"street reads \"%1\""_s.arg(street->text())));
    QVERIFY2(
        drawnText(asked).contains(u"The Submit form holds an incident that has not been sent."_s),
        qPrintable(drawnText(asked)));
    if (stay) {
        keys({K(Qt::Key_Escape)});
        QTRY_VERIFY(!question(w.window.get()));
        QVERIFY(street);
        QCOMPARE(street->text(), u"Route 9 at the bridge"_s);
        QTRY_VERIFY(toldOver(w.window.get()).contains(u"Draft #7 was not loaded"_s));
        QVERIFY(!loaded());
        QVERIFY(!Screen::unsavedWorkIn(w.window.get()).isEmpty());
        return;
    }
    QPointer<QAbstractButton> load = buttonNamed(asked, u"Load Draft #7"_s);
    QVERIFY(load);
    clickAt(load);
    QTRY_VERIFY(loaded());
    QVERIFY(street);
    QCOMPARE(street->text(), u"9 Elm St"_s);
}

QTEST_MAIN(TestTypedWorkSweep)
#include "test_typed_work_sweep.moc"
