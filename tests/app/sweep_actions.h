// What the sweeps do to a screen and look for on it, beside the tour itself: the buttons a user
// presses, the moves that make a form ready to send, and the answers to the questions it asks.
#pragma once

#include "screen_tour.h"
#include "submit/submit.h"
#include "submit/submit_audio_controller.h"
#include "submit/submit_controller.h"
#include "submit/submit_location_controller.h"
#include "submit/submit_types_controller.h"
#include "support/fake_backend.h"
#include "support/key_helpers.h"
#include "ui/modal_overlay.h"
#include "ui/press_guard.h"
#include "ui/progress_button.h"
#include "ui/screen.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <algorithm>

namespace ScreenTour {

using namespace Qt::StringLiterals;

inline QString nameOf(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The enabled, shown button named `name` under `root` now, or null.
inline QAbstractButton* shownButtonNamed(QWidget* root, const QString& name)
{
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->isEnabled() && nameOf(b) == name) {
            return b;
        }
    }
    return nullptr;
}

// The enabled, shown button named `name` under `root`, waited for.
inline QAbstractButton* findButton(QWidget* root, const QString& name)
{
    const QPointer<QWidget> scope = root;
    QAbstractButton* found = nullptr;
    (void)QTest::qWaitFor(
        [&] { return !scope || (found = shownButtonNamed(scope, name)) != nullptr; }, 10000);
    return scope ? found : nullptr;
}

// The enabled, shown button named `name` on top of the window: inside the open layer when one is
// open, since what lies under it cannot be pressed. The layer is looked for again while waiting,
// as a question may open or close meanwhile.
inline QAbstractButton* findButtonOnTop(QWidget* window, const QString& name)
{
    QAbstractButton* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QWidget* layer = ModalOverlay::openOver(window);
            return (found = shownButtonNamed(layer ? layer : window, name)) != nullptr;
        },
        10000);
    return found;
}

// Shows the window, made active, and opens a screen of the tour in it, waited for until it shows
// its data; empty, or what could not be done.
inline QString showAndOpen(SweepWorld& w, const Opener& opener, const QString& ready)
{
    w.window->show();
    if (!KeyHelpers::activate(w.window.get())) {
        return u"the window could not be made active"_s;
    }
    if (!opener(w)) {
        return u"the screen did not open"_s;
    }
    if (!waitForName(w.window.get(), ready)) {
        return u"the screen never showed "_s + ready;
    }
    return {};
}

// Types `text` into the field named `field`, as the keyboard does.
inline Moves typeInto(const QString& field, const QString& text)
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
inline Moves flip(const QString& name)
{
    return [name](SweepWorld& w) { return click(w.window.get(), name); };
}

// Presses the control whose name starts with `name` as assistive technology presses it (an app
// bar action, a card's action), which opens what the button sent from is on.
inline Moves pressOn(const QString& name)
{
    return [name](SweepWorld& w) { return press(w.window.get(), name); };
}

// The moves one after the other, each only once the one before went through.
inline Moves inTurn(const QList<Moves>& moves)
{
    return [moves](SweepWorld& w) {
        return std::all_of(moves.cbegin(), moves.cend(), [&w](const Moves& m) { return m(w); });
    };
}

// Chooses the scanner clip every sweep attaches to a report.
inline void chooseClip(SubmitController& form)
{
    ScannerCall clip;
    clip.callId = 100;
    clip.audioUrl = u"http://127.0.0.1:9/scanner/audio/c100.mp3"_s;
    form.audio().setSelectedCall(clip);
}

// Fills the Submit form with what passes its checks once its types are in: the address and
// details typed, a type and (unless told otherwise) a scanner clip chosen.
inline Moves fillSubmitForm(bool withClip = true)
{
    return [withClip](SweepWorld& w) {
        const QPointer page = w.window->findChild<SubmitPage*>();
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
        if (!withClip) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return true;
        }
        chooseClip(form);
        // The clip's card drawn and the form laid out around it before anything is pressed.
        if (!waitForName(w.window.get(), u"Remove Audio"_s)) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return true;
    };
}

