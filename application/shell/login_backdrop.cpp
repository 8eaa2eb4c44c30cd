/*
 * Paints the sign-in backdrop from back to front: a three-colour diagonal gradient, two round
 * glows, stars when the look's time of day is night, then a shade that darkens toward the bottom.
 * gradientFallback sets the antialiasing and the clip that both helpers draw under, and each
 * function saves and restores the painter, so its changes do not reach the caller. No state is
 * kept between calls; the colours come from the LoginVisual passed in or are fixed here.
 */
#include "shell/login_backdrop.h"

#include "ui/theme.h"

#include <QPainter>
#include <QRadialGradient>
#include <array>

void LoginBackdrop::paintOrb(QPainter& painter, const QRectF& box, const QColor& color)
{
    // A blurred shadow of a circle: full colour inside the circle's spread, fading out over
    // the blur radius.
    const qreal size = box.width();
    // For a box 300 wide, inner is 162 and outer 228. The colour stays full to about 89 from the
    // centre, has half its alpha at 162 and none at 228, so the glow spills 78 past each side of
    // the box.
    const qreal inner = size / 2 + size * 0.04;
    const qreal outer = inner + size * 0.22;
    QRadialGradient g(box.center(), outer);
    QColor c = color;
    g.setColorAt(0, c);
    g.setColorAt(inner / outer * 0.55, c);
    c.setAlphaF(color.alphaF() * 0.5);
    g.setColorAt(inner / outer, c);
    c.setAlpha(0);
    g.setColorAt(1, c);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawEllipse(box.center(), outer, outer);
    painter.restore();
}

void LoginBackdrop::paintStars(QPainter& painter, const QRectF& area)
{
    static constexpr std::array<std::pair<qreal, qreal>, 12> positions{{{0.10, 0.14},
                                                                        {0.18, 0.10},
                                                                        {0.27, 0.18},
                                                                        {0.36, 0.12},
                                                                        {0.46, 0.17},
                                                                        {0.56, 0.09},
                                                                        {0.66, 0.15},
                                                                        {0.77, 0.11},
                                                                        {0.85, 0.18},
                                                                        {0.92, 0.10},
                                                                        {0.72, 0.24},
                                                                        {0.25, 0.26}}};
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 178));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const qreal d = i % 2 == 0 ? 2.2 : 1.6;
        // Positions are fractions of the area, so the stars spread with the window while their
        // diameters stay fixed.
        const QPointF topLeft(area.left() + positions[i].first * area.width(),
                              area.top() + positions[i].second * area.height());
        painter.drawEllipse(QRectF(topLeft, QSizeF(d, d)));
    }
    painter.restore();
}

void LoginBackdrop::gradientFallback(QPainter& painter, const QRectF& area,
                                     const LoginVisual& visual)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    QLinearGradient diagonal(area.topLeft(), area.bottomRight());
    diagonal.setColorAt(0, visual.background);
    diagonal.setColorAt(0.5, visual.gradientMid);
    diagonal.setColorAt(1, visual.gradientEnd);
    painter.fillRect(area, diagonal);

    // The box hangs 70 past the right edge and 110 above the top; the clip trims the overflow.
    paintOrb(painter, QRectF(area.right() + 70 - 300, area.top() - 110, 300, 300),
             Theme::withAlpha(visual.accent, 0.2));
    paintOrb(painter, QRectF(area.left() - 95, area.bottom() - 110 - 250, 250, 250),
             QColor(255, 255, 255, 26));
    if (visual.timeOfDay == u"night") {
        paintStars(painter, area);
    }
    // Painted last, so it dims the glows and stars as well.
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(0.5, QColor(0, 0, 0, 20));
    shade.setColorAt(1, QColor(0, 0, 0, 71));
    painter.fillRect(area, shade);
    painter.restore();
}
