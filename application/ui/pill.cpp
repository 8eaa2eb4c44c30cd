/*
 * Draws a single line of text inside a tinted, rounded outline and takes its size from that text
 * and the reduced bold font.
 */
#include "ui/pill.h"

#include "platform/plain_text.h"
#include "ui/metrics.h"

#include <QPainter>

Pill::Pill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(PlainText::shownOnOneLine(text)), m_color(color)
{
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.82);
    f.setWeight(QFont::Bold);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void Pill::setText(const QString& text)
{
    m_text = PlainText::shownOnOneLine(text);
    setAccessibleName(m_text);
    // The size hint depends on the text, so layouts must ask again; a colour change needs only a
    // repaint.
    updateGeometry();
    update();
}

void Pill::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize Pill::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text) + Metrics::em(this, 1.0),
                 Metrics::em(this, 1.4));
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide straddles its path, so half a pixel comes off each side: a 40 by 20
    // pill outlines 39 by 19, with radius 9.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor tint = m_color;
    tint.setAlphaF(0.16f);
    QColor edge = m_color;
    edge.setAlphaF(0.5f);
    p.setPen(QPen(edge, 1));
    p.setBrush(tint);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}
