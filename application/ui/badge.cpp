/*
 * Paints a count as white text on a red pill; setCount() drives the visibility, the accessible
 * name and the size, all from the same clamped number.
 */
#include "ui/badge.h"

#include "ui/metrics.h"

#include <QPainter>

Badge::Badge(QWidget* parent) : QWidget(parent)
{
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    f.setWeight(QFont::Bold);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QString Badge::textFor(int count)
{
    if (count <= 0) {
        return {};
    }
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void Badge::setCount(int count)
{
    m_count = qMax(0, count);
    setVisible(m_count > 0);
    setAccessibleName(text());
    // The width follows the text, so layouts must ask sizeHint() again.
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const
{
    const int h = Metrics::em(this, 1.25);
    const int w = fontMetrics().horizontalAdvance(text()) + Metrics::em(this, 0.6);
    // Never narrower than high: a short text gives a circle, a longer one a pill.
    return QSize(qMax(h, w), h);
}

void Badge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFE53935));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
}
