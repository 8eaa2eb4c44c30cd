#pragma once

#include <QLabel>

class QFrame;
class QProgressBar;
class QWidget;

// The pieces the chat home and the chat room are both drawn with.
namespace ChatParts {
// A rounded card of the chat tab with a column layout.
QFrame* card(QWidget* parent);
// A card title: bold, a little larger than the text.
QLabel* titleLabel(const QString& text, QWidget* parent);
// The lock card shown to users who may not chat.
QWidget* disabledBody(QWidget* parent);
QProgressBar* busyBar(QWidget* parent, qreal widthEm);

// A one-line label that gives up width before its neighbours do and then ends its text in "…".
// text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};
} // namespace ChatParts
