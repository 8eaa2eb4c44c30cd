#pragma once

#include "shell/weather_looks.h"

#include <QRectF>

class QPainter;

// The sign-in screen's full-window backdrop: gradient, two soft glows, stars at night and a
// darkening shade.
namespace LoginBackdrop {
void gradientFallback(QPainter& painter, const QRectF& area, const LoginVisual& visual);
// One soft glow of the colour, `size` wide, with its circle's bounding box at `box`.
void paintOrb(QPainter& painter, const QRectF& box, const QColor& color);
void paintStars(QPainter& painter, const QRectF& area);
} // namespace LoginBackdrop
