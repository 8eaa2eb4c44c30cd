#include "ui/bottom_sheet.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The short bar at the top of the sheet.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent) : QWidget(parent)
    {
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(Metrics::em(this, 1.2));
        setAccessibleName(QStringLiteral("Drag handle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = Metrics::emF(this, 2.4);
        const qreal h = Metrics::emF(this, 0.28);
        QRectF bar(0, 0, w, h);
        bar.moveCenter(QRectF(rect()).center());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(bar, h / 2, h / 2);
    }
};

} // namespace

void BottomSheet::paintSurface(QPainter& painter) const
{
    // The card's fill with rounded top corners and a thin outline on every side but the bottom,
    // in pieces that each stay under the raster engine's threaded size: the two top corners as
    // the rounded shape clipped to them, the rest as plain rectangles and strips.
    const QWidget* sheet = surface();
    const int w = sheet->width();
    const int h = sheet->height();
    const int radius = Metrics::em(sheet, 1.0);
    const QColor fill = Theme::cardFill();
    const QColor border = Theme::cardBorder();
    const int k = radius + 1;
    if (w <= 2 * k || h <= k) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h + radius), radius, radius);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h + radius), radius, radius);
    for (const QRect& corner : {QRect(0, 0, k, k), QRect(w - k, 0, k, k)}) {
        painter.save();
        painter.setClipRect(corner, Qt::IntersectClip);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        painter.restore();
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    fillInBands(painter, QRect(k, 0, w - 2 * k, k), fill);
    fillInBands(painter, QRect(0, k, w, h - k), fill);
    for (const QRect& edge :
         {QRect(0, k, 1, h - k), QRect(w - 1, k, 1, h - k), QRect(k, 0, w - 2 * k, 1)}) {
        fillInBands(painter, edge, border);
    }
}

BottomSheet::BottomSheet(QWidget* context, Height height) : ModalOverlay(context), m_height(height)
{
    // The card behind the content is painted here (paintSurface), not by a style sheet: the
    // style draws it as one rounded shape the size of the sheet, which the raster engine fills on
    // its thread pool on every frame that touches the sheet.
    QWidget* sheet = surface();
    m_layout = new QVBoxLayout(sheet);
    const int pad = Metrics::em(this, 1.0);
    m_layout->setContentsMargins(pad, 0, pad, pad);
    m_layout->setSpacing(0);
    m_handle = new DragHandle(sheet);
    m_handle->installEventFilter(this);
    m_layout->addWidget(m_handle);
    sheet->installEventFilter(this);
}

void BottomSheet::setContent(QWidget* content)
{
    if (m_content) {
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        m_layout->addWidget(content, 1);
        content->installEventFilter(this);
    }
    relayout();
}

void BottomSheet::setHeight(Height height)
{
    m_height = height;
    relayout();
}

QRect BottomSheet::surfaceGeometry(const QRect& area) const
{
    const int width = qMin(area.width(), Metrics::em(this, 46));
    const int maxHeight = qRound(area.height() * qBound(0.1, m_height.fraction, 1.0));
    int height = maxHeight;
    if (m_height.kind == Height::Kind::Content) {
        QLayout* layout = surface()->layout();
        const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height();
        height = qMin(maxHeight, wanted);
        // Once drawn, the sheet keeps its top edge, where the pointer found its controls: what
        // appears in it (a button for the rows chosen, a failure) takes its room from the part
        // that stretches, and what goes gives the room back to it. It grows only when its content
        // no longer fits at all. A window that changes size places it afresh.
        if (m_drawn && m_placedIn == area && m_placedHeight > 0) {
            const int least = layout->totalMinimumSize().height();
            height = least <= m_placedHeight ? qMin(maxHeight, m_placedHeight)
                                             : qMin(maxHeight, qMax(least, wanted));
        }
    }
    height = qMax(height, m_handle->height());
    m_placedIn = area;
    m_placedHeight = height;
    return QRect(area.x() + (area.width() - width) / 2, area.bottom() + 1 - height + m_dragOffset,
                 width, height);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == surface() && event->type() == QEvent::Paint) {
        QPainter painter(surface());
        paintSurface(painter);
        m_drawn = true;
        return true;
    }
    if (event->type() == QEvent::LayoutRequest && (watched == surface() || watched == m_content)) {
        relayout();
    }
    if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_dragStartY = qRound(e->globalPosition().y());
            return true;
        }
        case QEvent::MouseMove: {
            if (m_dragStartY >= 0) {
                auto* e = static_cast<QMouseEvent*>(event);
                m_dragOffset = qMax(0, qRound(e->globalPosition().y()) - m_dragStartY);
                relayout();
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const bool farEnough = m_dragOffset > surface()->height() / 4;
            m_dragStartY = -1;
            m_dragOffset = 0;
            if (farEnough && isDismissible()) {
                finishDismissed();
            } else {
                relayout();
            }
            return true;
        }
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}
