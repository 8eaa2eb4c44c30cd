/*
 * Paints a checkable on/off button by hand and wraps it in a clickable row with a title and an
 * optional subtitle. The row keeps no state of its own: the checked state lives in the inner
 * button, and a click elsewhere on the row is turned into a click of that button, so both routes
 * end in one signal. Colours are read at paint time, so a theme change needs only a repaint.
 */
#include "ui/switch.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With a fixed policy a layout neither stretches nor squeezes the switch, so sizeHint decides
    // its size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return QSize(Metrics::em(this, 2.6), Metrics::em(this, 1.5));
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The track keeps a 1.75:1 shape inside whatever area it gets. A 52x30 widget leaves 50x28
    // after the inset, so h = min(28, 28.57) = 28 and the track is 49x28.
    const qreal h = qMin(area.height(), area.width() / 1.75);
    QRectF track(0, 0, h * 1.75, h);
    track.moveCenter(area.center());
    const QColor accent = Theme::current().accent;
    const bool on = isChecked();
    qreal opacity = isEnabled() ? 1.0 : 0.45;
    p.setOpacity(opacity);
    p.setPen(on ? Qt::NoPen : QPen(QColor(255, 255, 255, 150), 1.5));
    p.setBrush(on ? accent : QColor(255, 255, 255, 30));
    p.drawRoundedRect(track, h / 2, h / 2);
    const qreal knob = on ? h * 0.72 : h * 0.5;
    QRectF k(0, 0, knob, knob);
    // The knob's centre sits half a height from the track's end, on the centre of the rounded cap;
    // with h = 28 that is 14 px in, for the 20.16 px knob (on) and the 14 px one (off) alike.
    const qreal cx = on ? track.right() - h / 2 : track.left() + h / 2;
    k.moveCenter(QPointF(cx, track.center().y()));
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::onColor(accent) : QColor(255, 255, 255, 190));
    p.drawEllipse(k);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accent, 1.5));
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), h / 2 + 2, h / 2 + 2);
    }
}

SwitchTile::SwitchTile(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.5);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(Metrics::em(this, 0.8));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Metrics::em(this, 0.1));
    m_title = new QLabel(title, this);
    // Plain text keeps QLabel from reading a title with tags in it as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setWeight(QFont::DemiBold);
    m_title->setFont(tf);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    QPalette sp = m_subtitle->palette();
    sp.setColor(QPalette::WindowText, Theme::textSecondary());
    m_subtitle->setPalette(sp);
    // A hidden label takes no room in the layout, so a row without a subtitle closes up around its
    // title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_switch = new Switch(this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // `clicked` comes from a user's click or click(), not from setChecked(), which is why setting
    // the tile from code stays silent here.
    connect(m_switch, &Switch::clicked, this, &SwitchTile::clicked);
    m_switch->setAccessibleName(title);
}

bool SwitchTile::isChecked() const
{
    return m_switch->isChecked();
}

void SwitchTile::setChecked(bool checked)
{
    m_switch->setChecked(checked);
}

void SwitchTile::setTitle(const QString& title)
{
    m_title->setText(title);
    // The switch has no text of its own, so its accessible name must follow the title.
    m_switch->setAccessibleName(title);
}

void SwitchTile::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void SwitchTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled() &&
        rect().contains(event->position().toPoint())) {
        // click() toggles the button and emits its `clicked`, which the constructor forwards. A
        // release outside the row, after dragging away, changes nothing.
        m_switch->click();
    }
}

void SwitchTile::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This event arrives after the state has changed, also when an ancestor caused it, so
    // isEnabled() already gives the new state.
    if (event->type() == QEvent::EnabledChange) {
        m_title->setEnabled(isEnabled());
    }
}
