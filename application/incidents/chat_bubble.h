#pragma once

#include "incidents/chat_models.h"
#include "ui/card_painter.h"

#include <QByteArray>
#include <QString>

// A message as a bubble, with whether it is the user's own. The room holds one of these per
// message and nothing else (a room can hold a hundred thousand): its four texts share one UTF-8
// block, and its key is made from the id when asked for, not kept.
struct ChatBubbleRow {
    qint64 id = 0;
    qint64 dispatcherId = 0;
    // For a message with an id, how many earlier messages of the room have the same id; for one
    // without, its place in the room.
    int keyPart = 0;
    bool own = false;
    // Where the login, the full name and the text end in `texts`; the creation text follows.
    quint32 loginEnd = 0;
    quint32 realnameEnd = 0;
    quint32 textEnd = 0;
    QByteArray texts;

    // `keyPart` as above.
    static ChatBubbleRow of(const ChatMessage& message, int keyPart, bool own);
    // The id, with "#<n>" for its n-th repeat; "at<place>" for a message without an id.
    QString key() const;
    ChatMessage message() const;

    bool operator==(const ChatBubbleRow&) const = default;
};

namespace ChatBubbles {
// One message as a painted bubble: own ones on the right in orange with dark text, others on
// the left; as wide as its longest line up to `maxWidthEm` (and a share of the list's width),
// its text wrapping inside. The sender's name is cut to one line, whole in its tooltip.
PaintedCard card(const ChatBubbleRow& row, qreal maxWidthEm);
} // namespace ChatBubbles
