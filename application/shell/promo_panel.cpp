/*
 * Builds a clickable panel that paints its own rounded frame and leaves icon, heading and body to
 * child widgets in a layout. The one colour given at construction is reused at different strengths
 * for the tile, the heading, the fill and the border. Body text starts empty and arrives through
 * setBodyText(), which also has the height worked out again.
 */
#include "shell/promo_panel.h"

#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

QColor PromoColors::sponsored()
{
    return QColor(0xFF42A5F5);
}

QColor PromoColors::volunteer()
{
    return QColor(0xFFFF9800);
}

QColor PromoColors::donation()
{
    return QColor(0xFF4CAF50);
}

PromoPanel::PromoPanel(Icon icon, const QString& heading, const QColor& color, Icon linkIcon,
                       QWidget* parent)
    : QAbstractButton(parent), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(heading);
    setText(heading);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.8);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);

    auto* tile = new IconLabel(icon, color, 1.5, this);
    const int tileSize = Metrics::em(this, 2.4);
    tile->setFixedSize(tileSize, tileSize);
    tile->setAlignment(Qt::AlignCenter);
    tile->setObjectName(QStringLiteral("promoTile"));
    // The id selector keeps the background on the tile alone; alpha 46 of 255 is about 18 percent.
    tile->setStyleSheet(QStringLiteral("#promoTile { background: rgba(%1,%2,%3,46);"
                                       " border-radius: 0.5em; }")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.15));
    m_heading = textLabel(heading, this, {.color = color.lighter(130), .weight = QFont::Bold});
    m_body = textLabel({}, this, {.color = Qt::white, .scale = 0.95});
    column->addWidget(m_heading);
    column->addWidget(m_body);
    row->addLayout(column, 1);
    row->addWidget(new IconLabel(linkIcon, Theme::textSecondary(), 1.2, this), 0, Qt::AlignVCenter);
}

void PromoPanel::setBodyText(const QString& text)
{
    m_body->setText(text);
    // The vertical policy is Fixed, so the parent layout must ask sizeHint() again when longer
    // text needs more height.
    updateGeometry();
}

QString PromoPanel::heading() const
{
    return m_heading->text();
}

QString PromoPanel::bodyText() const
{
    return m_body->text();
}

QSize PromoPanel::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void PromoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Metrics::emF(this, 0.8);
    // A one-pixel pen straddles its path, so the half-pixel inset keeps the whole stroke inside
    // the widget and on full pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_color;
    // Hover and press share the stronger fill, 54 of 255 against 32; focus shows in the border
    // instead.
    fill.setAlpha(underMouse() || isDown() ? 54 : 32);
    p.setBrush(fill);
    p.setPen(QPen(Theme::withAlpha(m_color, hasFocus() ? 0.9 : 0.45), 1));
    p.drawRoundedRect(frame, radius, radius);
}
