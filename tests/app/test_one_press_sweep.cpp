// Every button of the program that sends a request, pressed as users press them by mistake: a
// double click, Return twice, a click then Space. The server holds its answer until the test has
// looked, so that the request is surely in flight: the fake backend must record exactly one
// request, the focus must stay on the pressed button all the while (named, and busy to a screen
// reader), and it must still be there when the answer comes. The buttons and presses are printed
// for the record.
#include "incidents/chat_api.h"
#include "screen_tour.h"
#include "submit/submit.h"
#include "submit/submit_audio_controller.h"
#include "submit/submit_controller.h"
#include "submit/submit_location_controller.h"
#include "submit/submit_types_controller.h"
#include "support/fake_backend.h"
#include "support/key_helpers.h"
#include "ui/modal_overlay.h"
#include "ui/progress_button.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

enum class Presses { DoubleClick, ReturnTwice, ClickThenSpace };

// A button that sends: where it is, what it sends, and what the user does before and around it.
struct SendingButton {
    QString name;
    QByteArray method;
    QString path;
    json answer;
    // Makes the screen ready to send (types a message, changes a setting).
    Moves prepare;
    // Answers the question the first press asks, by keys, as a keyboard user does.
    Moves answerQuestion;
    // The outcome is told in a dialog the user acknowledges, by keys, before the button is
    // free again.
    Moves acknowledge;
    // The page closes on the answer (a decision, a filter saved and done).
    bool leavesPage = false;
    // The answer, told in a dialog over the page, starts the form afresh behind it: what the
    // user meets next is a new form, laid out as one.
    bool newFormOnAnswer = false;
    // What the server must answer besides the world's usual data, set before the screen opens.
    std::function<void(SweepWorld&)> serve;
    // The scanner service's file the press sends to, when it goes there instead of the backend.
    QString scannerFile;
    // Where the button is when it is not on the screen itself (a dialog opened there), for the
    // row's name.
    QString on;
    // The ways it is pressed.
    QList<Presses> presses{Presses::DoubleClick, Presses::ReturnTwice, Presses::ClickThenSpace};
};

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

QString nameOf(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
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

// The enabled, shown push button named `name` on top of the window (not under a dialog).
QAbstractButton* findButton(QWidget* root, const QString& name)
{
    QAbstractButton* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto* b : root->findChildren<QAbstractButton*>()) {
                if (b->isVisible() && b->isEnabled() && nameOf(b) == name) {
                    found = b;
                    return true;
                }
            }
            return false;
        },
        10000);
    return found;
}

// Types `text` into the field named `field`, as the keyboard does.
Moves typeInto(const QString& field, const QString& text)
{
    return [field, text](SweepWorld& w) {
        if (!focusOn(w.window.get(), field)) {
            return false;
        }
        QTest::keyClicks(QApplication::focusWidget(), text);
        return true;
    };
}

// Presses the switch or tile named `name` with the pointer.
Moves flip(const QString& name)
{
    return [name](SweepWorld& w) { return click(w.window.get(), name); };
}

// Presses the control whose name starts with `name` as assistive technology presses it (an app
// bar action, a card's action), which opens what the button sent from is on.
Moves pressOn(const QString& name)
{
    return [name](SweepWorld& w) { return press(w.window.get(), name); };
}

// The moves one after the other, each only once the one before went through.
Moves inTurn(const QList<Moves>& moves)
{
    return [moves](SweepWorld& w) {
        return std::all_of(moves.cbegin(), moves.cend(), [&w](const Moves& m) { return m(w); });
    };
}

