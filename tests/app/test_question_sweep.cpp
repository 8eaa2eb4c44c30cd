// A question tells the truth until it is answered, and nothing behind it can be reached.
//
// Every question the program asks a dispatcher or an administrator is opened as the program
// opens it and checked with real keys and pointer: it opens with its safe answer focused, Tab
// never leaves it, a click on what lies behind reaches nothing, and Escape answers it as
// Stay/Cancel. Over every screen of the program, the question asked before the window closes
// keeps the keyboard while the page behind it closes (as an Edit page does when its save ends),
// and a question about work under way reads its cause again when that work ends, against a fake
// backend that holds its answer until the test lets it go.
#include "incidents/chat.h"
#include "incidents/chat_models.h"
#include "incidents/edit_incident.h"
#include "platform/outbox.h"
#include "screen_tour.h"
#include "sending_buttons.h"
#include "submit/submit.h"
#include "support/key_helpers.h"
#include "sweep_actions.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/press_guard.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

using K = QKeyCombination;

// Opens a question in the world; once it is answered, `answer` holds the text of the answer
// given (the button's, or "none" for the layer ended empty).
using Asker = std::function<bool(SweepWorld&, std::shared_ptr<QString> answer)>;

template <typename T>
void answerInto(const std::shared_ptr<QString>& answer, QCoro::Task<T> task,
                std::function<QString(const T&)> label)
{
    QCoro::connect(std::move(task), QCoreApplication::instance(),
                   [answer, label](const T& value) { *answer = label(value); });
}

SubmitPage* submitPage(SweepWorld& w)
{
    auto* page = new SubmitPage(w.services(), w.signedIn);
    (void)w.nav->push(page);
    return page;
}

using Prompts = SubmitPrompts;

// Opens the tour's stop named `name` and waits until it shows its data.
bool openStop(SweepWorld& w, const char* name)
{
    for (const Stop& stop : everyScreen()) {
        if (QString::fromLatin1(stop.screen) == QString::fromLatin1(name)) {
            return stop.opener(w) && waitForName(w.window.get(), stop.ready);
        }
    }
    return false;
}

// The focus is on a widget inside the layer.
bool focusInside(QWidget* layer)
{
    QWidget* focused = QApplication::focusWidget();
    return layer && focused && layer->isAncestorOf(focused);
}

QString focusedText()
{
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    return button ? button->text().remove(u'&')
           : QApplication::focusWidget()
               ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
               : u"nothing"_s;
}

// Where Tab, pressed `times` over the question, took the focus out of it; empty while it stayed
// (held so that a question gone meanwhile is not read).
QString whereTabLeft(const QPointer<Dialog>& layer, int times)
{
    for (int i = 0; i < times; ++i) {
        keys({K(Qt::Key_Tab)});
        if (!focusInside(layer)) {
            return u"Tab %1 reached %2 behind the question"_s.arg(i + 1).arg(focusedText());
        }
    }
    return {};
}

// The navigator of the page the user is on: the innermost one shown.
Navigator* innermostShown(QWidget* window)
{
    Navigator* found = nullptr;
    for (Navigator* nav : window->findChildren<Navigator*>()) {
        if (nav->isVisible() && (!found || found->isAncestorOf(nav))) {
            found = nav;
        }
    }
    return found;
}

// The question the last move asked names `cause` and does not call the work it is about unsent
// (which invites sending it again); Escape answers it.
void verifyNotCalledUnsent(QWidget* window, const QString& cause)
{
    QPointer<Dialog> asked = waitForQuestion(window);
    QVERIFY(asked);
    const QString said = drawnText(asked);
    QVERIFY2(!said.contains(u"has not been sent"_s), qPrintable(said));
    QVERIFY2(said.contains(cause), qPrintable(said));
    keys({K(Qt::Key_Escape)});
    QTRY_VERIFY(!question(window));
}

// The pieces of work a question names: its lines that end a sentence, less the last, which says
// what leaving does (the title asks, the buttons answer).
QStringList workNamedIn(const QString& said)
{
    QStringList work;
    for (const QString& line : said.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'.') && !line.contains(u"staying"_s)) {
            work.append(line);
        }
    }
    return work;
}

// How the question names a request of a button under way.
QString underWayLine(const QString& button)
{
    return u"\"%1\" is still under way; its outcome would go unseen."_s.arg(button);
}

// The sending row of `button` at the tour's stop `screen`.
SendingRow sendingRow(const QString& screen, const QString& button)
{
    for (const SendingRow& row : everySendingButton()) {
        if (QString::fromLatin1(row.stop.screen) == screen && row.button.name == button &&
            row.button.on.isEmpty()) {
            return row;
        }
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Asker)

namespace {

// Opens the current row's question over a page beneath, as the program opens it, once the
// questions asked before it have been answered with the pointer: `asked` is the question,
// `page` what it is asked over, and `answer` will hold the answer given.
void openTheRowsQuestion(SweepWorld& w, const std::shared_ptr<QString>& answer,
                         QPointer<Dialog>& asked, QPointer<Screen>& page)
{
    QFETCH(Asker, ask);
    QFETCH(QStringList, answeredFirst);
    QFETCH(QString, title);
    QApplication::setActiveWindow(w.window.get());
    auto* beneath = new Screen;
    (void)w.nav->push(beneath);
    QVERIFY(ask(w, answer));
    for (const QString& first : answeredFirst) {
        QPointer<Dialog> before = waitForQuestion(w.window.get());
        QVERIFY(before);
        QAbstractButton* button = buttonNamed(before, first);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!before || before->isFinished());
    }
    QTRY_VERIFY(question(w.window.get()) && drawnText(question(w.window.get())).contains(title));
    asked = question(w.window.get());
    page = w.nav->top();
}

} // namespace

class TestQuestionSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyQuestionOpensOnItsSafeAnswer_data();
    void everyQuestionOpensOnItsSafeAnswer();
    void returnAnswersEveryQuestionOnceItHasBeenSeen_data();
    void returnAnswersEveryQuestionOnceItHasBeenSeen();
    void aSecondBackKeyLeavesTheQuestionOnStay_data();
    void aSecondBackKeyLeavesTheQuestionOnStay();
    void aQuestionOverEveryScreenKeepsTheKeys_data();
    void aQuestionOverEveryScreenKeepsTheKeys();
    void theCloseQuestionReadsItsCauseAgain_data();
    void theCloseQuestionReadsItsCauseAgain();
    void theDetailShowsASaveThatEndedWhileStayWasChosen();
    void theCloseQuestionReadsAButtonsRequestAgain();
    void theCloseQuestionDoesNotCallASubmissionOfUnknownOutcomeUnsent();
    void leavingWhileAnUpdateIsPostedNamesItsOutcome();
    void aQuestionAskedDuringEverySendReadsItsCauseAgain_data();
    void aQuestionAskedDuringEverySendReadsItsCauseAgain();
    void aFormsSaveUnderWayIsNamedOnceByItsButton_data();
    void aFormsSaveUnderWayIsNamedOnceByItsButton();
};

void TestQuestionSweep::everyQuestionOpensOnItsSafeAnswer_data()
{
    QTest::addColumn<Asker>("ask");
    QTest::addColumn<QStringList>("answeredFirst");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("safe");
    QTest::addColumn<QString>("escapeGives");
    // Where the answer that goes on would send the work; the safe answer sends nothing there.
    QTest::addColumn<QString>("sentTo");

    const auto duplicate = Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
        answerInto<bool>(
            answer,
            submitPage(w)->confirmDuplicate(u"N-501 at 12 Elm St"_s,
                                            u"A similar incident was sent."_s),
            [](const bool& again) { return again ? u"Submit Anyway"_s : u"Cancel"_s; });
        return true;
    });
    QTest::newRow("Possible Duplicate") << duplicate << QStringList() << u"Possible Duplicate"_s
                                        << u"Cancel"_s << u"Cancel"_s << QString();
    QTest::newRow("Possible Duplicate after an accepted address check")
        << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
               SubmitPage* page = submitPage(w);
               auto ask = [](QPointer<SubmitPage> page) -> QCoro::Task<bool> {
                   const auto address =
                       co_await page->confirmAddress(u"Did you mean 12 Elm St?"_s, true);
                   if (!page || address != Prompts::AddressAnswer::Use) {
                       co_return false;
                   }
                   co_return co_await page->confirmDuplicate(u"N-501"_s,
                                                             u"A similar incident was sent."_s);
               };
               answerInto<bool>(answer, ask(page), [](const bool& again) {
                   return again ? u"Submit Anyway"_s : u"Cancel"_s;
               });
               return true;
           })
        << QStringList{u"Use Recommendation"_s} << u"Possible Duplicate"_s << u"Cancel"_s
        << u"Cancel"_s << QString();
    QTest::newRow("Verify Incident Location")
        << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
               answerInto<Prompts::AddressAnswer>(
                   answer, submitPage(w)->confirmAddress(u"Did you mean 12 Elm St?"_s, true),
                   [](const Prompts::AddressAnswer& a) {
                       return a == Prompts::AddressAnswer::Use ? u"Use Recommendation"_s
                              : a == Prompts::AddressAnswer::SendForApproval
                                  ? u"Send for Approval"_s
                                  : u"Back to Edit"_s;
                   });
               return true;
           })
        << QStringList() << u"Verify Incident Location"_s << u"Back to Edit"_s << u"Back to Edit"_s
        << QString();
    QTest::newRow("Audio Required") << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
        answerInto<Prompts::AudioAnswer>(
            answer, submitPage(w)->askAudioRequired(), [](const Prompts::AudioAnswer& a) {
                return a == Prompts::AudioAnswer::ChooseAudio       ? u"Choose Audio"_s
                       : a == Prompts::AudioAnswer::SendForApproval ? u"Send for Approval"_s
                                                                    : u"none"_s;
            });
        return true;
    }) << QStringList() << u"Audio Required"_s
                                    << u"Choose Audio"_s << u"none"_s << QString();
    QTest::newRow("Confirm Working / Structure Fire")
        << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
               answerInto<Prompts::FireAnswer>(answer, submitPage(w)->askFireConfirmation(true),
                                               [](const Prompts::FireAnswer& a) {
                                                   return a == Prompts::FireAnswer::Yes ? u"Yes"_s
                                                          : a == Prompts::FireAnswer::SaveAsDraft
                                                              ? u"No — Save as Draft"_s
                                                              : u"No — Select Another Type"_s;
                                               });
               return true;
           })
        << QStringList() << u"Confirm Working / Structure Fire"_s << u"No — Select Another Type"_s
        << u"No — Select Another Type"_s << QString();
    QTest::newRow("No Responding Agencies")
        << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
               answerInto<bool>(answer, submitPage(w)->askNoAgencies(),
                                [](const bool& go) { return go ? u"Continue"_s : u"Go Back"_s; });
               return true;
           })
        << QStringList() << u"No Responding Agencies"_s << u"Go Back"_s << u"Go Back"_s
        << QString();
    QTest::newRow("Draft Entries Not Found")
        << Asker([](SweepWorld& w, std::shared_ptr<QString> answer) {
               answerInto<bool>(
                   answer, submitPage(w)->confirmLeaveOutUnresolved(u"Engine 99"_s),
                   [](const bool& go) { return go ? u"Submit Without Them"_s : u"Go Back"_s; });
               return true;
           })
        << QStringList() << u"Draft Entries Not Found"_s << u"Go Back"_s << u"Go Back"_s
        << QString();

    // The questions asked before typed work goes; the answer is read from what stays.
    // A chat room with a message typed, left as `leave` leaves it.
    const auto typedInARoomThen = [](std::function<void(SweepWorld&)> leave) {
        return Asker([leave](SweepWorld& w, std::shared_ptr<QString>) {
            const QPointer room = new ChatPage(w.services(), 0);
            (void)w.nav->push(room);
            if (!waitForName(room, u"Water supply established"_s)) {
                return false;
            }
            typeInto(wordFields(room).value(0), u"Ladder 2 to the rear"_s);
            leave(w);
            return true;
        });
    };
    QTest::newRow("leaving a chat room with a message typed")
        << typedInARoomThen([](SweepWorld&) { keys({K(Qt::AltModifier, Qt::Key_Left)}); })
        << QStringList() << u"Leave with work not saved?"_s << u"Stay"_s << u""_s << QString();
    QTest::newRow("the window closed with a chat message typed")
        << typedInARoomThen([](SweepWorld& w) { w.window->close(); }) << QStringList()
        << u"Close with work not saved?"_s << u"Stay"_s << u""_s << QString();
    QTest::newRow("Reset with the form filled")
        << Asker([](SweepWorld& w, std::shared_ptr<QString>) {
               const QPointer<SubmitPage> page = submitPage(w);
               typeInto(page->detailsEdit(), u"Smoke showing"_s);
               // Reached by the keyboard, which brings it into view.
               page->resetButton()->setFocus(Qt::TabFocusReason);
               keys({K(Qt::Key_Space)});
               return true;
           })
        << QStringList() << u"Reset the form?"_s << u"Stay"_s << u""_s << QString();
    QTest::newRow("Log out?") << Asker([](SweepWorld& w, std::shared_ptr<QString>) {
        Screen* account = w.open(TabKeys::account);
        return waitForName(account, u"Log Out"_s) && click(account, u"Log Out"_s);
    }) << QStringList() << u"Log out?"_s
                              << u"Cancel"_s << u""_s << QString();
    QTest::newRow("leaving an Edit with changes")
        << Asker([](SweepWorld& w, std::shared_ptr<QString>) {
               const QPointer edit = new EditIncidentPage(w.services(), 501);
               (void)w.nav->push(edit);
               if (!waitForName(edit, u"Save Changes"_s)) {
                   return false;
               }
               typeInto(wordFields(edit).value(0), u" 2"_s);
               keys({K(Qt::AltModifier, Qt::Key_Left)});
               return true;
           })
        << QStringList() << u"Discard what you typed?"_s << u"Keep Editing"_s << u""_s << QString();
    QTest::newRow("Save User Changes?") << Asker([](SweepWorld& w, std::shared_ptr<QString>) {
        return openStop(w, "Control Panel") && click(w.window.get(), u"Send Email Alerts"_s) &&
               click(w.window.get(), u"Save Changes"_s);
    }) << QStringList() << u"Save User Changes?"_s
                                        << u"Cancel"_s << u""_s << u"/v2/admin_save_user.php"_s;
}

