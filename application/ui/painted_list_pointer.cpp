// The pointer over the cards: hover, press, click and tool tips.
#include "ui/painted_list.h"
#include "ui/plain_tooltip.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <utility>

// Finds what lies under a viewport position: {-1, -1} for no card, {row, -1} for a card away from
// its actions, {row, action} for one of its actions. The press, the release, the hover and the
// tool tip all go through here, so they agree on what is under the pointer.
std::pair<int, int> PaintedList::hit(QPoint pos)
{
    if (!m_model || count() == 0) {
        return {-1, -1};
    }
    const int y = pos.y() + verticalScrollBar()->value();
    const int row = rowAtY(y);
    if (!bandRect(row).contains(pos)) {
        return {-1, -1};
    }
    const QRect rect = rowRect(row);
    if (!rect.contains(pos)) {
        return {-1, -1};
    }
    // Actions are looked up relative to the card's own top left corner, so the result does not
    // depend on the scroll position.
    const int action = CardPainter::actionAt(layoutOf(row), QPointF(pos - rect.topLeft()));
    return {row, action};
}

void PaintedList::setHover(int row, int action)
{
    // Mouse moves arrive far more often than the target changes; without this return each one
    // would repaint the card and set the cursor again.
    if (row == m_hoverRow && action == m_hoverAction) {
        return;
    }
    // The card being left is repainted as well as the one entered, so its row must be used before
    // m_hoverRow is overwritten.
    updateRow(m_hoverRow);
    m_hoverRow = row;
    m_hoverAction = action;
    updateRow(row);
    // Over an action only that action's enabled flag counts: a disabled button on a clickable card
    // still gets the arrow.
    const bool pointer =
        row >= 0 &&
        (action >= 0 ? layoutOf(row).actionOf(cardOf(row), action).enabled : cardOf(row).clickable);
    viewport()->setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool PaintedList::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The viewport hears a move only while no child of it is under the pointer.
        m_pointerIn = true;
        m_pointerOnHeader = false;
        m_pointer = mouse->position().toPoint();
        // While the pointer is inside the visible m_arrivals, the cards beneath it must not light
        // up.
        if (m_arrivals->isVisible() && m_arrivals->geometry().contains(m_pointer)) {
            setHover(-1, -1);
        } else {
            const auto [row, action] = hit(m_pointer);
            setHover(row, action);
        }
        pointerChanged();
        return true;
    }
    case QEvent::Enter:
        m_pointerIn = true;
        m_pointer = static_cast<QEnterEvent*>(event)->position().toPoint();
        break;
    case QEvent::Leave:
        setHover(-1, -1);
        m_pointerIn = false;
        m_pointerOnHeader = false;
        pointerChanged();
        break;
    case QEvent::Wheel:
        // Turned up, even at the top: the user goes to see what came.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0) {
            showWaitingRows();
        }
        // Leaving the switch hands the event to the base class, so the wheel still scrolls.
        break;
    case QEvent::MouseButtonPress:
    // A double click counts as a second press, so two quick clicks on a button trigger it twice.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        m_pointerIn = true;
        m_pointerOnHeader = false;
        m_pointer = mouse->position().toPoint();
        // Lowered before holdsStill() is asked, so that a flag left up by an earlier press cannot
        // affect the new answer.
        m_pressing = false;
        m_pressing = holdsStill();
        const auto [row, action] = hit(mouse->position().toPoint());
        if (action >= 0 && (!layoutOf(row).actionOf(cardOf(row), action).enabled ||
                            layoutOf(row).actionOf(cardOf(row), action).isBusy)) {
            // A disabled or busy button takes the click and does nothing with it, nor does its
            // card.
            m_pressRow = m_pressAction = -1;
            // With both press members at -1, the release that follows matches no row and triggers
            // nothing.
            return true;
        }
        m_pressRow = row;
        m_pressAction = action;
        if (row >= 0) {
            setFocus(Qt::MouseFocusReason);
            const int before = m_current;
            m_current = row;
            m_currentAction = action;
            updateRow(before);
            updateRow(row);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        const auto [row, action] = hit(mouse->position().toPoint());
        // Taking the pressed pair also clears it, so the repaint asked for next draws the card
        // without its pressed look, and a release without a new press finds nothing to trigger.
        const int pressedRow = std::exchange(m_pressRow, -1);
        const int pressedAction = std::exchange(m_pressAction, -1);
        updateRow(pressedRow);
        // Rows that wait keep their places in the model: showing them moves no index.
        m_pressing = false;
        m_pointer = mouse->position().toPoint();
        m_pointerIn = viewport()->rect().contains(m_pointer);
        pointerChanged();
        // A click counts only when press and release meet the same target: pressing action 1 and
        // letting go on action 0 of the same card does nothing, which lets the user back out by
        // dragging away.
        if (row < 0 || row != pressedRow || action != pressedAction) {
            return true;
        }
        if (action >= 0) {
            trigger(row, action);
        } else {
            activate(row);
        }
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, action] = hit(help->pos());
        QString tip;
        if (row >= 0) {
            const Laid& at = laid(row);
            const QPointF inCard = QPointF(help->pos() - rowRect(row).topLeft());
            const int span = CardPainter::spanAt(at.layout, inCard);
            if (span >= 0) {
                const CardSpan& item = at.layout.spanOf(at.card, span);
                // A text button's label already says what it does.
                tip = !item.toolTip.isEmpty()                                 ? item.toolTip
                      : item.kind == CardSpan::Kind::Action && !item.labelled ? item.text
                                                                              : QString();
            }
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // Qt's way of saying that no tip was shown here; hideText() also removes a tip left
            // from a card the pointer was over before.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
