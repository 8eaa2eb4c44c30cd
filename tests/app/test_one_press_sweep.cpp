// Every button of the program that sends a request, pressed as users press them by mistake: a
// double click, Return twice, a click then Space. The server holds its answer until the test has
// looked, so that the request is surely in flight: the fake backend must record exactly one
// request, the focus must stay on the pressed button all the while (named, and busy to a screen
// reader), and it must still be there when the answer comes. The buttons and presses are printed
// for the record.
#include "platform/http.h"
#include "screen_tour.h"
#include "sending_buttons.h"
#include "support/fake_backend.h"
#include "support/key_helpers.h"
#include "sweep_actions.h"
#include "ui/modal_overlay.h"
#include "ui/press_guard.h"

#include <QAccessible>
#include <QApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

QString pressesName(Presses p)
{
    switch (p) {
    case Presses::DoubleClick:
        return u"double click"_s;
    case Presses::ReturnTwice:
        return u"Return twice"_s;
    case Presses::ClickThenSpace:
        return u"click then Space"_s;
    }
    return {};
}

// Where the focus is, for a failure's message: the class and the name a screen reader speaks.
QByteArray focusDescribed()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return "the focus is nowhere";
    }
    return QByteArray("the focus is on a ") + focus->metaObject()->className() + " named \"" +
           nameOf(focus).toUtf8() + "\"";
}

bool readsBusy(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface && iface->state().busy &&
           iface->text(QAccessible::Description).contains(u"busy"_s);
}

// What the window shows: the routes of its navigators and the layer open over them (a tab
// chosen in the bar changes neither).
struct Shown {
    QList<QPointer<Screen>> screens;
    QPointer<ModalOverlay> layer;
    bool operator==(const Shown& other) const
    {
        return screens == other.screens && layer == other.layer;
    }
    // A screen of `before` is gone: the press left it.
    bool leaves(const Shown& before) const
    {
        return std::any_of(before.screens.cbegin(), before.screens.cend(),
                           [this](const QPointer<Screen>& s) { return !screens.contains(s); });
    }
};

Shown shownNow(QWidget* window)
{
    Shown shown;
    for (Navigator* nav : window->findChildren<Navigator*>()) {
        for (Screen* screen : nav->screens()) {
            shown.screens.append(screen);
        }
    }
    shown.layer = ModalOverlay::openOver(window);
    return shown;
}

QString describe(QWidget* widget)
{
    if (!widget) {
        return u"nothing"_s;
    }
    const QString name = nameOf(widget);
    return QString::fromLatin1(widget->metaObject()->className()) +
           (name.isEmpty() ? QString() : u" \""_s + name + u'"');
}