void TestQuestionSweep::everyQuestionOpensOnItsSafeAnswer()
{
    QFETCH(QString, title);
    QFETCH(QString, safe);
    QFETCH(QString, escapeGives);
    SweepWorld w(5);
    auto answer = std::make_shared<QString>();
    // A question may end and delete itself while a check's message still reads it.
    QPointer<Dialog> asked;
    QPointer<Screen> page = nullptr;
    openTheRowsQuestion(w, answer, asked, page);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Opens on its safe answer.
    QTRY_VERIFY2(focusedText() == safe,
                 qPrintable(u"\"%1\" opens on %2, not on %3"_s.arg(title, focusedText(), safe)));
    // Tab walks the question only.
    const QString left = whereTabLeft(asked, 8);
    QVERIFY2(left.isEmpty(), qPrintable(u"\"%1\": %2"_s.arg(title, left)));
    // A click on the page's back control, drawn under the scrim, reaches nothing.
    if (asked && !asked->isDismissible() && page->backButton()->isVisible()) {
        clickAt(page->backButton());
        QVERIFY(asked && question(w.window.get()) == asked);
        QCOMPARE(w.nav->top(), page);
    }
    // Escape answers as Stay / Cancel.
    keys({K(Qt::Key_Escape)});
    QTRY_VERIFY2(!question(w.window.get()) || question(w.window.get()) != asked,
                 qPrintable(u"Escape left \"%1\" open"_s.arg(title)));
    QVERIFY(!question(w.window.get()));
    if (!escapeGives.isEmpty()) {
        QTRY_COMPARE(*answer, escapeGives);
    } else {
        // Stayed: the page and the window are still there.
        QCOMPARE(w.nav->top(), page);
        QVERIFY(w.window->isVisible());
    }
}

void TestQuestionSweep::returnAnswersEveryQuestionOnceItHasBeenSeen_data()
{
    everyQuestionOpensOnItsSafeAnswer_data();
}

