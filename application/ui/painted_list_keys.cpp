// The current card and its focused action: moved by the keyboard and the focus, opened and
// triggered by Enter and Space.
#include "ui/painted_list.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

void PaintedList::setCurrentRow(int row, int action)
{
    // -1 is accepted and leaves no card current; other rows out of range change nothing.
    if (row < -1 || row >= count()) {
        return;
    }
    const int before = m_current;
    m_current = row;
    m_currentAction = -1;
    // An action that is out of range or disabled falls back to the card itself. A busy one can
    // still take the focus.
    if (row >= 0 && action >= 0 && action < layoutOf(row).actions.size() &&
        layoutOf(row).actionOf(cardOf(row), action).enabled) {
        m_currentAction = action;
    }
    updateRow(before);
    updateRow(row);
    scrollToRow(row);
    notifyFocus();
}

void PaintedList::activate(int row)
{
    if (row < 0 || row >= count() || !cardOf(row).clickable) {
        return;
    }
    const QString key = m_model->keyAt(row);
    // What the screen does may remove this list: nothing of it is touched after.
    Q_EMIT activated(key);
}

void PaintedList::trigger(int row, int action)
{
    if (row < 0 || row >= count()) {
        return;
    }
    const Laid& at = laid(row);
    if (action < 0 || action >= at.layout.actions.size() ||
        !at.layout.actionOf(at.card, action).enabled ||
        at.layout.actionOf(at.card, action).isBusy) {
        // A busy one waits for the answer to its press: a second press would send again.
        return;
    }
    // Both keys are copied before the signal goes out: a slot that refreshes the rows could drop
    // the laid-out card that `at` refers to.
    const QString key = m_model->keyAt(row);
    const QString actionKey = at.layout.actionOf(at.card, action).key;
    Q_EMIT actionTriggered(key, actionKey);
}

bool PaintedList::isStop(int row)
{
    if (row < 0 || row >= count()) {
        return false;
    }
    // Checked before laid(), so a waiting row is not laid out just to be refused.
    if (waits(row)) {
        return false;
    }
    const Laid& at = laid(row);
    return at.card.clickable || !at.layout.actions.isEmpty() ||
           !CardPainter::accessibleName(at.card).trimmed().isEmpty();
}

// Searches from `row` in the direction of `step`, then back the other way. With rows 0 to 4 and
// stops at 0 and 2, starting at 3 with step 1 tries 3 and 4, then finds 2. `row` may lie outside
// the list, as it is clamped, but `step` must be 1 or -1: with 0 the loop would not advance.
int PaintedList::stopFrom(int row, int step)
{
    const int rows = count();
    if (rows == 0) {
        return -1;
    }
    row = std::clamp(row, 0, rows - 1);
    for (int r = row; r >= 0 && r < rows; r += step) {
        if (isStop(r)) {
            return r;
        }
    }
    for (int r = row - step; r >= 0 && r < rows; r -= step) {
        if (isStop(r)) {
            return r;
        }
    }
    return -1;
}

void PaintedList::moveCurrent(int row, int step)
{
    const int target = stopFrom(row, step);
    if (target >= 0) {
        setCurrentRow(target);
    }
}

void PaintedList::keyPressEvent(QKeyEvent* event)
{
    const int rows = count();
    // With no current card, the keys start from the card at the top of the view, and the first Up
    // or Down selects that card instead of stepping past it.
    const int current = m_current < 0 ? rowAtY(verticalScrollBar()->value()) : m_current;
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(m_current < 0 ? current : current - 1, -1);
        return;
    case Qt::Key_Down:
        moveCurrent(m_current < 0 ? current : current + 1, 1);
        return;
    case Qt::Key_Home:
        moveCurrent(0, 1);
        // Selecting the first stop scrolls only as far as that card; this also brings the header
        // and any passed-over rows above it into view.
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        moveCurrent(rows - 1, -1);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (current < 0) {
            return;
        }
        const int step = viewport()->height() * (event->key() == Qt::Key_PageUp ? -1 : 1);
        // One view height from the top of the current card: at 1000 in a view of 600, PageDown
        // looks up 1600. A card taller than the view can give itself back, and the extra step
        // below then makes sure the key still moves on.
        int target = rowAtY(rowTop(current) + step);
        const int direction = event->key() == Qt::Key_PageUp ? -1 : 1;
        if (target == current) {
            target += direction;
        }
        moveCurrent(target, direction);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0) {
            if (m_currentAction >= 0) {
                trigger(m_current, m_currentAction);
            } else {
                activate(m_current);
            }
            return;
        }
        break;
    case Qt::Key_Space:
        // Space acts only on a focused action; on the card itself it goes on to the base class.
        if (m_current >= 0 && m_currentAction >= 0) {
            trigger(m_current, m_currentAction);
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PaintedList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A mouse click leaves the current card and action alone. Any other way in picks the first
    // stop from the top of the view if there is no valid current card.
    if (count() > 0 && event->reason() != Qt::MouseFocusReason) {
        if (m_current < 0 || m_current >= count()) {
            m_current = stopFrom(rowAtY(verticalScrollBar()->value()), 1);
        }
    }
    if (m_current >= 0 && event->reason() != Qt::MouseFocusReason) {
        const CardLayout& layout = layoutOf(m_current);
        // Shift+Tab enters from behind, so the search starts one past the last action and goes
        // backwards; any other way in starts at the card itself.
        m_currentAction = event->reason() == Qt::BacktabFocusReason
                              ? CardPainter::nextEnabledAction(cardOf(m_current), layout,
                                                               int(layout.actions.size()), -1)
                              : -1;
        scrollToRow(m_current);
    }
    updateRow(m_current);
    notifyFocus();
}

void PaintedList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateRow(m_current);
}

bool PaintedList::focusNextPrevChild(bool next)
{
    if (hasFocus() && m_current >= 0 && m_current < count()) {
        // Disabled actions are passed over, as disabled buttons are.
        const int target = CardPainter::nextEnabledAction(cardOf(m_current), layoutOf(m_current),
                                                          m_currentAction, next ? 1 : -1);
        // The second condition lets Shift+Tab step from the first enabled action back to the card
        // before it leaves the list. With actions 0 and 2 enabled and 1 disabled, Tab goes card,
        // 0, 2, out, and Shift+Tab goes 2, 0, card, out.
        if (target >= 0 || (!next && m_currentAction >= 0)) {
            m_currentAction = target;
            updateRow(m_current);
            notifyFocus();
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}
