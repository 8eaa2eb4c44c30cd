#include "shell/clamped_label.h"

#include "ui/metrics.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ClampedLabel::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

int ClampedLabel::heightForWidth(int width) const
{
    return int(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
}

QSize ClampedLabel::sizeHint() const
{
    return {Metrics::em(this, 16), heightForWidth(Metrics::em(this, 16))};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {Metrics::em(this, 4), 0};
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF fm(font());
    qreal y = 0;
    for (const QString& line : lines(width())) {
        p.drawText(QRectF(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignTop, line);
        y += fm.lineSpacing();
    }
}

QStringList ClampedLabel::lines(int width) const
{
    QStringList out;
    if (m_text.isEmpty() || width <= 0) {
        return out;
    }
    const QFontMetricsF fm(font());
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (out.size() == m_maxLines - 1) {
            const QString rest = m_text.mid(line.textStart()).simplified();
            out << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}
