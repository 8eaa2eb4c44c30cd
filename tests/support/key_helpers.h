#pragma once

// Header-only, so that the shared test-support library stays free of Qt Widgets.
// The keyboard as a user drives it: keys go where the focus is, and a control counts as reached
// when Tab from the stop before it lands on it.
#include "ui/modal_overlay.h"
#include "ui/reading_order.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <initializer_list>

namespace KeyHelpers {

// Makes the window the active one, so that it has a focus widget.
inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Keys as the window system hands them on, each to whatever has the keys as it arrives, without
// a turn of the event loop between them: typed ahead of what the program draws meanwhile.
inline void arriving(QWindow* window, std::initializer_list<Qt::Key> keys)
{
    for (const Qt::Key key : keys) {
        const char ascii = QTest::keyToAscii(key);
        const QString text = ascii ? QString(QChar::fromLatin1(ascii)) : QString();
        qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text);
    }
}

// A screen reader listening on the accessibility bus, as the platform's bridge serves one: every
// key the window system hands the program is taken at the window it was typed at and shown to the
// screen reader first; one the screen reader leaves to the program comes back a turn of the event
// loop later, a copy posted to that window that no longer reads as the window system's.
class ScreenReaderListening : public QObject {
public:
    ScreenReaderListening() { QCoreApplication::instance()->installEventFilter(this); }
    ~ScreenReaderListening() override { QCoreApplication::instance()->removeEventFilter(this); }
    ScreenReaderListening(const ScreenReaderListening&) = delete;
    ScreenReaderListening& operator=(const ScreenReaderListening&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!event->spontaneous() || !watched->isWindowType() ||
            (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
            return false;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        QCoreApplication::postEvent(
            watched, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                   key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                   key->isAutoRepeat(), ushort(key->count())));
        return true;
    }
};

// Keys as the window system hands them on: to the window, which gives each to what has the keys
// as it arrives; with a screen reader listening, once the screen reader has had them.
inline void typedAt(QWidget* window, const QList<QKeyCombination>& combos)
{
    for (const QKeyCombination combo : combos) {
        QTest::keyClick(window->windowHandle(), combo.key(), combo.keyboardModifiers());
    }
    QCoreApplication::processEvents();
}

// A key pressed and released on the focused widget.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Focuses the Tab stop just before `target` in the order Tab follows (the controls as they are
// read where they are drawn, in the open layer if `target` is in one) and presses Tab: true when
// the focus then is on `target`.
inline bool tabInto(QWidget* target)
{
    QWidget* scope = target->window();
    for (QWidget* at = target->parentWidget(); at; at = at->parentWidget()) {
        if (qobject_cast<ModalOverlay*>(at)) {
            scope = at;
            break;
        }
    }
    const QList<QWidget*> stops = ReadingOrder::tabStops(scope);
    const qsizetype at = stops.indexOf(target);
    QWidget* before = target->window();
    if (at > 0) {
        before = stops.at(at - 1);
    } else if (at == 0 && stops.size() > 1) {
        before = stops.last();
    }
    before->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace KeyHelpers