// Return pressed as a question appears was meant for what was there before (the press that
// opened it, pressed again): it answers nothing. Pressed once the user has had the moment it
// takes to see the question, it presses the answer the focus is on, in every question.
void TestQuestionSweep::returnAnswersEveryQuestionOnceItHasBeenSeen()
{
    QFETCH(QString, title);
    QFETCH(QString, safe);
    QFETCH(QString, escapeGives);
    QFETCH(QString, sentTo);
    SweepWorld w(5);
    // Time stands still unless the test moves it: the press "at once" is at once on any machine.
    w.fixClock(QDateTime::currentDateTime());
    auto answer = std::make_shared<QString>();
    QPointer<Dialog> asked;
    QPointer<Screen> page = nullptr;
    openTheRowsQuestion(w, answer, asked, page);
    if (QTest::currentTestFailed()) {
        return;
    }
    QTRY_COMPARE(focusedText(), safe);
    const auto sent = [&w, &sentTo] {
        return sentTo.isEmpty() ? 0 : w.backend.requestsTo(sentTo).size();
    };
    const auto sentBefore = sent();

    keys({K(Qt::Key_Return)});
    QVERIFY2(asked && !asked->isFinished(),
             qPrintable(u"Return as \"%1\" appeared answered it"_s.arg(title)));
    QCOMPARE(focusedText(), safe);
    QVERIFY(answer->isEmpty());

    w.clock->advance(PressGuard::pause);
    keys({K(Qt::Key_Return)});
    QTRY_VERIFY2(!asked || asked->isFinished(),
                 qPrintable(u"Return on %1 left \"%2\" open"_s.arg(safe, title)));
    if (!escapeGives.isEmpty()) {
        QTRY_COMPARE(*answer, safe);
    } else {
        QCOMPARE(w.nav->top(), page);
        QVERIFY(w.window->isVisible());
    }
    QCOMPARE(sent(), sentBefore);
}

// Alt+Left pressed again over "Leave with work not saved?" (the key that opened it), Alt or
// Control with another arrow, and the keyboard's back key neither leave nor move the focus from
// Stay, while Right and Left alone still go from one answer to the other: the Return that follows
// keeps the page and its words. The keys come as the window system hands them on, and as a screen
// reader listening on the accessibility bus passes them on to the program once it has had them.
void TestQuestionSweep::aSecondBackKeyLeavesTheQuestionOnStay_data()
{
    QTest::addColumn<bool>("screenReader");
    QTest::newRow("keys from the window system") << false;
    QTest::newRow("keys a screen reader has had first") << true;
}

void TestQuestionSweep::aSecondBackKeyLeavesTheQuestionOnStay()
{
    QFETCH(bool, screenReader);
    SweepWorld w(2);
    w.fixClock(QDateTime::currentDateTime());
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(KeyHelpers::activate(w.window.get()));
    std::optional<KeyHelpers::ScreenReaderListening> listening;
    if (screenReader) {
        listening.emplace();
    }
    (void)w.nav->push(new Screen);
    const QPointer room = new ChatPage(w.services(), 0);
    (void)w.nav->push(room);
    QVERIFY(waitForName(room, u"Water supply established"_s));
    QVERIFY(room);
    const QPointer<QWidget> field = wordFields(room).value(0);
    QVERIFY(field);
    typeInto(field, u"Ladder 2 to the rear"_s);
    QWidget* window = w.window.get();
    KeyHelpers::typedAt(window, {K(Qt::AltModifier, Qt::Key_Left)});
    QPointer<Dialog> asked = waitForQuestion(window);
    QVERIFY(asked && drawnText(asked).contains(u"Leave with work not saved?"_s));
    QTRY_COMPARE(focusedText(), u"Stay"_s);
    const QList<QKeyCombination> moveNothing{
        K(Qt::AltModifier, Qt::Key_Left),      K(Qt::AltModifier, Qt::Key_Right),
        K(Qt::ControlModifier, Qt::Key_Right), K(Qt::MetaModifier, Qt::Key_Right),
        K(Qt::AltModifier, Qt::Key_Down),      K(Qt::Key_Back),
        K(Qt::AltModifier, Qt::Key_Left)};
    for (const QKeyCombination key : moveNothing) {
        KeyHelpers::typedAt(window, {key});
        QVERIFY(asked && !asked->isFinished());
        QVERIFY2(focusedText() == u"Stay"_s, qPrintable(QKeySequence(key).toString() +
                                                        u" moved the focus to "_s + focusedText()));
    }
    // The arrows alone are the answers' own.
    KeyHelpers::typedAt(window, {K(Qt::Key_Right)});
    QTRY_COMPARE(focusedText(), u"Leave"_s);
    KeyHelpers::typedAt(window, {K(Qt::Key_Left)});
    QTRY_COMPARE(focusedText(), u"Stay"_s);
    w.clock->advance(PressGuard::pause);
    KeyHelpers::typedAt(window, {K(Qt::Key_Return)});
    QTRY_VERIFY(!question(window));
    QCOMPARE(w.nav->top(), room);
    QVERIFY(field);
    QCOMPARE(fieldText(field), u"Ladder 2 to the rear"_s);
}

void TestQuestionSweep::aQuestionOverEveryScreenKeepsTheKeys_data()
{
    addScreenRows();
}

