#pragma once

#include <QFontMetricsF>
#include <QWidget>
#include <QtMath>

// Every kit size is a multiple of the widget's font height, so layouts follow the user's font
// size and the screen's scale instead of fixed pixel counts.
namespace Metrics {

inline qreal emF(const QWidget* widget, qreal factor = 1.0)
{
    return QFontMetricsF(widget->font()).height() * factor;
}

inline int em(const QWidget* widget, qreal factor = 1.0)
{
    return qMax(1, qRound(emF(widget, factor)));
}

} // namespace Metrics