// The widgets a press of the pointer reaches (a press, a double click), in order.
class PressesReached : public QObject {
public:
    PressesReached() { QCoreApplication::instance()->installEventFilter(this); }
    ~PressesReached() override { QCoreApplication::instance()->removeEventFilter(this); }
    PressesReached(const PressesReached&) = delete;
    PressesReached& operator=(const PressesReached&) = delete;
    QList<QPointer<QWidget>> widgets;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWidgetType() && (event->type() == QEvent::MouseButtonPress ||
                                        event->type() == QEvent::MouseButtonDblClick)) {
            widgets.append(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

// A press of the pointer at `at` (in the window), as the pointer makes one: the window is given
// it and hands it to what is there now.
void pressAt(QWidget* window, QPoint at, QTest::MouseAction action = QTest::MouseClick)
{
    QTest::mouseEvent(action, window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Every button of the window, clicked (for the window's buttons found by the pointer) or pressed
// with Return, counted while a question or page that the press opened is open.
struct ClickSpies {
    explicit ClickSpies(QWidget* window)
    {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            spies.emplace_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
            buttons.append(b);
        }
    }
    QStringList clicked() const
    {
        QStringList out;
        for (size_t i = 0; i < spies.size(); ++i) {
            if (!spies[i]->isEmpty()) {
                out.append(describe(buttons.value(qsizetype(i))));
            }
        }
        return out;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    QList<QPointer<QAbstractButton>> buttons;
};

// The stop opened in `w` with its own loads answered, every incident served, and time moving
// only when the test says ("at once" is at once on a busy machine too); what went wrong, if any.
QString openAtRest(SweepWorld& w, const Opener& opener, const QString& ready)
{
    w.answerEveryIncident();
    w.fixClock(QDateTime::currentDateTime());
    const QString closed = showAndOpen(w, opener, ready);
    (void)QTest::qWaitFor(noRequestRunning, 10000);
    return closed;
}

// Closes what the presses opened: the layers, then the pages pushed since `start`.
void backTo(QWidget* window, const Shown& start)
{
    for (int i = 0; i < 4 && ModalOverlay::openOver(window); ++i) {
        ModalOverlay::openOver(window)->finish();
        QCoreApplication::processEvents();
    }
    for (Navigator* nav : window->findChildren<Navigator*>()) {
        while (nav->top() && !start.screens.contains(nav->top()) && nav->pop()) {
        }
    }
    QCoreApplication::processEvents();
}

} // namespace

class OnePressSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QAccessible::setActive(true); }
    // Each world has a server of its own: the chat's addresses found on the last are not its.

    void everySendingButtonSendsOnceAndKeepsTheFocus_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Presses>("presses");
        const QList<SendingRow> rows = everySendingButton();
        for (int i = 0; i < rows.size(); ++i) {
            for (Presses p : rows[i].button.presses) {
                QTest::newRow(qPrintable(rowName(rows[i]) + u", "_s + pressesName(p))) << i << p;
            }
        }
    }
    void everySendingButtonSendsOnceAndKeepsTheFocus()
    {
        QFETCH(int, index);
        QFETCH(Presses, presses);
        const SendingRow c = everySendingButton().at(index);
        const SendingButton& b = c.button;
        QVERIFY2(c.stop.opener, "a screen of the list is gone from the tour");

        SweepWorld w(c.stop.level);
        // Time moves when the user has read a question (confirmWith), whatever the machine.
        w.fixClock(QDateTime::currentDateTime());
        // The answer held until the test has looked, so that the request is surely in flight.
        serveAnswer(w, b, ServerAnswer::Success, true);
        const auto sent = [&] { return requestsSent(w, b); };
        const QString unready = openReadyToSend(w, c);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        QPointer<QAbstractButton> button = focusButton(w.window.get(), b.name);
        QVERIFY2(button, qPrintable(u"no enabled button named "_s + b.name));
        QTRY_COMPARE(QApplication::focusWidget(), button.data());

        // The second half of each way lands where the user's input goes at that moment.
        switch (presses) {
        case Presses::DoubleClick:
            doubleClick(button);

            if (b.answerQuestion) {
                QVERIFY(b.answerQuestion(w));
            }
            break;
        case Presses::ReturnTwice:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (b.answerQuestion) {
                QVERIFY(b.answerQuestion(w));
            }
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            break;
        case Presses::ClickThenSpace:
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            if (b.answerQuestion) {
                QVERIFY(b.answerQuestion(w));
            }
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            break;
        }

        // In flight: one request, the focus on the pressed button, named and busy.
        QTRY_COMPARE_WITH_TIMEOUT(sent(), 1, 15000);
        QVERIFY(button);
        QVERIFY2(QApplication::focusWidget() == button.data(), focusDescribed());
        QVERIFY(!nameOf(button).isEmpty());
        QTRY_VERIFY2(readsBusy(button), qPrintable(nameOf(button)));
        const QPoint during = button->mapTo(w.window.get(), QPoint(0, 0));
        // One more press while it waits goes nowhere either.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(QApplication::focusWidget() == button.data(), focusDescribed());

        // The answer comes: the button reads idle again, the focus still on it.
        QCOMPARE(letHeldAnswerGo(w, b), 1);
        if (b.acknowledge) {
            QVERIFY(b.acknowledge(w));
        }
        if (!b.leavesPage) {
            QTRY_VERIFY(button && !readsBusy(button));
            if (button->isEnabled()) {
                QVERIFY2(QApplication::focusWidget() == button.data(), focusDescribed());
            } else {
                // Left unavailable by its answer (the update it sent, its field emptied), it
                // hands the focus on to a control that takes the next keys.
                QTRY_VERIFY2(QApplication::focusWidget() &&
                                 QApplication::focusWidget() != button.data() &&
                                 QApplication::focusWidget()->isEnabled(),
                             focusDescribed());
            }
            // What the answer brings (its message, a list read again) takes no room from the
            // pressed button: it is drawn where the pointer and the focus left it.
            (void)QTest::qWaitFor(noRequestRunning, 5000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            QVERIFY(button);
            const QPoint after = button->mapTo(w.window.get(), QPoint(0, 0));
            QVERIFY2(b.newFormOnAnswer || after == during,
                     qPrintable(u"the answer moved %1 from %2,%3 to %4,%5"_s.arg(nameOf(button))
                                    .arg(during.x())
                                    .arg(during.y())
                                    .arg(after.x())
                                    .arg(after.y())));
        } else {
            QTRY_VERIFY(!button || !button->isVisible() || !readsBusy(button));
        }
        QCOMPARE(sent(), 1);
        qInfo().noquote() << c.stop.screen << "|" << b.name << "|" << pressesName(presses)
                          << "| one request, focus kept";
    }

    // The presses met on the real program, each made again while what the first one opened
    // appears: the second one lands on nothing new, and a press after the pause acts as usual.
    // The keys are typed at the window, as the window system hands them on, and as a screen
    // reader listening on the accessibility bus passes them on once it has had them.
    void aRepeatedPressReachesNothingNew_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<bool>("screenReader");
        QTest::newRow("Edit's Save Changes, clicked again over the detail") << 0 << false;
        for (const bool listening : {false, true}) {
            const QString by = listening ? u", a screen reader listening"_s : QString();
            QTest::newRow(
                qPrintable(u"Submit For Approval, Return again over Audio Required"_s + by))
                << 1 << listening;
            QTest::newRow(
                qPrintable(u"Send for Approval, Return again over No Responding Agencies"_s + by))
                << 2 << listening;
            QTest::newRow(qPrintable(
                u"Control Panel's Save Changes, Return again over Save User Changes?"_s + by))
                << 3 << listening;
            QTest::newRow(qPrintable(u"Log Out, Return again over Log out?"_s + by))
                << 4 << listening;
        }
    }
    void aRepeatedPressReachesNothingNew()
    {
        QFETCH(int, road);
        QFETCH(bool, screenReader);
        SweepWorld w(road == 0 ? 4 : road == 3 ? 5 : 2);
        w.answerEveryIncident();
        w.fixClock(QDateTime::currentDateTime());
        w.backend.onHandler("POST", u"/v2/incident_update.php"_s, [](const RecordedRequest& r) {
            return ScriptedReply::json(
                json{{"success", true}, {"incident", {{"id", r.json().value("id", 0)}}}});
        });
        serveSignedInProfile(w);
        w.window->show();
        QVERIFY(KeyHelpers::activate(w.window.get()));
        const QPointer<QWidget> window = w.window.get();
        const QHash<QString, Stop> stops = stopsByScreen();
        if (road == 0) {
            const Stop detailStop = stops.value(u"incident detail"_s);
            QVERIFY(detailStop.opener(w));
            QVERIFY(waitForName(window, detailStop.ready));
            const QPointer<Screen> detail = w.nav->top();
            QVERIFY(click(detail, u"Edit"_s));
            QTRY_VERIFY(w.nav->top() != detail);
            const QPointer<Screen> edit = w.nav->top();
            QVERIFY(waitForName(edit, u"Save Changes"_s));
            typeInto(wordFields(edit).value(0), u" 2"_s);
            (void)QTest::qWaitFor(noRequestRunning, 10000);
            QPointer<QAbstractButton> save = findButton(edit, u"Save Changes"_s);
            QVERIFY(save);
            // Brought into view, as reaching it does.
            save->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(window->rect().contains(save->mapTo(window, save->rect().center())));
            const QPoint at = save->mapTo(window, save->rect().center());
            QCursor::setPos(window->mapToGlobal(at));
            pressAt(window, at);
            // The save ends and the detail is back, under the pointer.
            QTRY_COMPARE(w.nav->top(), detail);
            const QString under = describe(window->childAt(at));
            qInfo().noquote() << "under the pointer once the detail is back:" << under;
            PressesReached reached;
            pressAt(window, at);
            QCoreApplication::processEvents();
            QVERIFY2(reached.widgets.isEmpty(), qPrintable(u"the second click reached "_s +
                                                           describe(reached.widgets.value(0))));
            QVERIFY2(!ModalOverlay::openOver(window), qPrintable(drawnText(question(window))));
            QCOMPARE(w.nav->top(), detail);
            // A click after the pause is the user's own, on what they see.
            w.clock->advance(PressGuard::pause);
            pressAt(window, at);
            QVERIFY2(!reached.widgets.isEmpty(), qPrintable(u"a click on "_s + under));
            return;
        }
        std::optional<KeyHelpers::ScreenReaderListening> listening;
        if (screenReader) {
            listening.emplace();
        }
        // The button that opens the question, the question's title, and the request that
        // answering it with its other answer would send.
        QString opens;
        QString title;
        QString sends;
        if (road == 1 || road == 2) {
            const Stop submit = stops.value(u"dispatcher: Submit"_s);
            QVERIFY(submit.opener(w));
            QVERIFY(waitForName(window, submit.ready));
            QVERIFY(fillSubmitForm(false)(w));
            opens = u"Submit For Approval"_s;
            title = u"Audio Required"_s;
            sends = u"/v2/incident_submit.php"_s;
        } else if (road == 3) {
            const Stop panel = stops.value(u"Control Panel"_s);
            QVERIFY(panel.opener(w));
            QVERIFY(waitForName(window, panel.ready));
            QVERIFY(typeInto(u"Real Name"_s, u" Jr"_s)(w));
            opens = u"Save Changes"_s;
            title = u"Save User Changes?"_s;
            sends = v2("admin_save_user.php");
        } else {
            const Stop account = stops.value(u"dispatcher: Account"_s);
            QVERIFY(account.opener(w));
            QVERIFY(waitForName(window, account.ready));
            opens = u"Log Out"_s;
            title = u"Log out?"_s;
        }
        (void)QTest::qWaitFor(noRequestRunning, 10000);
        QPointer<QAbstractButton> first = findButton(window, opens);
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        w.clock->advance(PressGuard::pause);
        KeyHelpers::typedAt(window, {Qt::Key_Return});
        QPointer<Dialog> asked = waitForQuestion(window);
        QVERIFY2(asked && drawnText(asked).contains(title), qPrintable(drawnText(asked)));
        if (road == 2) {
            // Answered by a keyboard user who has read it: Tab to Send for Approval, Return.
            w.clock->advance(PressGuard::pause);
            KeyHelpers::typedAt(window, {Qt::Key_Tab});
            QTRY_COMPARE(nameOf(QApplication::focusWidget()), u"Send for Approval"_s);
            KeyHelpers::typedAt(window, {Qt::Key_Return});
            QTRY_VERIFY(question(window) && (!asked || asked->isFinished()));
            asked = question(window);
            QVERIFY2(drawnText(asked).contains(u"No Responding Agencies"_s),
                     qPrintable(drawnText(asked)));
        }
        QPointer<QWidget> answer = QApplication::focusWidget();
        QVERIFY(answer && asked->isAncestorOf(answer));
        const QString answerName = describe(answer);
        KeyHelpers::typedAt(window, {Qt::Key_Return});
        QCoreApplication::processEvents();
        QVERIFY2(asked && !asked->isFinished(),
                 qPrintable(u"Return again pressed "_s + answerName));
        QCOMPARE(QApplication::focusWidget(), answer.data());
        const auto nothingSent = [&] {
            return sends.isEmpty() || w.backend.requestsTo(sends).isEmpty();
        };
        QVERIFY(nothingSent());
        // Return after the pause presses the focused answer.
        w.clock->advance(PressGuard::pause);
        KeyHelpers::typedAt(window, {Qt::Key_Return});
        QTRY_VERIFY(!asked || asked->isFinished());
        QVERIFY(nothingSent());
        QVERIFY(window);
        QVERIFY2(findButton(window, opens), qPrintable(opens + u" is gone"_s));
    }

    // A page or question that appears under a press takes none of the presses that follow it
    // at once: on every screen of the tour, each button whose click opens something (a question,
    // a sheet, a page) is clicked again where the pointer still is, and then pressed with Return
    // twice. The second press reaches nothing but what it was aimed at, and opens, answers or
    // leaves nothing; a question takes Return on its focused answer once the user has had the
    // moment it takes to see it. Each screen prints what its buttons opened.
    void aPressLandsOnlyWhereItWasAimed_data() { addScreenRows(); }
    void aPressLandsOnlyWhereItWasAimed()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        SweepWorld w(level);
        const QString closed = openAtRest(w, opener, ready);
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        const QPointer<QWidget> window = w.window.get();
        const Shown start = shownNow(window);
        QStringList opening;
        QStringList faults;
        for (const QPointer<QAbstractButton>& button : pressableButtons(window)) {
            if (!button || !button->isVisible() || !button->isEnabled() ||
                button->visibleRegion().isEmpty() || ModalOverlay::openOver(window) ||
                !(shownNow(window) == start)) {
                continue;
            }
            const QString name = nameOf(button);
            const QPoint at = button->mapTo(window, button->rect().center());
            QCursor::setPos(window->mapToGlobal(at));
            pressAt(window, at);
            (void)QTest::qWaitFor(noRequestRunning, 5000);
            QCoreApplication::processEvents();
            const Shown opened = shownNow(window);
            if (opened == start) {
                continue;
            }
            // A press that leaves the screen (its back arrow) ends the walk of its buttons once
            // its second press has been tried.
            const bool left = opened.leaves(start);
            opening.append(name);
            {
                PressesReached reached;
                const ClickSpies clicks(window);
                pressAt(window, at);
                (void)QTest::qWaitFor(noRequestRunning, 2000);
                QCoreApplication::processEvents();
                QStringList strays;
                for (const QPointer<QWidget>& widget : std::as_const(reached.widgets)) {
                    if (widget != button) {
                        strays.append(describe(widget));
                    }
                }
                const bool changed = !(shownNow(window) == opened);
                if (!strays.isEmpty() || !clicks.clicked().isEmpty() || changed) {
                    faults.append(u"%1 clicked again reached %2, pressed %3%4"_s.arg(
                        name, strays.join(u", "_s), clicks.clicked().join(u", "_s),
                        changed ? u", and closed or opened a page or layer"_s : QString()));
                }
                // Once the pointer has rested, a press reaches what is under it (released
                // beside it, so that it presses nothing).
                w.clock->advance(PressGuard::pause);
                reached.widgets.clear();
                pressAt(window, at, QTest::MousePress);
                pressAt(window, QPoint(1, 1), QTest::MouseRelease);
                QCoreApplication::processEvents();
                if (reached.widgets.isEmpty()) {
                    faults.append(u"%1: a press after the pause reached nothing"_s.arg(name));
                }
            }
            backTo(window, start);
            if (left || !QTest::qWaitFor([&] { return shownNow(window) == start; }, 5000)) {
                break;
            }
            if (!button || !button->isVisible() || !button->isEnabled()) {
                continue;
            }
            // The same by the keyboard: Return, and Return again as what it opened appears.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Return);
            (void)QTest::qWaitFor(noRequestRunning, 5000);
            QCoreApplication::processEvents();
            const Shown keyed = shownNow(window);
            // Held so: what the second Return presses may close and delete it.
            QPointer<QWidget> focused = QApplication::focusWidget();
            if (!(keyed == start) && focused) {
                const ClickSpies clicks(window);
                QTest::keyClick(focused, Qt::Key_Return);
                (void)QTest::qWaitFor(noRequestRunning, 2000);
                QCoreApplication::processEvents();
                if (!clicks.clicked().isEmpty() || !(shownNow(window) == keyed)) {
                    faults.append(u"%1: Return again on %2 pressed %3"_s.arg(
                        name, describe(focused), clicks.clicked().join(u", "_s)));
                }
                // A question answers Return on its focused answer once it has been seen.
                QPointer<QAbstractButton> answer =
                    qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                if (keyed.layer && answer && keyed.layer->isAncestorOf(answer)) {
                    w.clock->advance(PressGuard::pause);
                    QSignalSpy pressed(answer, &QAbstractButton::clicked);
                    QTest::keyClick(answer, Qt::Key_Return);
                    if (pressed.isEmpty()) {
                        faults.append(u"%1: Return on the focused answer %2 did nothing"_s.arg(
                            name, describe(answer)));
                    }
                }
            }
            (void)QTest::qWaitFor(noRequestRunning, 5000);
            backTo(window, start);
            if (!QTest::qWaitFor([&] { return shownNow(window) == start; }, 5000)) {
                break;
            }
        }
        qInfo().noquote() << QTest::currentDataTag() << "| opening:" << opening.join(u", "_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }

    // The same screens against a server that holds every answer: a press whose work waits on
    // the server takes no second press of the same input while it waits (a second click, a
    // second Return), so what it asks for is asked once and what it opens opens once.
    void aPressRepeatedWhileItsAnswerWaitsStartsNothingMore_data() { addScreenRows(); }
    void aPressRepeatedWhileItsAnswerWaitsStartsNothingMore()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        SweepWorld w(level);
        const QString closed = openAtRest(w, opener, ready);
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        const QPointer<QWidget> window = w.window.get();
        const Shown start = shownNow(window);
        // The requests to the backend running now, with where they go.
        const auto running = [&w] {
            QHash<QNetworkReply*, QString> out;
            for (QNetworkReply* r : Http::manager().findChildren<QNetworkReply*>()) {
                if (r->isRunning() && r->url().port() == w.backend.port()) {
                    out.insert(r, r->url().path());
                }
            }
            return out;
        };
        // The server answers again, what waits and what follows; what the presses opened is
        // closed.
        const auto answerAndGoBack = [&] {
            w.backend.holdEveryReply(false);
            (void)QTest::qWaitFor(
                [&w] {
                    w.backend.answerHeld();
                    return noRequestRunning();
                },
                10000);
            backTo(window, start);
            return QTest::qWaitFor([&] { return shownNow(window) == start; }, 5000);
        };
        QStringList waited;
        QStringList faults;
        bool left = false;
        for (const QPointer<QAbstractButton>& button : pressableButtons(window, true)) {
            for (const bool byKeys : {false, true}) {
                // The back arrow leaves the screen and sends nothing.
                if (left || !button || !button->isVisible() || !button->isEnabled() ||
                    nameOf(button) == u"Back"_s || ModalOverlay::openOver(window) ||
                    !(shownNow(window) == start)) {
                    break;
                }
                // Each round starts once what the last one closed has been seen.
                w.clock->advance(PressGuard::pause);
                // Scrolled to, as a hand scrolls to what it presses.
                for (QWidget* pane = button->parentWidget(); pane; pane = pane->parentWidget()) {
                    if (auto* scroll = qobject_cast<QScrollArea*>(pane)) {
                        scroll->ensureWidgetVisible(button);
                    }
                }
                QCoreApplication::processEvents();
                if (button->visibleRegion().isEmpty()) {
                    break;
                }
                const QString name = nameOf(button) + (byKeys ? u" (Return)"_s : u" (click)"_s);
                const QPoint at = button->mapTo(window, button->rect().center());
                QCursor::setPos(window->mapToGlobal(at));
                if (byKeys) {
                    button->setFocus(Qt::TabFocusReason);
                }
                const auto press = [&] {
                    if (byKeys) {
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    } else {
                        pressAt(window, at);
                    }
                    QCoreApplication::processEvents();
                };
                w.backend.holdEveryReply(true);
                const QHash<QNetworkReply*, QString> before = running();
                press();
                QHash<QNetworkReply*, QString> first = running();
                for (auto it = before.cbegin(); it != before.cend(); ++it) {
                    first.remove(it.key());
                }
                // A press that leaves the screen (its back arrow) ends the walk.
                if (shownNow(window).leaves(start)) {
                    left = true;
                    w.backend.holdEveryReply(false);
                    w.backend.answerHeld();
                    break;
                }
                // Only a press whose work waits on the server, with nothing open yet, is this
                // test's: what opens at once is the other sweep's.
                if (first.isEmpty() || !(shownNow(window) == start) ||
                    !QApplication::focusWidget()) {
                    if (!answerAndGoBack()) {
                        faults.append(name + u": the screen could not be had back"_s);
                    }
                    continue;
                }
                waited.append(name);
                press();
                QStringList again;
                const QList<QString> paths = first.values();
                const QHash<QNetworkReply*, QString> after = running();
                for (auto it = after.cbegin(); it != after.cend(); ++it) {
                    if (!first.contains(it.key()) && !before.contains(it.key()) &&
                        paths.contains(it.value())) {
                        again.append(it.value());
                    }
                }
                if (!again.isEmpty()) {
                    faults.append(u"%1 again while its answer waited sent again: %2"_s.arg(
                        name, again.join(u", "_s)));
                }
                w.backend.holdEveryReply(false);
                (void)QTest::qWaitFor(
                    [&w] {
                        w.backend.answerHeld();
                        return noRequestRunning();
                    },
                    10000);
                QCoreApplication::processEvents();
                qsizetype layers = 0;
                for (ModalOverlay* layer : window->findChildren<ModalOverlay*>()) {
                    layers += layer->isVisible() ? 1 : 0;
                }
                if (layers > 1) {
                    faults.append(u"%1 twice opened %2 layers"_s.arg(name).arg(layers));
                }
                if (!answerAndGoBack()) {
                    faults.append(name + u": the screen could not be had back"_s);
                }
            }
        }
        qInfo().noquote() << QTest::currentDataTag()
                          << "| waiting on the server:" << waited.join(u", "_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }

    // Every button that sends on every screen of the tour (each ProgressButton not set to read
    // only) is found here, not listed by hand: one shown on a screen without its row above
    // fails, so that a new sending button is pressed as users press it before it ships.
    void everySendingButtonOfEveryScreenIsPressed_data() { addScreenRows(); }
    void everySendingButtonOfEveryScreenIsPressed()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        const QString screen = QString::fromLatin1(QTest::currentDataTag());
        SweepWorld w(level);
        const QString closed = showAndOpen(w, opener, ready);
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        const QStringList found = sendingButtonsShown(w.window.get());
        const QStringList unpressed = sendingButtonsWithNoRow(w.window.get(), screen);
        qInfo().noquote() << screen << "| sending buttons:" << found.join(u", "_s);
        QVERIFY2(unpressed.isEmpty(),
                 qPrintable(u"sending buttons no row presses: "_s + unpressed.join(u", "_s)));
    }
};

QTEST_MAIN(OnePressSweep)
#include "test_one_press_sweep.moc"