// The window's close question, asked over each screen while a message the program kept waits,
// holds the keyboard while the screen closes behind it.
void TestQuestionSweep::aQuestionOverEveryScreenKeepsTheKeys()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    w.answerEveryIncident();
    QApplication::setActiveWindow(w.window.get());
    const QPointer shell = new TabsRoot(w.signedIn, w.services());
    (void)w.nav->push(shell);
    QVERIFY(w.world.outbox);
    // Kept for a room no screen of the sweep opens.
    QVERIFY(w.world.outbox->keep(w.world.outbox->owner(), ChatModels::outboxPlace(999),
                                 u"Ladder 2 to the rear"_s, ChatModels::keptMessageWork(999)));
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    const QPointer<Screen> page = w.nav->top();

    w.window->close();
    QPointer<Dialog> asked = waitForQuestion(w.window.get());
    QVERIFY2(asked, "the window closed over work it kept");
    QVERIFY(drawnText(asked).contains(u"A message to the chat of Incident #999"_s));
    QTRY_COMPARE(focusedText(), u"Stay"_s);
    // The screen closes behind the question.
    if (page != shell) {
        QVERIFY(w.nav->pop());
        QTRY_VERIFY(w.nav->top() != page);
    }
    QTest::qWait(0);
    QVERIFY2(focusInside(asked), qPrintable(u"the focus went to "_s + focusedText()));
    const QString left = whereTabLeft(asked, 6);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QVERIFY(drawnText(asked).contains(u"A message to the chat of Incident #999"_s));
    keys({K(Qt::Key_Escape)});
    QTRY_VERIFY(!question(w.window.get()));
    QVERIFY(w.window->isVisible());
    QVERIFY2(QApplication::focusWidget() && w.window->isAncestorOf(QApplication::focusWidget()),
             "nothing has the focus once the question went");
}

void TestQuestionSweep::theCloseQuestionReadsItsCauseAgain_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("nowSays");
    QTest::newRow("the save succeeds") << 200 << u"Nothing would be lost now"_s;
    QTest::newRow("the save fails") << 500 << u"your changes are not saved"_s;
}

// An Edit save under way when the window is asked to close ends while the question is open.
void TestQuestionSweep::theCloseQuestionReadsItsCauseAgain()
{
    QFETCH(int, status);
    QFETCH(QString, nowSays);
    SweepWorld w(4);
    QApplication::setActiveWindow(w.window.get());
    Screen* feed = w.open(TabKeys::recent);
    QVERIFY(waitForName(feed, u"Water Rescue"_s));
    auto gate = serveHeld(
        w, "POST", u"/v2/incident_update.php"_s,
        status == 200 ? ScriptedReply::json(json{{"success", true}, {"incident", {{"id", 501}}}})
                      : ScriptedReply::json(refusal(), status));
    const QPointer edit = new EditIncidentPage(w.services(), 501);
    (void)w.nav->push(edit);
    QVERIFY(waitForName(edit, u"Save Changes"_s));
    QVERIFY(edit);
    typeInto(wordFields(edit).value(0), u" 2"_s);
    QVERIFY(click(edit, u"Save Changes"_s));
    QTRY_VERIFY(!w.backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());

    w.window->close();
    // The question closes and deletes itself once nothing would be lost: held so that the
    // message below reads nothing freed.
    QPointer<Dialog> asked = waitForQuestion(w.window.get());
    QVERIFY(asked);
    QVERIFY(drawnText(asked).contains(u"a save is still under way"_s));
    gate->release();
    // The question says what is true now, or has closed itself and said so.
    QTRY_VERIFY2(!question(w.window.get()) ||
                     !drawnText(question(w.window.get())).contains(u"under way"_s),
                 qPrintable(drawnText(asked)));
    QString told;
    QTRY_VERIFY2(
        [&] {
            told = drawnText(question(w.window.get())) + u'\n' + toldOver(w.window.get());
            return told.contains(nowSays);
        }(),
        qPrintable(told));
    if (QPointer<Dialog> still = question(w.window.get()); still) {
        QTRY_VERIFY(focusInside(still));
        const QString left = whereTabLeft(still, 6);
        QVERIFY2(left.isEmpty(), qPrintable(left));
        keys({K(Qt::Key_Escape)});
        QTRY_VERIFY(!question(w.window.get()));
    }
    QVERIFY(w.window->isVisible());
}

// Stay, chosen in "Leave while saving?", and the save succeeds meanwhile: the incident's detail
// beneath reads the saved record.
void TestQuestionSweep::theDetailShowsASaveThatEndedWhileStayWasChosen()
{
    SweepWorld w(4);
    w.answerEveryIncident();
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(openStop(w, "incident detail"));
    const QPointer<Screen> detail = w.nav->top();
    auto gate = std::make_shared<ReplyGate>();
    w.backend.onHandler("POST", u"/v2/incident_update.php"_s, [gate](const RecordedRequest& sent) {
        ScriptedReply saved = ScriptedReply::json(
            json{{"success", true}, {"incident", {{"id", sent.json().value("id", 0)}}}});
        saved.heldBy = gate;
        return saved;
    });
    QVERIFY(click(detail, u"Edit"_s));
    QTRY_VERIFY(w.nav->top() != detail);
    const QPointer<Screen> edit = w.nav->top();
    QVERIFY(waitForName(edit, u"Save Changes"_s));
    QVERIFY(edit);
    const QPointer<QWidget> field = wordFields(edit).value(0);
    typeInto(field, u" 2"_s);
    QVERIFY(click(edit, u"Save Changes"_s));
    QTRY_VERIFY(!w.backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());
    QVERIFY(field);
    typeInto(field, u"3"_s);
    keys({K(Qt::AltModifier, Qt::Key_Left)});
    QPointer<Dialog> asked = waitForQuestion(w.window.get());
    QVERIFY(asked && drawnText(asked).contains(u"Leave while saving?"_s));
    const auto readsBefore = w.backend.requestsTo(u"/v2/incident.php"_s).size();
    gate->release();
    // The detail beneath reads the record the save left.
    QTRY_VERIFY(w.backend.requestsTo(u"/v2/incident.php"_s).size() > readsBefore);
    // The question about a save that is no longer under way does not stay.
    QTRY_VERIFY(!question(w.window.get()) ||
                !drawnText(question(w.window.get())).contains(u"Leave while saving?"_s));
    QCOMPARE(w.nav->top(), edit);
}

