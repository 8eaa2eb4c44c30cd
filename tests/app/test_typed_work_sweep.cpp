// Typed work is never dropped without a question. Every screen and dialog a dispatcher and an
// administrator reach is opened above another page, words are typed into its fields as the
// keyboard types them, and then every way out is taken in turn (Escape, Alt+Left, the back
// control clicked, Reset where the page has one, the window's close): while the screen holds
// work, each asks first, names that work, and Stay (Escape) keeps every typed word. A screen that
// holds nothing leaves at once, without a question.
//
// What the program says it keeps after a screen was left (a chat message "back in that room's
// message field", the edits of a failed save) is named in the questions before quitting and
// logging out, and late saves' bookkeeping never takes the room typed work is kept in. The fake
// backend answers slowly (held until the test lets the reply go) and fails.
#include "incidents/chat.h"
#include "incidents/edit_incident.h"
#include "screen_tour.h"
#include "submit/submit.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QtTest>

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
        keys({K(Qt::Key_Space)});
        break;
    case WayOut::CloseWindow:
        w.window->close();
        break;
    case WayOut::LogOut: {
        // From the Account page opened above the screen, as its tab opens it.
        Screen* account = w.open(TabKeys::account);
        if (waitForName(account, u"Log Out"_s)) {
            (void)click(account, u"Log Out"_s);
        }
        break;
    }
    }
}

// Extra stops: the Submit form as a page above another, fresh and with a draft loaded.
Opener submitForm(std::optional<qint64> draft)
{
    return [draft](SweepWorld& w) -> QWidget* {
        if (draft) {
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
}

void TestTypedWorkSweep::everyWayOutAsksBeforeTypedWorkGoes()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    w.answerEveryIncident();
    QApplication::setActiveWindow(w.window.get());
    // The screen is reached from another page, so that there is a way back from it.
    auto* beneath = new Screen;
    beneath->setTitle(u"Beneath"_s);
    (void)w.nav->push(beneath);
    QVERIFY(opener(w));
    // Some screens show their name before their form is in: the form is waited for.
    static const QHash<QString, QString> formShown{{u"incident edit"_s, u"Save Changes"_s},
                                                   {u"dispatcher: Account"_s, u"Save Profile"_s}};
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(waitForName(w.window.get(), formShown.value(tag, ready)));
    QTRY_VERIFY(w.nav->top() != beneath);
    Screen* page = w.nav->top();
    // A dialog or sheet the stop opened holds the form; else the page does.
    ModalOverlay* layer = ModalOverlay::openOver(w.window.get());
    QWidget* form = layer ? static_cast<QWidget*>(layer) : page;
    // What closing the window would lose now, as every way out reads it.
    const auto workNow = [&w] { return Screen::unsavedWorkIn(w.window.get()).join(u'\n'); };
    // A question asked over the form (not the dialog the form is in).
    const auto asking = [&w, layer]() -> Dialog* {
        Dialog* asked = question(w.window.get());
        return asked == layer ? nullptr : asked;
    };

    // Words typed into each field, one at a time. On a screen whose button would send them,
    // each field holds them as work, and holds none once they are taken out again: the form is
    // what was loaded.
    const QString words = u" UNSAVED WORDS"_s;
    QAbstractButton* sender = sendingButton(form);
    QStringList notHeld;
    QStringList heldAfterUndo;
    QWidget* field = nullptr;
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
    qInfo().noquote() << u"typed work sweep %1: %2 word fields, sent by %3, not held: %4"_s.arg(tag)
                             .arg(fields.size())
                             .arg(sender ? sender->text().remove(u'&') : u"nothing"_s,
                                  notHeld.isEmpty() ? u"none"_s : notHeld.join(u", "_s));
    QVERIFY2(
        !sender || notHeld.isEmpty(),
        qPrintable(u"words typed into %1 would be sent by \"%2\" but are not held as work"_s.arg(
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
}

QString TestTypedWorkSweep::leaveAFailingChatSend(SweepWorld& w)
{
    auto gate = std::make_shared<ReplyGate>();
    ScriptedReply refused = ScriptedReply::json(json{{"error", "Database unavailable"}}, 500);
    refused.heldBy = gate;
    w.backend.on("POST", u"/v2/chat-send.php"_s, refused);
    auto* room = new ChatPage(w.services(), 0);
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
    auto* edit = new EditIncidentPage(w.services(), id);
    (void)w.nav->push(edit);
    QVERIFY(waitForName(edit, u"Save Changes"_s));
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
        auto gate = std::make_shared<ReplyGate>();
        ScriptedReply refused =
            ScriptedReply::json(json{{"success", false}, {"error", "Database unavailable"}}, 500);
        refused.heldBy = gate;
        w.backend.on("POST", u"/v2/incident_update.php"_s, refused);
        leaveASave(w, 501);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(
            toldOver(w.window.get())
                .contains(u"Your changes come back when you open its Edit again"_s),
            15000);
        named = u"Incident #501: your changes from a save that failed"_s;
    }

    if (logOut) {
        Screen* account = w.open(TabKeys::account);
        QVERIFY(waitForName(account, u"Log Out"_s));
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

QTEST_MAIN(TestTypedWorkSweep)
#include "test_typed_work_sweep.moc"