// Fills the Submit form with what passes its checks once its types are in: the address and
// details typed, a type and a scanner clip chosen.
Moves fillSubmitForm()
{
    return [](SweepWorld& w) {
        auto* page = w.window->findChild<SubmitPage*>();
        if (!page || !QTest::qWaitFor(
                         [page] {
                             const auto& types = page->controller()->form().types;
                             return !types.loading && !types.types.isEmpty();
                         },
                         10000)) {
            return false;
        }
        for (const auto& [field, text] :
             {std::pair{u"Street"_s, u"12 Main St"_s},
              std::pair{u"Details"_s, u"Two cars, one on its roof"_s}}) {
            if (!typeInto(field, text)(w)) {
                return false;
            }
        }
        SubmitController& form = *page->controller();
        // Typed, the city would open its suggestions, which the next click only closes.
        form.location().setCity(u"Mason"_s);
        // Gas Leak: a type that asks nothing more.
        form.types().selectType(2);
        ScannerCall clip;
        clip.callId = 100;
        clip.audioUrl = u"http://127.0.0.1:9/scanner/audio/c100.mp3"_s;
        form.audio().setSelectedCall(clip);
        // The clip's card drawn and the form laid out around it before anything is pressed.
        if (!waitForName(w.window.get(), u"Remove Audio"_s)) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return true;
    };
}

// Takes the focus to the question's button named `name` and presses Return on it.
Moves confirmWith(const QString& name)
{
    return [name](SweepWorld& w) {
        ModalOverlay* layer = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    for (auto* o : w.window->findChildren<ModalOverlay*>()) {
                        if (o->isVisible()) {
                            layer = o;
                        }
                    }
                    return layer != nullptr;
                },
                10000)) {
            return false;
        }
        QAbstractButton* answer = findButton(layer, name);
        if (!answer) {
            return false;
        }
        answer->setFocus(Qt::TabFocusReason);
        QTest::keyClick(answer, Qt::Key_Return);
        return true;
    };
}

struct Case {
    Stop stop;
    SendingButton button;
};

