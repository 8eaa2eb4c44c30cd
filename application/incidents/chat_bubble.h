#pragma once

#include "incidents/chat_models.h"
#include "ui/card_painter.h"

#include <QString>

// A message as a bubble, with whether it is the user's own.
struct ChatBubbleRow {
    QString key;
    ChatMessage message;
    bool own = false;
    bool operator==(const ChatBubbleRow&) const = default;
};

namespace ChatBubbles {
// One message as a painted bubble: own ones on the right in orange with dark text, others on
// the left; as wide as its longest line up to `maxWidthEm` (and a share of the list's width),
// its text wrapping inside. The sender's name is cut to one line, whole in its tooltip.
PaintedCard card(const ChatBubbleRow& row, qreal maxWidthEm);
} // namespace ChatBubbles
