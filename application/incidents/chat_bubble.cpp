/*
 * Packs a chat message into a compact row, unpacks it again, and lays it out as a painted bubble.
 * Packing joins the sender's login, full name, text and creation text in that order and notes
 * where the first three end; unpacking cuts at the same places, so the two must change together.
 * The painting step works from the unpacked message, and the row's key tells a list which bubble
 * is which between refreshes.
 */
#include "incidents/chat_bubble.h"

#include "ui/theme.h"

using namespace Qt::StringLiterals;

ChatBubbleRow ChatBubbleRow::of(const ChatMessage& message, int keyPart, bool own)
{
    ChatBubbleRow row;
    row.id = message.id;
    row.dispatcherId = message.dispatcherId;
    row.keyPart = keyPart;
    row.own = own;
    const QByteArray login = message.senderLogin.toUtf8();
    const QByteArray realname = message.senderRealname.toUtf8();
    const QByteArray text = message.text.toUtf8();
    const QByteArray createdAt = message.createdAt.toUtf8();
    row.texts.reserve(login.size() + realname.size() + text.size() + createdAt.size());
    row.texts.append(login);
    // The ends are byte offsets into the UTF-8 block, not character counts: login "ann" and full
    // name "Zoë" give loginEnd 3 and realnameEnd 7, as "ë" takes two bytes.
    row.loginEnd = quint32(row.texts.size());
    row.texts.append(realname);
    row.realnameEnd = quint32(row.texts.size());
    row.texts.append(text);
    row.textEnd = quint32(row.texts.size());
    row.texts.append(createdAt);
    return row;
}

QString ChatBubbleRow::key() const
{
    // A place-based key such as "at12" cannot clash with an id-based one: for id 42 the first
    // message gets "42" and its first repeat "42#1".
    if (id <= 0) {
        return u"at"_s + QString::number(keyPart);
    }
    return keyPart == 0 ? QString::number(id)
                        : QString::number(id) + u'#' + QString::number(keyPart);
}

ChatMessage ChatBubbleRow::message() const
{
    const auto part = [this](quint32 from, quint32 to) {
        return QString::fromUtf8(texts.constData() + from, qsizetype(to - from));
    };
    ChatMessage m;
    m.id = id;
    m.dispatcherId = dispatcherId;
    m.senderLogin = part(0, loginEnd);
    m.senderRealname = part(loginEnd, realnameEnd);
    m.text = part(realnameEnd, textEnd);
    m.createdAt = part(textEnd, quint32(texts.size()));
    return m;
}

namespace ChatBubbles {

PaintedCard card(const ChatBubbleRow& row, qreal maxWidthEm)
{
    const bool own = row.own;
    const ChatMessage message = row.message();
    PaintedCard card;
    card.placement = own ? CardPlacement::Right : CardPlacement::Left;
    card.maxWidthShare = 0.8;
    // The room passes 340 pixels divided by its font height, so a font 17 pixels high gives a cap
    // of 20 em.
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
    const QString name = message.displayName();
    QList<CardSpan> top{
        CardSpan::label(name, fg, TextFit::Elide).bolded().stretched().withToolTip(name)};
    // With no creation text the stretched name has the whole top line to itself.
    if (!message.createdAt.trimmed().isEmpty()) {
        top.append(CardSpan::label(message.createdAt, Theme::withAlpha(fg, 0.7))
                       .scaled(0.85)
                       .gapBefore(0.5));
    }
    card.addLine(top);
    card.addLine({CardSpan::label(message.text, fg).stretched()});
    return card;
}

} // namespace ChatBubbles
