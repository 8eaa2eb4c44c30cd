#include "ui/progress_button.h"

#include "ui/metrics.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>

ProgressButton::ProgressButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    m_spin = new QTimer(this);
    m_spin->setInterval(16 * 3);
    connect(m_spin, &QTimer::timeout, this, [this]() {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ProgressButton::setBusy(bool busy)
{
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    if (busy) {
        m_wasEnabled = isEnabled();
        setEnabled(false);
        m_spin->start();
    } else {
        m_spin->stop();
        setEnabled(m_wasEnabled);
    }
    setAccessibleDescription(busy ? QStringLiteral("busy") : QString());
    update();
}

QSize ProgressButton::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    return s.expandedTo(QSize(Metrics::em(this, 5), Metrics::em(this, 2.2)));
}

void ProgressButton::paintEvent(QPaintEvent* event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's frame without its text, then the spinner in the middle.
    QPainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = Metrics::emF(this, 1.0);
    QRectF r(0, 0, d, d);
    r.moveCenter(QRectF(rect()).center());
    QPen pen(palette().color(QPalette::Active, QPalette::ButtonText), d / 7.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}