// A request of a screen that watches no form (the Control Panel's Reset Password) ends while the
// close question names it: the question reads its cause again.
void TestQuestionSweep::theCloseQuestionReadsAButtonsRequestAgain()
{
    SweepWorld w(5);
    w.fixClock(QDateTime::currentDateTime());
    QApplication::setActiveWindow(w.window.get());
    auto gate = serveHeld(w, "POST", u"/v2/admin_reset_password.php"_s,
                          ScriptedReply::json(json{{"success", true}}));
    QVERIFY(openStop(w, "Control Panel"));
    QVERIFY(click(w.window.get(), u"Reset Password"_s));
    QPointer<Dialog> reset = waitForQuestion(w.window.get());
    QVERIFY(reset && drawnText(reset).contains(u"Reset Password?"_s));
    w.clock->advance(PressGuard::pause);
    QVERIFY(click(reset, u"Reset"_s));
    QTRY_VERIFY(!w.backend.requestsTo(u"/v2/admin_reset_password.php"_s).isEmpty());

    w.window->close();
    QPointer<Dialog> asked = waitForQuestion(w.window.get());
    QVERIFY(asked);
    QVERIFY2(drawnText(asked).contains(u"\"Reset Password\" is still under way"_s),
             qPrintable(drawnText(asked)));
    gate->release();
    QString told;
    QTRY_VERIFY2(
        [&] {
            told = drawnText(question(w.window.get())) + u'\n' + toldOver(w.window.get());
            return !question(w.window.get()) && told.contains(u"Nothing would be lost now"_s);
        }(),
        qPrintable(told));
    QVERIFY(w.window->isVisible());
}

// A submission whose record went out and got no answer may have published the incident: the
// close question says so, and does not call the form unsent (which invites a second send).
void TestQuestionSweep::theCloseQuestionDoesNotCallASubmissionOfUnknownOutcomeUnsent()
{
    SweepWorld w(2);
    QApplication::setActiveWindow(w.window.get());
    serveSignedInProfile(w);
    // The connection drops once the record is out.
    ScriptedReply dropped;
    dropped.body = "{";
    dropped.announcedLength = 4096;
    w.backend.on("POST", u"/v2/incident_submit.php"_s, dropped);
    const QPointer<SubmitPage> page = submitPage(w);
    QVERIFY(fillSubmitForm()(w));
    QVERIFY(page);
    QVERIFY(click(page, u"Submit For Approval"_s));
    // No agency is chosen: the question says so, and the dispatcher goes on.
    QPointer<Dialog> agencies = waitForQuestion(w.window.get());
    QVERIFY(agencies && drawnText(agencies).contains(u"No Responding Agencies"_s));
    QVERIFY(click(agencies, u"Continue"_s));
    QTRY_VERIFY_WITH_TIMEOUT(
        toldOver(w.window.get()).contains(u"may or may not have been submitted"_s), 15000);

    w.window->close();
    verifyNotCalledUnsent(w.window.get(), u"may or may not have been submitted"_s);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(w.window->isVisible());
}

// Alt+Left while an update is being posted (the server slow): the words are on their way, not
// unsent; the question says that the post's outcome would go unseen.
void TestQuestionSweep::leavingWhileAnUpdateIsPostedNamesItsOutcome()
{
    SweepWorld w(4);
    w.answerEveryIncident();
    QApplication::setActiveWindow(w.window.get());
    auto gate =
        serveHeld(w, "POST", u"/v2/incident_update.php"_s,
                  ScriptedReply::json(json{{"success", true}, {"incident", {{"id", 501}}}}));
    QVERIFY(openStop(w, "incident detail"));
    const QPointer<Screen> detail = w.nav->top();
    QPointer<QWidget> field;
    for (QWidget* candidate : wordFields(detail)) {
        if (candidate->accessibleName() == u"Incident update"_s) {
            field = candidate;
        }
    }
    QVERIFY(field);
    typeInto(field, u"Second alarm struck"_s);
    QVERIFY(detail);
    QVERIFY(click(detail, u"Post Update"_s));
    QTRY_VERIFY(!w.backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());

    QVERIFY(detail);
    detail->setFocus(Qt::OtherFocusReason);
    keys({K(Qt::AltModifier, Qt::Key_Left)});
    verifyNotCalledUnsent(w.window.get(), u"outcome would go unseen"_s);
    if (QTest::currentTestFailed()) {
        return;
    }
    gate->release();
    QVERIFY(field);
    QTRY_VERIFY(field && fieldText(field).isEmpty());
    QCOMPARE(w.nav->top(), detail);
}

void TestQuestionSweep::aQuestionAskedDuringEverySendReadsItsCauseAgain_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("byBack");
    const QList<SendingRow> rows = everySendingButton();
    for (int i = 0; i < rows.size(); ++i) {
        // Inside a dialog or sheet the back keys do nothing: only the window's close asks.
        if (rows[i].button.on.isEmpty()) {
            QTest::newRow(qPrintable(rowName(rows[i]) + u", Back"_s)) << i << true;
        }
        QTest::newRow(qPrintable(rowName(rows[i]) + u", the window closed"_s)) << i << false;
    }
}