// Every sending button of every screen a dispatcher and an administrator reach.
QList<Case> everySendingButton()
{
    QHash<QString, Stop> stops;
    for (const Stop& s : everyScreen()) {
        stops.insert(QString::fromLatin1(s.screen), s);
    }
    const json ok = json{{"success", true}};
    const auto v2 = [](const char* file) { return u"/v2/"_s + QString::fromLatin1(file); };
    QList<Case> cases{
        {stops.value(u"administrator: System"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("system_settings_set.php"),
          .answer = ok}},
        {stops.value(u"dispatcher: Account"_s),
         {.name = u"Save Profile"_s,
          .method = "POST",
          .path = v2("account_profile_set.php"),
          .answer = ok,
          .prepare = typeInto(u"Real Name"_s, u" Q."_s)}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Save Changes"_s,
          .method = "POST",
          .path = v2("admin_save_user.php"),
          .answer = ok,
          .prepare = flip(u"Send Email Alerts"_s),
          .answerQuestion = confirmWith(u"Save Changes"_s)}},
        {stops.value(u"administrator: approval review"_s),
         {.name = u"Approve"_s,
          .method = "POST",
          .path = v2("incident_approval_action.php"),
          .answer = ok,
          .leavesPage = true}},
        {stops.value(u"chat room"_s),
         {.name = u"Send"_s,
          .method = "POST",
          .path = v2("chat-send.php"),
          .answer = json{{"ok", true}},
          .prepare = typeInto(u"Message"_s, u"Engine 4 clear"_s)}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Save Draft"_s,
          .method = "POST",
          .path = v2("incident_draft_save.php"),
          .answer = json{{"success", true}, {"draft_id", 77}},
          .prepare = typeInto(u"Street"_s, u"12 Elm St"_s)}},
        {stops.value(u"incident edit"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("incident_update.php"),
          .answer = ok,
          .prepare = typeInto(u"Street"_s, u" North"_s),
          .leavesPage = true,
          // The incident edited is the feed's Water Rescue.
          .serve =
              [](SweepWorld& w) {
                  w.backend.onJson("GET", u"/v2/incident.php"_s,
                                   json{{"success", true}, {"incident", incidents()[4]}});
              }}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Submit For Approval"_s,
          .method = "POST",
          .path = v2("incident_submit.php"),
          .answer = json{{"success", true}, {"incident_id", 640}},
          .prepare = fillSubmitForm(),
          // The form names no responding agency: the question says so, and the user goes on.
          .answerQuestion = confirmWith(u"Continue"_s),
          .acknowledge = confirmWith(u"OK"_s),
          .newFormOnAnswer = true,
          // The account the form checks before it sends: the one signed in.
          .serve =
              [](SweepWorld& w) {
                  w.backend.onJson("GET", u"/v2/account_profile_get.php"_s,
                                   json{{"success", true},
                                        {"user",
                                         {{"id", 42},
                                          {"login", "jdoe"},
                                          {"realname", "Jane Doe"},
                                          {"userlevel", 2}}}});
              },
          // A pointer's press there lays the form out again in this world (its controls change
          // size, the quick buttons show) and its release lands elsewhere: by keys only, until
          // that is understood.
          .presses = {Presses::ReturnTwice, Presses::ClickThenSpace}}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Reset Password"_s,
          .method = "POST",
          .path = v2("admin_reset_password.php"),
          .answer = ok,
          .answerQuestion = confirmWith(u"Reset"_s)}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Delete User"_s,
          .method = "POST",
          .path = v2("admin_delete_user.php"),
          .answer = ok,
          .answerQuestion = confirmWith(u"Delete"_s),
          // The user is gone, and the editor with them.
          .leavesPage = true}},
        {stops.value(u"administrator: approval review"_s),
         {.name = u"Reject"_s,
          .method = "POST",
          .path = v2("incident_approval_action.php"),
          .answer = ok,
          .answerQuestion =
              inTurn({typeInto(u"Reason"_s, u"Duplicate report"_s), confirmWith(u"Reject"_s)}),
          .leavesPage = true}},
        {stops.value(u"department preferences"_s),
         {.name = u"Clear All"_s,
          .method = "POST",
          .path = v2("prefs_departments_set.php"),
          .answer = ok}},
        {stops.value(u"incident type preferences"_s),
         {.name = u"Clear All"_s,
          .method = "POST",
          .path = v2("prefs_incident_types_set.php"),
          .answer = ok}},
        {stops.value(u"administrator: Agencies of a county"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("agency_admin.php"),
          .answer = ok,
          .prepare = inTurn({pressOn(u"Add Agency"_s),
                             typeInto(u"Agency Name"_s, u"Station 9 Fire Department"_s)}),
          // The dialog closes once the agency is saved.
          .leavesPage = true,
          .on = u"Add Agency"_s}},
        {stops.value(u"administrator: Agencies of a county"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("agency_admin.php"),
          .answer = ok,
          .prepare = pressOn(u"Edit agency Station 3 Fire Department (S3)"_s),
          .leavesPage = true,
          .on = u"Edit Agency"_s}},
        {stops.value(u"administrator: Transcription Review"_s),
         {.name = u"Save Review"_s,
          .method = "POST",
          .path = v2("transcription_review_save.php"),
          .answer = ok,
          .prepare = pressOn(u"Review / Edit"_s),
          .leavesPage = true}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Save Quick Buttons"_s,
          .method = "POST",
          .path = v2("quick_dispatch_set.php"),
          .answer = ok,
          .prepare = flip(u"Edit"_s),
          .leavesPage = true}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Run"_s,
          .method = "POST",
          .path = v2("push_diagnostics.php"),
          .answer = ok,
          .prepare = pressOn(u"Push Diagnostics"_s)}},
        {stops.value(u"dispatcher: Voxlane live"_s),
         {.name = u"Clear Queue"_s,
          .answer = json{{"success", true}, {"queue", json::array()}, {"queue_count", 0}},
          .scannerFile = u"queue_clear.php"_s}},
        {stops.value(u"incident detail"_s),
         {.name = u"Post Update"_s,
          .method = "POST",
          .path = v2("incident_update.php"),
          .answer = ok,
          .prepare = typeInto(u"Incident update"_s, u"Command established"_s)}},
        {stops.value(u"notification preferences"_s),
         {.name = u"Save"_s, .method = "POST", .path = v2("prefs_delivery_set.php"), .answer = ok}},
        {stops.value(u"department preferences"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("prefs_departments_set.php"),
          .answer = ok,
          .leavesPage = true}},
        {stops.value(u"incident type preferences"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("prefs_incident_types_set.php"),
          .answer = ok,
          .leavesPage = true}},
    };
    return cases;
}

} // namespace

Q_DECLARE_METATYPE(Presses)

class OnePressSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QAccessible::setActive(true); }
    // Each world has a server of its own: the chat's addresses found on the last are not its.
    void init() { ChatApi::forgetAddressesForTest(); }

    void everySendingButtonSendsOnceAndKeepsTheFocus_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Presses>("presses");
        const QList<Case> cases = everySendingButton();
        for (int i = 0; i < cases.size(); ++i) {
            for (Presses p : cases[i].button.presses) {
                const SendingButton& b = cases[i].button;
                const QString row = QString::fromLatin1(cases[i].stop.screen) + u", "_s +
                                    (b.on.isEmpty() ? QString() : b.on + u" "_s) + b.name +
                                    u", "_s + pressesName(p);
                QTest::newRow(qPrintable(row)) << i << p;
            }
        }
    }
    void everySendingButtonSendsOnceAndKeepsTheFocus()
    {
        QFETCH(int, index);
        QFETCH(Presses, presses);
        const Case c = everySendingButton().at(index);
        const SendingButton& b = c.button;
        QVERIFY2(c.stop.opener, "a screen of the list is gone from the tour");

        SweepWorld w(c.stop.level);
        const bool toScanner = !b.scannerFile.isEmpty();
        if (toScanner) {
            w.scanner.holdReplies(b.scannerFile);
        } else {
            ScriptedReply slow = ScriptedReply::json(b.answer);
            slow.heldBy = w.backend.heldReplies();
            w.backend.on(b.method, b.path, slow);
        }
        // The requests the press made, where it sends them.
        const auto sent = [&] {
            if (toScanner) {
                return w.scanner.requestsTo(b.scannerFile).size();
            }
            const QList<RecordedRequest> all = w.backend.requestsTo(b.path);
            return qsizetype(std::count_if(all.cbegin(), all.cend(),
                                           [&b](const auto& r) { return r.method == b.method; }));
        };
        if (b.serve) {
            b.serve(w);
        }
        w.window->show();
        QVERIFY(KeyHelpers::activate(w.window.get()));
        QWidget* root = c.stop.opener(w);
        QVERIFY(root);
        QVERIFY(waitForName(w.window.get(), c.stop.ready));
        if (b.prepare) {
            QVERIFY2(b.prepare(w), qPrintable(u"the screen could not be made ready to send: "_s +
                                              shownNames(w.window.get()).join(u" | "_s)));
        }
        // The screen's own loads answered first, as on a link that has kept up: what they bring
        // lays the screen out again (the Submit form's quick buttons come with its types), and
        // only what the press brings is this test's.
        (void)QTest::qWaitFor(noRequestRunning, 10000);
        QPointer<QAbstractButton> button = findButton(w.window.get(), b.name);
        QVERIFY2(button, qPrintable(u"no enabled button named "_s + b.name));
        button->setFocus(Qt::TabFocusReason);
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
        if (toScanner) {
            QCOMPARE(w.scanner.heldCount(), 1);
            w.scanner.releaseHeld();
        } else {
            QCOMPARE(w.backend.answerHeld(), 1);
        }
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
        w.window->show();
        QVERIFY(KeyHelpers::activate(w.window.get()));
        QVERIFY(opener(w));
        QVERIFY(waitForName(w.window.get(), ready));
        QStringList pressed;
        for (const Case& c : everySendingButton()) {
            if (QString::fromLatin1(c.stop.screen) == screen) {
                pressed.append(c.button.name);
            }
        }
        QStringList found;
        QStringList unpressed;
        for (ProgressButton* button : w.window->findChildren<ProgressButton*>()) {
            if (!button->isVisible() || !button->sends()) {
                continue;
            }
            const QString name = nameOf(button);
            found.append(name);
            if (!pressed.contains(name)) {
                unpressed.append(name);
            }
        }
        qInfo().noquote() << screen << "| sending buttons:" << found.join(u", "_s);
        QVERIFY2(unpressed.isEmpty(),
                 qPrintable(u"sending buttons no row presses: "_s + unpressed.join(u", "_s)));
    }
};

QTEST_MAIN(OnePressSweep)
#include "test_one_press_sweep.moc"
