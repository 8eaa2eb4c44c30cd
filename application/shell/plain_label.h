#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

// A word-wrapped plain-text label at a scale of the default size, for the start-up screens.
QLabel* plainLabel(QWidget* parent, qreal scale = 1.0, QFont::Weight weight = QFont::Normal);
void setTextColor(QLabel* label, const QColor& color);