// Every sending button of the tour is pressed against a server that holds its answer, and the
// question is asked while the request is out: Back (Alt+Left), or the window's close. The
// question names each piece of work once, by a name, without calling words on their way unsent,
// and does not say that leaving loses what leaving only stops watching. Once the answer comes,
// the question reads its cause again: it closes, or no longer names the request that ended.
void TestQuestionSweep::aQuestionAskedDuringEverySendReadsItsCauseAgain()
{
    QFETCH(int, index);
    QFETCH(bool, byBack);
    const SendingRow c = everySendingButton().at(index);
    const SendingButton& a = c.button;
    QVERIFY2(c.stop.opener, "a screen of the list is gone from the tour");
    SweepWorld w(c.stop.level);
    serveAnswer(w, a, ServerAnswer::Success, true);
    if (byBack) {
        // The page Back goes to.
        (void)w.nav->push(new Screen);
    }
    const QString unready = openReadyToSend(w, c);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    QWidget* window = w.window.get();
    QPointer<QAbstractButton> button = focusButton(window, a.name);
    QVERIFY2(button, qPrintable(u"no enabled button named "_s + a.name));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    if (a.answerQuestion) {
        QVERIFY2(a.answerQuestion(w), "the question the press asked could not be answered");
    }
    QTRY_VERIFY_WITH_TIMEOUT(requestsSent(w, a) == 1, 15000);
    QPointer<Navigator> nav = innermostShown(window);
    QVERIFY(nav);
    QPointer<Screen> page = nav->top();
    if (byBack && !nav->canPop()) {
        QSKIP("a tab's own page has no Back");
    }
    if (byBack && ModalOverlay::openOver(window)) {
        QSKIP("inside a dialog or sheet the back keys do nothing");
    }

    if (byBack) {
        keys({K(Qt::AltModifier, Qt::Key_Left)});
    } else {
        window->close();
    }
    // Back may let a screen go whose outcome is told wherever the user goes next, and the window
    // closes without asking where nothing but a dialog's request is out.
    QTRY_VERIFY_WITH_TIMEOUT(question(window) || !nav || nav->top() != page || !window->isVisible(),
                             15000);
    QPointer<Dialog> asked = question(window);
    QStringList underWay;
    if (asked) {
        const QString said = drawnText(asked);
        QVERIFY2(!said.contains(u"\"\""_s), qPrintable(u"a piece of work with no name: "_s + said));
        QVERIFY2(!(said.contains(u"is being sent"_s) && said.contains(u"still under way"_s)),
                 qPrintable(u"one send named twice: "_s + said));
        QVERIFY2(!(said.contains(u"is being sent"_s) && said.contains(u"has not been sent"_s)),
                 qPrintable(u"the words on their way called unsent: "_s + said));
        const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
        QStringList work;
        for (const QString& line : lines) {
            if (lines.indexOf(line) < lines.lastIndexOf(line) && line.endsWith(u'.')) {
                QFAIL(qPrintable(u"named twice: "_s + said));
            }
            // The question's title and buttons, and its last line, which says what leaving does.
            if (line.endsWith(u'.') && !line.contains(u"staying"_s)) {
                work.append(line);
            }
            if (line.endsWith(u"its outcome would go unseen."_s) ||
                line.endsWith(u"leaves its outcome unknown."_s)) {
                underWay.append(line);
            }
        }
        // Work that is only under way is not lost by leaving: only the sight of how it ends.
        if (underWay == work) {
            QVERIFY2(!said.contains(u"loses it"_s),
                     qPrintable(u"leaving said to lose work under way: "_s + said));
        }
        // Nothing was changed after the press: what it sent is named once, as under way, and
        // not again as a form's changes that are not saved.
        QVERIFY2(underWay.isEmpty() || underWay == work,
                 qPrintable(u"what the press sent named again beside its request: "_s + said));
        // By the button's name, not by the words it shows while busy ("Saving…").
        for (const QString& line : std::as_const(underWay)) {
            QVERIFY2(
                !line.endsWith(u"\" is still under way; its outcome would go unseen."_s) ||
                    line == underWayLine(a.name),
                qPrintable(u"the request not named as its button "_s + a.name + u": "_s + said));
        }
    }

    QVERIFY2(letHeldAnswerGo(w, a) > 0, "the held answer was never asked for");
    // The question says what is true now, or has closed itself.
    const auto stillSays = [&] {
        QStringList stale;
        const QString now = asked && !asked->isFinished() ? drawnText(asked) : QString();
        for (const QString& line : underWay) {
            if (now.contains(line)) {
                stale.append(line);
            }
        }
        return stale.join(u'\n');
    };
    QTRY_VERIFY2_WITH_TIMEOUT(stillSays().isEmpty(), qPrintable(stillSays()), 15000);
    QVERIFY(window->isVisible() || !asked);
}

