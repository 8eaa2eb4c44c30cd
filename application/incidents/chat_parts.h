#pragma once

#include <QLabel>

class BusyIndicator;
class QFrame;
class QWidget;

// The pieces the chat home and the chat room are both drawn with.
namespace ChatParts {
// A rounded card of the chat tab with a column layout.
QFrame* card(QWidget* parent);
// A card title: bold, a little larger than the text.
QLabel* titleLabel(const QString& text, QWidget* parent);
// The lock card shown to users who may not chat; `shortCode` names the deployment's admins.
QWidget* disabledBody(QWidget* parent, const QString& shortCode);
BusyIndicator* busyBar(QWidget* parent, qreal widthEm);
} // namespace ChatParts
