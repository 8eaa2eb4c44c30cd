/*
 * Builds an outlined text card and a one-line caption, and implements a layout that wraps its
 * items into lines. Measuring and placing share one pass, arrange(): heightForWidth() runs it
 * without touching the items, and setGeometry() runs it again to place them, so the promised
 * height matches the lines laid out. Items that report isEmpty() take no room in the measuring or
 * the placing.
 */
#include "submit/submit_widgets.h"

#include "ui/labels.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

QFrame* SubmitWidgets::warnCard(const QString& text, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("submitWarnCard"));
    // The selector is the card's object name, so the border does not spread to the label inside.
    card->setStyleSheet(QStringLiteral("#submitWarnCard { border: 1px solid #FF9800; "
                                       "border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(textLabel(text, card, {}));
    return card;
}

QLabel* SubmitWidgets::caption(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, parent, {});
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 184); font-weight: 600;"));
    return label;
}

SubmitWidgets::FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

SubmitWidgets::FlowLayout::~FlowLayout()
{
    // The items belong to this layout and QLayout does not delete them; a widget's item goes
    // without its widget.
    qDeleteAll(m_items);
}

void SubmitWidgets::FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int SubmitWidgets::FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* SubmitWidgets::FlowLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how Qt's walks over a layout find the
    // end.
    return m_items.value(index);
}

QLayoutItem* SubmitWidgets::FlowLayout::takeAt(int index)
{
    // QList::takeAt() needs a valid index, hence the check; the caller then owns the item.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations SubmitWidgets::FlowLayout::expandingDirections() const
{
    return {};
}

bool SubmitWidgets::FlowLayout::hasHeightForWidth() const
{
    return true;
}

int SubmitWidgets::FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

QSize SubmitWidgets::FlowLayout::minimumSize() const
{
    QSize size;
    for (const auto* item : m_items) {
        if (!item->isEmpty()) {
            // The widest item sets the minimum width, since each can stand on a line of its own.
            // The height needed at a given width comes from heightForWidth().
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize SubmitWidgets::FlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    for (const auto* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += (width > 0 ? gap(Qt::Horizontal) : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void SubmitWidgets::FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int SubmitWidgets::FlowLayout::arrange(const QRect& rect, bool measureOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (auto* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // Never wider than the line: a widget wider than the window gets the line's width.
        const QSize size(qMin(item->sizeHint().width(), qMax(area.width(), 1)),
                         item->sizeHint().height());
        // right() is the last pixel inside, hence the + 1. In a 200-pixel line from 0 with a gap
        // of 6, a 120-pixel item puts the next at 126: 74 pixels still fit, 75 wrap. The first
        // item of a line never wraps, so no line stays empty.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + gap(Qt::Vertical);
            lineHeight = 0;
        }
        if (!measureOnly) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        x += size.width() + gap(Qt::Horizontal);
        lineHeight = qMax(lineHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // y started below the top margin, so that margin is already counted; with no visible items
    // only the margins remain.
    return y + lineHeight - rect.y() + margins.bottom();
}

int SubmitWidgets::FlowLayout::gap(Qt::Orientation direction) const
{
    if (spacing() >= 0) {
        return spacing();
    }
    const QWidget* owner = parentWidget();
    if (!owner) {
        return 0;
    }
    return owner->style()->pixelMetric(direction == Qt::Horizontal
                                           ? QStyle::PM_LayoutHorizontalSpacing
                                           : QStyle::PM_LayoutVerticalSpacing,
                                       nullptr, owner);
}
