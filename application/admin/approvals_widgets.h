#pragma once

#include "ui/banner.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Pieces shared by the moderation screens. Every text a server sent is shown as plain text.
namespace ApprovalWidgets {
QColor orange();
QColor red();
QColor green();
QColor amber();
// A word-wrapped plain-text label.
QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool bold = false);
// One line, cut with "…" when it does not fit.
QLabel* elidedLabel(const QString& text, const QColor& color, QWidget* parent, bool bold = false);
// A bold section title in light text.
QLabel* sectionHeader(const QString& title, QWidget* parent);
// A button filled with a colour, its text black or white (whichever reads better on it).
QPushButton* filledButton(const QString& text, const QColor& fill, QWidget* parent);
// A framed box tinted with a colour around a text.
QFrame* tintedBox(const QString& text, const QColor& color, QWidget* parent,
                  const QString& heading = {});
// The look of what the queue's cards hold, as one style sheet for the list they are in: the
// card panels, their tinted boxes (amber or orange) and candidate boxes, and their filled buttons
// (orange, red, green or the info colour). A card in that list takes no style sheet of its own,
// which would have every widget in it styled again, per card, when the card joins the list.
QString cardListStyleSheet();
// In a list styled by cardListStyleSheet(): a filled button of one of its colours, a tinted box
// of one of its tints, a candidate's box.
QPushButton* cardButton(const QString& text, const QColor& fill, QWidget* parent);
QFrame* cardTintedBox(const QString& text, const QColor& color, QWidget* parent,
                      const QString& heading = {});
QFrame* candidateBox(QWidget* parent);
// Empties a layout; its widgets are hidden at once and deleted on the next turn (a button may be
// inside its own click handler).
void clearLayout(QBoxLayout* layout);
} // namespace ApprovalWidgets

// A card of the moderation lists: filled from one row value, refilled only when that value
// changes. Clicks that no button inside took run the card's own action when it has one.
template <typename Row> class ModerationCard : public QFrame {
public:
    using Fill = std::function<void(QVBoxLayout* body, const Row& row)>;

    ModerationCard(const Row& row, Fill fill, QWidget* parent = nullptr);

    void setRow(const Row& row)
    {
        if (row == m_row) {
            return;
        }
        m_row = row;
        refill();
    }
    const Row& row() const { return m_row; }
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refill();

    Row m_row;
    Fill m_fill;
    QVBoxLayout* m_body = nullptr;
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

// The card frame's layout, shared by every row type; its look comes from cardListStyleSheet().
namespace ApprovalWidgets {
QVBoxLayout* setUpCard(QFrame* card);
} // namespace ApprovalWidgets

#include <QMouseEvent>
#include <QVBoxLayout>

template <typename Row>
ModerationCard<Row>::ModerationCard(const Row& row, Fill fill, QWidget* parent)
    : QFrame(parent), m_row(row), m_fill(std::move(fill))
{
    m_body = ApprovalWidgets::setUpCard(this);
    refill();
}

template <typename Row> void ModerationCard<Row>::refill()
{
    ApprovalWidgets::clearLayout(m_body);
    const QList<QWidget*> before = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    m_fill(m_body, m_row);
    // Shown now rather than on the layout's next turn, so that what is drawn follows the row.
    if (isVisible()) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!before.contains(child) && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                child->show();
            }
        }
    }
}

template <typename Row> void ModerationCard<Row>::mousePressEvent(QMouseEvent* event)
{
    m_pressed = m_onClick && event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

template <typename Row> void ModerationCard<Row>::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked = m_pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (clicked && m_onClick) {
        // A copy: the action may lead to this card being refilled or removed.
        auto onClick = m_onClick;
        onClick();
    }
}

#include <QCoroTask>
#include <optional>

namespace ApprovalWidgets {
// A dialog with one text field and the buttons "Cancel" and `confirmText`. The field's text,
// trimmed, when the dialog closes with the confirm button; none when it closes any other way.
// `lines` above 1 gives a text area of that many lines.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString message,
                                            QString label, int lines, QString confirmText,
                                            bool numeric = false);
} // namespace ApprovalWidgets
