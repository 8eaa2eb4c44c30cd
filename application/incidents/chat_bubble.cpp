#include "incidents/chat_bubble.h"

#include "ui/theme.h"

namespace ChatBubbles {

PaintedCard card(const ChatBubbleRow& row, qreal maxWidthEm)
{
    const bool own = row.own;
    PaintedCard card;
    card.placement = own ? CardPlacement::Right : CardPlacement::Left;
    card.maxWidthShare = 0.8;
    card.maxWidthEm = maxWidthEm;
    card.minWidthEm = 4;
    card.fill = own ? QColor(0xFF, 0xAB, 0x40) : QColor(255, 255, 255, 20);
    card.border = Qt::transparent;
    card.radiusEm = 0.8;
    card.paddingEm = 0.55;
    card.lineSpacingEm = 0.2;
    // A bubble opens nothing; the keyboard still walks it for reading.
    card.clickable = false;
    const QColor fg = own ? QColor(0x1A, 0x1A, 0x1A) : Theme::textPrimary();
    const QString name = row.message.displayName();
    QList<CardSpan> top{
        CardSpan::label(name, fg, TextFit::Elide).bolded().stretched().withToolTip(name)};
    if (!row.message.createdAt.trimmed().isEmpty()) {
        top.append(CardSpan::label(row.message.createdAt, Theme::withAlpha(fg, 0.7))
                       .scaled(0.85)
                       .gapBefore(0.5));
    }
    card.addLine(top);
    card.addLine({CardSpan::label(row.message.text, fg).stretched()});
    return card;
}

} // namespace ChatBubbles
