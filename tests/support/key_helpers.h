#pragma once

// Header-only, so that the shared test-support library stays free of Qt Widgets.
// The keyboard as a user drives it: keys go where the focus is, and a control counts as reached
// when Tab from the stop before it lands on it.
#include <QApplication>
#include <QTest>
#include <QWidget>

namespace KeyHelpers {

// Makes the window the active one, so that it has a focus widget.
inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// A key pressed and released on the focused widget.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Focuses the Tab stop just before `target` in the window's order (the window itself when there
// is no other stop) and presses Tab: true when the focus then is on `target`.
inline bool tabInto(QWidget* target)
{
    QWidget* before = target->previousInFocusChain();
    while (before != target && !(before->isVisible() && before->isEnabled() &&
                                 (before->focusPolicy() & Qt::TabFocus))) {
        before = before->previousInFocusChain();
    }
    if (before == target) {
        before = target->window();
    }
    before->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace KeyHelpers