void TestQuestionSweep::aFormsSaveUnderWayIsNamedOnceByItsButton_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("button");
    // What the user changes before the press, beside what the sending row's own steps change.
    QTest::addColumn<Moves>("change");
    QTest::addColumn<bool>("pressed");
    // What the user changes while the save is out (the request does not hold it).
    QTest::addColumn<Moves>("changeAfterPress");
    // Back (Alt+Left), or the window's close.
    QTest::addColumn<bool>("byBack");
    // The work the question names while the save is out (or, not pressed, the form's).
    QTest::addColumn<QStringList>("named");
    // The work it names once the save has been answered; none: it closes as Stay.
    QTest::addColumn<QStringList>("leftAfter");

    const QString profile = u"Your profile has changes that are not saved."_s;
    const QString user = u"Your changes to responder1 (user #302) are not saved."_s;
    const QString system = u"The System settings have changes that are not saved."_s;
    const QString edit = u"Incident #505: "_s;
    const Moves none;
    const Moves chat = flip(u"Enable Chat"_s);
    QTest::newRow("Account, Save Profile")
        << u"dispatcher: Account"_s << u"Save Profile"_s << none << true << none << true
        << QStringList{underWayLine(u"Save Profile"_s)} << QStringList();
    QTest::newRow("Account, a name typed while Save Profile is out")
        << u"dispatcher: Account"_s << u"Save Profile"_s << none << true
        << typeInto(u"Real Name"_s, u" R."_s) << true
        << QStringList{profile, underWayLine(u"Save Profile"_s)} << QStringList{profile};
    QTest::newRow("Account, changed and not saved")
        << u"dispatcher: Account"_s << u"Save Profile"_s << none << false << none << true
        << QStringList{profile} << QStringList();
    QTest::newRow("Control Panel, Save Changes")
        << u"Control Panel"_s << u"Save Changes"_s << none << true << none << true
        << QStringList{underWayLine(u"Save Changes"_s)} << QStringList();
    QTest::newRow("Control Panel, changed and not saved")
        << u"Control Panel"_s << u"Save Changes"_s << none << false << none << true
        << QStringList{user} << QStringList();
    QTest::newRow("System, Save") << u"administrator: System"_s << u"Save"_s << chat << true << none
                                  << true << QStringList{underWayLine(u"Save"_s)} << QStringList();
    QTest::newRow("System, a switch flipped while Save is out")
        << u"administrator: System"_s << u"Save"_s << chat << true << flip(u"Enable Pager Coding"_s)
        << true << QStringList{system, underWayLine(u"Save"_s)} << QStringList{system};
    QTest::newRow("System, a banner text typed while Save is out")
        << u"administrator: System"_s << u"Save"_s << chat << true
        << typeInto(u"Login banner text"_s, u"Station 9"_s) << true
        << QStringList{system, underWayLine(u"Save"_s)} << QStringList{system};
    QTest::newRow("System, changed and not saved")
        << u"administrator: System"_s << u"Save"_s << chat << false << none << true
        << QStringList{system} << QStringList();
    QTest::newRow("Edit, a street typed while Save is out, the window closed")
        << u"incident edit"_s << u"Save"_s << none << true << typeInto(u"Street"_s, u" 2"_s)
        << false
        << QStringList{edit + u"the changes made since you pressed Save are not saved."_s,
                       edit + u"a save is still under way; closing now leaves its outcome "
                              u"unknown."_s}
        << QStringList{edit + u"your changes are not saved."_s};
}

// A form changed and its save pressed against a server that holds the answer, then Back or the
// window's close: the question names the save once, as under way, by its button's name, and the
// form's changes only where some were made after the press (the request does not hold them).
// Once the answer comes, the question reads again: it says what the form still holds, or closes
// as Stay. Beside it, a form changed and not saved is named as work that leaving loses.
void TestQuestionSweep::aFormsSaveUnderWayIsNamedOnceByItsButton()
{
    QFETCH(QString, screen);
    QFETCH(QString, button);
    QFETCH(Moves, change);
    QFETCH(bool, pressed);
    QFETCH(Moves, changeAfterPress);
    QFETCH(bool, byBack);
    QFETCH(QStringList, named);
    QFETCH(QStringList, leftAfter);
    const SendingRow c = sendingRow(screen, button);
    QVERIFY2(c.stop.opener, "the sending row is gone from the tour");
    const SendingButton& a = c.button;
    SweepWorld w(c.stop.level);
    serveAnswer(w, a, ServerAnswer::Success, true);
    // The page Back goes to.
    (void)w.nav->push(new Screen);
    const QString unready = openReadyToSend(w, c);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    QVERIFY(!change || change(w));
    QWidget* window = w.window.get();
    if (pressed) {
        QPointer<QAbstractButton> save = focusButton(window, a.name);
        QVERIFY2(save, qPrintable(u"no enabled button named "_s + a.name));
        QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, save->rect().center());
        if (a.answerQuestion) {
            QVERIFY(a.answerQuestion(w));
        }
        QTRY_VERIFY_WITH_TIMEOUT(requestsSent(w, a) == 1, 15000);
        QVERIFY(!changeAfterPress || changeAfterPress(w));
    }
    QPointer<Navigator> nav = innermostShown(window);
    QVERIFY(nav && nav->canPop());
    const QPointer<Screen> page = nav->top();
    if (byBack) {
        keys({K(Qt::AltModifier, Qt::Key_Left)});
    } else {
        window->close();
    }
    QPointer<Dialog> asked = waitForQuestion(window);
    QVERIFY(asked);
    const QString said = drawnText(asked);
    QCOMPARE(workNamedIn(said), named);
    // Leaving loses only changes not on their way; of a save under way it loses the sight.
    const QString leaving = byBack ? u"Leave now "_s : u"Closing the window now "_s;
    const QString loses = leaving + u"loses it; staying keeps it."_s;
    QVERIFY2(said.contains(
                 !pressed || changeAfterPress
                     ? loses
                     : leaving + (byBack ? u"does not stop it"_s : u"leaves how it ends unseen"_s)),
             qPrintable(said));

    if (!pressed) {
        keys({K(Qt::Key_Escape)});
        QTRY_VERIFY(!question(window));
    } else {
        QVERIFY2(letHeldAnswerGo(w, a) > 0, "the held answer was never asked for");
        if (leftAfter.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(!question(window), qPrintable(drawnText(question(window))),
                                      15000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(workNamedIn(drawnText(question(window))), leftAfter, 15000);
            QVERIFY2(drawnText(question(window)).contains(loses),
                     qPrintable(drawnText(question(window))));
            keys({K(Qt::Key_Escape)});
            QTRY_VERIFY(!question(window));
        }
    }
    // Stay: the form's page is where it was, in the window still open.
    QVERIFY(window->isVisible());
    QVERIFY(nav);
    QCOMPARE(nav->top(), page);
}

QTEST_MAIN(TestQuestionSweep)
#include "test_question_sweep.moc"
