#include "ui/keyboard_rules.h"

#include "ui/progress_button.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace {

class Rules : public QObject {
public:
    using QObject::QObject;

    QPointer<QWidget> lastOut;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
            return pressFocusedButton(widget, static_cast<QKeyEvent*>(event));
        case QEvent::FocusOut:
            focusLeft(widget, static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::FocusIn:
            focusCame(widget, static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::EnabledChange:
            enabledChanged(widget);
            return false;
        case QEvent::Polish:
            if (isChoice(widget) && widget->focusPolicy() == Qt::WheelFocus) {
                widget->setFocusPolicy(Qt::StrongFocus);
            }
            return false;
        case QEvent::Wheel:
            return wheelOverChoice(widget, static_cast<QWheelEvent*>(event));
        default:
            return false;
        }
    }

private:
    static bool pressFocusedButton(QWidget* widget, QKeyEvent* key)
    {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
            widget != QApplication::focusWidget()) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !button->isEnabled()) {
            return false;
        }
        // A default button presses itself.
        if (auto* push = qobject_cast<QPushButton*>(button);
            push && (push->isDefault() || push->autoDefault())) {
            return false;
        }
        // Held down, the key would press again and again (a send, a delete); a button waiting
        // for the answer to its press takes none.
        if (!key->isAutoRepeat() && !ProgressButton::refusesKeyPress(button)) {
            button->click();
        }
        return true;
    }

    // A control whose value a wheel turns. A scroll bar is one too, and is left to turn.
    static bool isChoice(QWidget* widget)
    {
        return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
               (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget));
    }

    static bool wheelOverChoice(QWidget* widget, QWheelEvent* wheel)
    {
        if (!isChoice(widget) || widget->hasFocus()) {
            return false;
        }
        QWidget* holder = widget->parentWidget();
        while (holder && !qobject_cast<QAbstractScrollArea*>(holder)) {
            holder = holder->parentWidget();
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(holder)) {
            QWidget* viewport = area->viewport();
            const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
            QWheelEvent scroll(at, wheel->globalPosition(), wheel->pixelDelta(),
                               wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source(),
                               wheel->pointingDevice());
            QCoreApplication::sendEvent(viewport, &scroll);
        }
        return true;
    }

    static bool windowMoved(Qt::FocusReason reason)
    {
        return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    }

    void focusLeft(QWidget* widget, Qt::FocusReason reason)
    {
        if (windowMoved(reason)) {
            return;
        }
        lastOut = widget;
        if (widget->isEnabled() || !widget->isVisible()) {
            return;
        }
        // Disabled while it had the focus. When the focus only passed on to a control that is
        // being disabled too (a row of buttons during a save), the first one is the one to return
        // to.
        if (!(m_parked && !m_parked->isEnabled() && widget == m_driftedTo)) {
            m_parked = widget;
        }
        m_drifting = true;
        m_driftedTo = nullptr;
    }

    void focusCame(QWidget* widget, Qt::FocusReason reason)
    {
        if (windowMoved(reason) || !m_parked) {
            return;
        }
        if (m_drifting) {
            m_driftedTo = widget;
        } else if (widget != m_parked) {
            // The user (or the screen) chose where the focus goes now.
            m_parked = nullptr;
        }
    }

public:
    bool isBeingDisabled(const QWidget* widget) const
    {
        return !widget->isEnabled() && widget != m_disabledWithFocus;
    }

    void workEnded(QWidget* control)
    {
        // Queued: the screen applies the answer around the end of the work (it empties the
        // field, then dims the button), in either order.
        QTimer::singleShot(0, control, [this, control] {
            if (control->window()->focusWidget() != control ||
                (control->isEnabled() && control->isVisible())) {
                return;
            }
            // Moved as Shift+Tab moves it, through the screen's or the layer's own order.
            bool (QWidget::*moveFocus)(bool) = &Mover::focusNextPrevChild;
            (control->*moveFocus)(false);
            // The place was chosen for the user: the button becoming available again, as the
            // user types there, does not take the focus back.
            m_parked = nullptr;
            m_driftedTo = nullptr;
            m_drifting = false;
        });
    }

private:
    // Reaches a widget's own Tab move, which QWidget keeps to itself and its subclasses.
    struct Mover : QWidget {
        using QWidget::focusNextPrevChild;
    };

    void enabledChanged(QWidget* widget)
    {
        if (!widget->isEnabled()) {
            // Sent last: Qt has moved the focus on (or cleared it) by now.
            m_drifting = false;
            if (widget->window()->focusWidget() == widget) {
                m_disabledWithFocus = widget;
            }
            return;
        }
        if (widget == m_disabledWithFocus) {
            m_disabledWithFocus = nullptr;
        }
        if (!m_parked || widget != m_parked) {
            return;
        }
        m_parked = nullptr;
        QWidget* now = widget->window()->focusWidget();
        if (widget->isVisible() && (!now || now == m_driftedTo)) {
            widget->setFocus(Qt::OtherFocusReason);
        }
    }

    QPointer<QWidget> m_parked;
    QPointer<QWidget> m_driftedTo;
    bool m_drifting = false;
    // The control that kept the focus through its disabling, once Qt has told it so.
    QPointer<QWidget> m_disabledWithFocus;
};

Rules* g_rules = nullptr;

} // namespace

namespace KeyboardRules {

void install()
{
    if (g_rules || !qApp) {
        return;
    }
    g_rules = new Rules(qApp);
    qApp->installEventFilter(g_rules);
}

QWidget* lastFocused(QWidget* window)
{
    if (!window) {
        return nullptr;
    }
    if (QWidget* focused = window->focusWidget()) {
        return focused;
    }
    if (g_rules && g_rules->lastOut && g_rules->lastOut->window() == window) {
        return g_rules->lastOut;
    }
    return nullptr;
}

bool isBeingDisabled(const QWidget* widget)
{
    return g_rules && g_rules->isBeingDisabled(widget);
}

void workEnded(QWidget* control)
{
    if (g_rules && control) {
        g_rules->workEnded(control);
    }
}

} // namespace KeyboardRules
