#include "ui/press_guard.h"

#include "platform/clock.h"
#include "ui/modal_overlay.h"
#include "ui/reading_order.h"
#include "ui/screen.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <utility>

namespace {

constexpr char kPressStateName[] = "nelvoPressState";

// Where the user last aimed: the widget the pointer was over, or the control the keys acted on,
// and how many appearances the window had seen by then.
struct Aim {
    QPointer<QWidget> widget;
    QPointF at;
    quint64 seen = 0;
    // Whether `at` is where the pointer was; unknown, it counts as moved since.
    bool placed = false;
    // The back arrow of a page: the page beneath has one in the same place.
    bool back = false;
};

bool isBackArrow(QWidget* widget)
{
    QWidget* bar = widget ? widget->parentWidget() : nullptr;
    auto* screen = bar && bar->objectName() == QLatin1String("appBar")
                       ? qobject_cast<Screen*>(bar->parentWidget())
                       : nullptr;
    return screen && screen->backButton() == widget;
}

Aim aimAt(QWidget* widget, QPointF at, quint64 seen)
{
    return Aim{widget, at, seen, true, isBackArrow(widget)};
}

// The control a press meant: the widget it was aimed at, or the back arrow of the page beneath
// where the back arrow of the page that went was (Back clicked twice goes back twice).
bool sameControl(const Aim& aim, QWidget* widget)
{
    return widget == aim.widget || (aim.back && isBackArrow(widget));
}

// What the guard knows of one window, kept as a child of it so that it goes with the window.
class PressState : public QObject {
public:
    explicit PressState(QWidget* window) : QObject(window)
    {
        setObjectName(QLatin1String(kPressStateName));
    }

    // Appearances under the pointer, and those that gave the keys a control of their own.
    quint64 appearances = 0;
    quint64 keyAppearances = 0;
    qint64 appearedAt = 0;
    Aim pointer;
    Aim keys;
    Qt::MouseButton dropping = Qt::NoButton;
    // Where the last Tab or Shift+Tab was typed, and which way it went.
    QPointer<QWidget> tabbedFrom;
    bool tabbedBack = false;

    // A press now comes within the pause of what appeared. Counted from the appearance alone: a
    // press dropped in the meantime does not lengthen it, or a user who presses again because
    // nothing happened would be held for as long as they kept trying.
    bool soonAfterwards() const { return Clock::nowMs() - appearedAt < PressGuard::pause.count(); }
};

PressState* pressStateOf(QWidget* window, bool make)
{
    if (!window) {
        return nullptr;
    }
    auto* state =
        window->findChild<PressState*>(QLatin1String(kPressStateName), Qt::FindDirectChildrenOnly);
    if (!state && make) {
        state = new PressState(window);
    }
    return state;
}

QWidget* widgetOfWindow(QObject* watched)
{
    if (!watched->isWindowType()) {
        return nullptr;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == watched) {
            return top;
        }
    }
    return nullptr;
}

// Widgets in which Space types a letter.
bool takesTypedKeys(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
        return box->isEditable();
    }
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

bool isPressKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isTabKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// The open layer `widget` is in, if any.
bool insideOpenLayer(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* layer = qobject_cast<const ModalOverlay*>(w)) {
            return !layer->isFinished();
        }
        if (w->isWindow()) {
            break;
        }
    }
    return false;
}

class Guard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            // Given on to the control with the keys next, the same event.
            m_keyAtWindow = event;
            return false;
        }
        // The user's own input only: what the program sends itself goes where it is sent. A key
        // comes to a control from the window it was typed at, straight from the window system
        // or, while a screen reader listens on the accessibility bus, a moment later from the
        // platform's bridge, which hands each key to the screen reader first and then posts a copy
        // to that window, no longer marked as the window system's; a key the program makes
        // itself is sent to the control directly.
        const bool typed = event->type() == QEvent::KeyPress && event == m_keyAtWindow;
        if (!event->spontaneous() && !typed && event->type() != QEvent::FocusIn) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return pointer(watched, static_cast<QMouseEvent*>(event));
        case QEvent::KeyPress:
            if (watched == QApplication::focusWidget()) {
                m_keyAtWindow = nullptr;
            }
            return key(watched, static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
            focusCame(watched, static_cast<QFocusEvent*>(event)->reason());
            return false;
        default:
            return false;
        }
    }

