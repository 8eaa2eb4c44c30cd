/*
 * Narrows the shared label helpers to a few arguments: an empty label, then its colour.
 */
#include "shell/plain_label.h"

#include "ui/labels.h"

#include <QLabel>

QLabel* plainLabel(QWidget* parent, qreal scale, QFont::Weight weight)
{
    return textLabel({}, parent, {.scale = scale, .weight = weight});
}

void setTextColor(QLabel* label, const QColor& color)
{
    setLabelLook(label, color);
}
