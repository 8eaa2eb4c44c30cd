#pragma once

#include "incidents/chat_models.h"

#include <QString>
#include <QWidget>

class BubbleFrame;
class ElidedLabel;
class QHBoxLayout;
class QLabel;

// A message as a bubble, with whether it is the user's own.
struct ChatBubbleRow {
    QString key;
    ChatMessage message;
    bool own = false;
    bool operator==(const ChatBubbleRow&) const = default;
};

// One message: own ones on the right in orange with dark text, others on the left.
class ChatBubble : public QWidget {
public:
    explicit ChatBubble(const ChatBubbleRow& row, QWidget* parent = nullptr);

    void setRow(const ChatBubbleRow& row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitWidth();

    QHBoxLayout* m_outer = nullptr;
    BubbleFrame* m_frame = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_text = nullptr;
};