// Takes the focus to the open question's button named `name` and presses Return on it, once the
// user has had the moment it takes to read the question (where the world's clock is held).
inline Moves confirmWith(const QString& name)
{
    return [name](SweepWorld& w) {
        if (!QTest::qWaitFor([&] { return ModalOverlay::openOver(w.window.get()) != nullptr; },
                             10000)) {
            return false;
        }
        const QPointer<QAbstractButton> answer = findButtonOnTop(w.window.get(), name);
        if (!answer) {
            return false;
        }
        answer->setFocus(Qt::TabFocusReason);
        if (w.clock) {
            w.clock->advance(PressGuard::pause);
        }
        QTest::keyClick(answer, Qt::Key_Return);
        return true;
    };
}

// The buttons of the window a user points at, in the order of the window: every shown, enabled
// one that takes the focus, but those that end the session; only those in view unless `scrolled`
// (those a hand scrolls to as well).
inline QList<QPointer<QAbstractButton>> pressableButtons(QWidget* window, bool scrolled = false)
{
    QList<QPointer<QAbstractButton>> out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const QString text = b->text().remove(u'&');
        if (b->isVisible() && b->isEnabled() && b->focusPolicy() != Qt::NoFocus &&
            (scrolled || !b->visibleRegion().isEmpty()) && !text.contains(u"Log Out"_s) &&
            !text.contains(u"Sign Out"_s) && !qobject_cast<SnackBar*>(b->parentWidget())) {
            out.append(b);
        }
    }
    return out;
}

// The screens shown in the window now.
inline QList<Screen*> shownScreens(QWidget* window)
{
    QList<Screen*> out;
    for (Screen* screen : window->findChildren<Screen*>()) {
        if (screen->isVisible()) {
            out.append(screen);
        }
    }
    return out;
}

// The answer of a question that goes on with what was asked (not the one that stays).
inline QAbstractButton* goOnButton(QWidget* layer)
{
    static const QStringList stays{u"Cancel"_s,  u"Stay"_s, u"Close"_s, u"No"_s,
                                   u"Dismiss"_s, u"Keep"_s, u"Back"_s};
    QAbstractButton* found = nullptr;
    for (QAbstractButton* b : layer->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->isEnabled() && !stays.contains(b->text().remove(u'&'))) {
            found = b;
        }
    }
    return found;
}

// What the backend says when it refuses: words of its own, which a screen tells as they are.
inline json refusal()
{
    return json{{"success", false}, {"error", "Database unavailable"}};
}

// From now on the backend answers `method` `path` with `reply`, each answer held until the gate
// it returns is released: a slow server, which answers when the test says.
inline std::shared_ptr<ReplyGate> serveHeld(SweepWorld& w, const QByteArray& method,
                                            const QString& path, ScriptedReply reply)
{
    auto gate = std::make_shared<ReplyGate>();
    reply.heldBy = gate;
    w.backend.on(method, path, reply);
    return gate;
}

// The stops of the tour by the name of their screen.
inline QHash<QString, Stop> stopsByScreen()
{
    QHash<QString, Stop> stops;
    for (const Stop& s : everyScreen()) {
        stops.insert(QString::fromLatin1(s.screen), s);
    }
    return stops;
}

// The backend's path of one of its files.
inline QString v2(const char* file)
{
    return u"/v2/"_s + QString::fromLatin1(file);
}

// The account the Submit form checks before it sends: the one signed in.
inline void serveSignedInProfile(SweepWorld& w)
{
    w.backend.onJson("GET", u"/v2/account_profile_get.php"_s,
                     json{{"success", true},
                          {"user",
                           {{"id", 42},
                            {"login", "jdoe"},
                            {"realname", "Jane Doe"},
                            {"userlevel", w.signedIn.userlevel}}}});
}

// The incident the edit screen of the tour edits: the feed's Water Rescue.
inline void serveEditedIncident(SweepWorld& w)
{
    w.backend.onJson("GET", u"/v2/incident.php"_s,
                     json{{"success", true}, {"incident", incidents()[4]}});
}

// The names of the buttons shown in the window whose press sends.
inline QStringList sendingButtonsShown(QWidget* window)
{
    QStringList out;
    for (ProgressButton* button : window->findChildren<ProgressButton*>()) {
        if (button->isVisible() && button->sends()) {
            out.append(nameOf(button));
        }
    }
    return out;
}

} // namespace ScreenTour