private:
    static bool pointer(QObject* watched, QMouseEvent* mouse)
    {
        QWidget* top = widgetOfWindow(watched);
        PressState* state = pressStateOf(top, false);
        if (!state) {
            return false;
        }
        const QPointF at = mouse->position();
        const auto moved = [&] {
            return !state->pointer.placed ||
                   (at - state->pointer.at).manhattanLength() >= QApplication::startDragDistance();
        };
        switch (mouse->type()) {
        case QEvent::MouseMove:
            if (moved()) {
                state->pointer = aimAt(top->childAt(at.toPoint()), at, state->appearances);
            }
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const bool dropped =
                state->dropping != Qt::NoButton && mouse->button() == state->dropping;
            if (dropped && mouse->type() == QEvent::MouseButtonRelease) {
                state->dropping = Qt::NoButton;
            }
            return dropped;
        }
        default:
            break;
        }
        QWidget* target = top->childAt(at.toPoint());
        if (!target) {
            target = top;
        }
        const bool unaimed = state->appearances > state->pointer.seen && !moved() &&
                             !sameControl(state->pointer, target);
        const bool soon = state->soonAfterwards();
        if (unaimed && soon) {
            state->dropping = mouse->button();
            return true;
        }
        state->dropping = Qt::NoButton;
        state->pointer = aimAt(target, at, state->appearances);
        // A hand on the pointer has seen what it pressed: the keys act on what is there now.
        state->keys = {QApplication::focusWidget(), {}, state->keyAppearances, false, false};
        return false;
    }

    static bool key(QObject* watched, QKeyEvent* key)
    {
        if (!watched->isWidgetType() || watched != QApplication::focusWidget()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (insideOpenLayer(widget)) {
            const bool back = key->key() == Qt::Key_Back ||
                              (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier);
            // A button moves the focus on any arrow, whatever is held with it: over a question a
            // second Alt+Left would take the focus from Stay to Leave.
            const bool heldArrow = isArrowKey(key->key()) && modifiers != Qt::NoModifier &&
                                   qobject_cast<QAbstractButton*>(widget);
            if (back || heldArrow) {
                return true;
            }
        }
        PressState* state = pressStateOf(widget->window(), false);
        if (!state || isModifierKey(key->key())) {
            return false;
        }
        // Return in a field runs what the field is for (a search, a send); a space is a letter.
        const bool typed = key->key() == Qt::Key_Space && takesTypedKeys(widget);
        if (!isPressKey(key->key()) || modifiers != Qt::NoModifier || key->isAutoRepeat() ||
            typed) {
            // Any other key is the user at work on what the focus is on now. Tab aims where it
            // takes the focus (focusCame): one typed ahead as a page opens, before the page has a
            // second stop to go to, leaves the focus on the first, no more aimed at than before.
            if (isTabKey(key->key())) {
                state->tabbedFrom = widget;
                state->tabbedBack =
                    key->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) != 0;
            } else {
                state->keys = {widget, {}, state->keyAppearances, false, false};
                state->tabbedFrom = nullptr;
            }
            return false;
        }
        state->tabbedFrom = nullptr;
        const bool unaimed =
            state->keyAppearances > state->keys.seen && widget != state->keys.widget;
        const bool soon = state->soonAfterwards();
        if (unaimed && soon) {
            return true;
        }
        state->keys = {widget, {}, state->keyAppearances, false, false};
        return false;
    }

    static void focusCame(QObject* watched, Qt::FocusReason reason)
    {
        if (!watched->isWidgetType()) {
            return;
        }
        // Moved there by the user, not by a page or layer that appeared.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
            reason != Qt::MouseFocusReason && reason != Qt::ShortcutFocusReason) {
            return;
        }
        auto* widget = static_cast<QWidget*>(watched);
        PressState* state = pressStateOf(widget->window(), false);
        if (!state) {
            return;
        }
        const bool tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        QPointer<QWidget> from = std::exchange(state->tabbedFrom, nullptr);
        if (tabbed && from && from != widget && wentRound(from, widget, state->tabbedBack) &&
            state->keyAppearances > state->keys.seen && state->soonAfterwards()) {
            // Typed ahead as a page or question opened, the Tab went round its end: the page had
            // fewer stops yet than the hand counted on (its rows still loading), and the stop it
            // came round to (the back arrow at the top) is not the one it was meant for.
            return;
        }
        state->keys = {widget, {}, state->keyAppearances, false, false};
    }

    // Whether Tab (Shift+Tab when `back`) from `from` to `to` went round the end of the order.
    static bool wentRound(QWidget* from, QWidget* to, bool back)
    {
        QWidget* window = to->window();
        if (from->window() != window) {
            return false;
        }
        const QList<QWidget*> order = ReadingOrder::sorted({from, to}, window);
        return back ? order.first() == from : order.first() == to;
    }

    // The key press the window was last given, until the control with the keys has it.
    const QEvent* m_keyAtWindow = nullptr;
};

Guard* g_pressGuard = nullptr;

} // namespace

namespace PressGuard {

void install()
{
    if (g_pressGuard || !qApp) {
        return;
    }
    g_pressGuard = new Guard(qApp);
    qApp->installEventFilter(g_pressGuard);
}

void appeared(QWidget* widget, Reaches reaches)
{
    QWidget* window = widget ? widget->window() : nullptr;
    PressState* state = pressStateOf(window, true);
    if (!state) {
        return;
    }
    ++state->appearances;
    state->appearedAt = Clock::nowMs();
    if (reaches == Reaches::PointerAndKeys) {
        ++state->keyAppearances;
        // A control of what appeared (the first stop a layer gives the focus to) cannot have
        // been what the keys were aimed at.
        if (state->keys.widget &&
            (widget == state->keys.widget || widget->isAncestorOf(state->keys.widget))) {
            state->keys.widget = nullptr;
        }
    }
}

} // namespace PressGuard
