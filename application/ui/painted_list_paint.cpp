// Drawing the cards in view, each in its state (hovered, pressed, focused).
#include "ui/painted_list.h"

#include <QPainter>
#include <QScrollBar>

// Draws from the row at the scroll position downwards and stops at the first row whose top is at
// or below the viewport's bottom edge, so the work follows the rows in view, not the length of the
// list.
void PaintedList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!m_model || count() == 0) {
        return;
    }
    ensureOffsets();
    const int value = verticalScrollBar()->value();
    const int bottom = value + viewport()->height();
    const bool focused = hasFocus();
    bool grew = false;
    for (int row = rowAtY(value); row >= 0 && row < count(); ++row) {
        const int top = rowTop(row);
        if (top >= bottom) {
            break;
        }
        if (waits(row)) {
            continue;
        }
        // The height is read before laid() runs, since that call may measure the card and store a
        // new one; the comparison below tells whether it did.
        const int before = m_heights[row];
        const Laid& at = laid(row);
        grew = grew || before != m_heights[row];
        CardPaintState state;
        if (row == m_hoverRow) {
            state.hovered = true;
            state.hoveredAction = m_hoverAction;
        }
        if (row == m_pressRow) {
            state.pressedAction = m_pressAction;
        }
        if (focused && row == m_current) {
            state.focusedAction = m_currentAction;
            state.cardFocused = m_currentAction < 0;
        }
        painter.save();
        // From content to viewport coordinates: a row top of 500 at scroll value 450 is drawn at
        // 50.
        painter.translate(gap() + at.layout.left, top - value);
        CardPainter::paint(painter, at.card, at.layout, font(), state);
        painter.restore();
    }
    if (grew) {
        // A row measured only now: lay the rest out again on the next turn.
        QTimer::singleShot(0, this, [this] {
            applyHeights();
            syncVisible();
        });
    }
}
