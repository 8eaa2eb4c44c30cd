/*
 * Draws an endless sweep of an accent-coloured bar over a faint track. A looping animation runs
 * from 0 to 1 while the widget is shown; each step only requests a repaint, and paintEvent() reads
 * the current value to place the bar. Hiding the widget stops the animation, so a hidden indicator
 * does no work.
 */
#include "ui/busy_indicator.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
// The look of the style's own busy progress bar: half the track wide, moving at a steady speed
// (so a long bar does not race), coming back in on the left as it leaves on the right.
constexpr qreal kPixelsPerSecond = 480.0;
constexpr qreal kChunkShare = 0.5;

int sweepMilliseconds(int width)
{
    // A pass over 240 pixels takes 500 ms. The floor keeps a very narrow or zero width from giving
    // a near-zero duration.
    return qMax(100, qRound(width * 1000.0 / kPixelsPerSecond));
}
} // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : BusyIndicator(8.0, 0.4, parent) {}

BusyIndicator::BusyIndicator(qreal widthEm, qreal thicknessEm, QWidget* parent)
    : QWidget(parent), m_widthEm(widthEm), m_thicknessEm(thicknessEm)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A widthEm of zero or less means the indicator stretches with its layout; sizeHint() then
    // offers 8 em as a start.
    setSizePolicy(widthEm > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setLoopCount(-1);
    m_sweep->setDuration(sweepMilliseconds(sizeHint().width()));
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool BusyIndicator::isAnimating() const
{
    return m_sweep->state() == QAbstractAnimation::Running;
}

QSize BusyIndicator::sizeHint() const
{
    return {m_widthEm > 0 ? Metrics::em(this, m_widthEm) : Metrics::em(this, 8),
            Metrics::em(this, m_thicknessEm)};
}

QSize BusyIndicator::minimumSizeHint() const
{
    return {m_widthEm > 0 ? sizeHint().width() : Metrics::em(this, 1), sizeHint().height()};
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The laid-out width can differ from the hint used in the constructor, so the speed is set
    // again on each show.
    m_sweep->setDuration(sweepMilliseconds(width()));
    if (m_sweep->state() != QAbstractAnimation::Running) {
        m_sweep->start();
    }
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_sweep->stop();
}

void BusyIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = qMin(Metrics::emF(this, 0.2), track.height() / 2);
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    p.setClipPath(clip);
    p.fillRect(track, QColor(255, 255, 255, 26));

    const qreal chunk = track.width() * kChunkShare;
    const qreal left = m_sweep->currentValue().toReal() * track.width();
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left, track.top(), chunk, track.height()), radius, radius);
    // The part past the right edge is clipped, and a second copy one track further left brings it
    // back in. On a 100-pixel track with left at 80, the bar covers 80 to 130 and the copy -20 to
    // 30. At 1.0 the copy lies where the bar starts at 0.0, so the loop restarts without a jump.
    if (left + chunk > track.width()) {
        bar.addRoundedRect(QRectF(left - track.width(), track.top(), chunk, track.height()), radius,
                           radius);
    }
    p.fillPath(bar, Theme::current().accent);
}
