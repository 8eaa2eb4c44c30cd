/*
 * Draws the feed's category filters as a sideways-scrolling row of rounded chips and reports which
 * one the user clicks. The bar makes one chip per entry of kIncidentFilters and takes label,
 * colour and icon from FeedRules. The checked state lives in the chips themselves, where Qt's
 * auto-exclusive handling among siblings keeps it to one; the bar stores no selection and only
 * passes clicks on through chosen.
 */
#include "incidents/recent_filter_bar.h"

#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// A category chip of the filter bar, in the category's own colour.
class FilterChip : public QAbstractButton {
public:
    FilterChip(IncidentFilter filter, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_filter(filter)
    {
        setText(FeedRules::filterLabel(filter));
        setCheckable(true);
        // One category is chosen at a time: choosing it again leaves it chosen, as the filter
        // it stands for stays.
        setAutoExclusive(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        // The width has to cover what paintEvent lays out. With a font height of 20, the text
        // starts after 18 px of lead, 20 of icon and 6 of gap, at 44; the 64 px added here leave
        // 20 at the right end. Change the factors in both places together.
        const QFontMetrics fm(font());
        const int height = qRound(fm.height() * 2.0);
        return {fm.horizontalAdvance(text()) + qRound(fm.height() * 3.2), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = FeedRules::filterColor(m_filter);
        // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = r.height() / 2;
        QColor fg;
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::withAlpha(color, 0.9));
            fg = Qt::black;
        } else {
            p.setPen(QPen(Theme::withAlpha(color, 0.35), 1));
            p.setBrush(QColor(255, 255, 255, 20));
            fg = color;
        }
        p.drawRoundedRect(r, radius, radius);
        const QFontMetrics fm(font());
        const int iconSize = fm.height();
        const int x = qRound(fm.height() * 0.9);
        p.setFont(IconFont::font(iconSize));
        p.setPen(fg);
        p.drawText(QRect(x, 0, iconSize, height()), Qt::AlignCenter,
                   QString(QChar(FeedRules::filterIcon(m_filter))));
        p.setFont(font());
        p.drawText(QRect(x + iconSize + fm.height() / 3, 0, width(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        }
    }

private:
    IncidentFilter m_filter;
};

} // namespace

RecentFilterBar::RecentFilterBar(IncidentFilter selected, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(QStringLiteral("Incident filters"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(bar, 0.5));
    for (IncidentFilter filter : kIncidentFilters) {
        auto* chip = new FilterChip(filter, filter == selected, bar);
        // Uses clicked rather than toggled, so the chip that loses its check reports nothing,
        // while a click on the chip already filled emits chosen again.
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { Q_EMIT chosen(filter); });
        row->addWidget(chip);
    }
    row->addStretch(1);
    setWidget(bar);
    // The height is taken from the filled layout, so this has to come after the chips are added.
    setFixedHeight(bar->sizeHint().height() + Metrics::em(bar, 0.3));
}
