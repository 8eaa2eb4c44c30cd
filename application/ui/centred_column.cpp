#include "ui/centred_column.h"

#include "ui/metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

CentredColumn makeCentredColumn(const QWidget* owner, qreal maxWidthEm, qreal marginEm,
                                qreal spacingEm)
{
    CentredColumn out;
    out.page = new QWidget;
    auto* outer = new QHBoxLayout(out.page);
    const int margin = Metrics::em(owner, marginEm);
    outer->setContentsMargins(margin, margin, margin, margin);
    out.column = new QWidget(out.page);
    out.column->setMaximumWidth(Metrics::em(owner, maxWidthEm));
    // The column takes the width up to its maximum; the rest is split evenly around it.
    outer->addStretch(1);
    outer->addWidget(out.column, 1000);
    outer->addStretch(1);
    out.list = new QVBoxLayout(out.column);
    out.list->setContentsMargins(0, 0, 0, 0);
    out.list->setSpacing(Metrics::em(owner, spacingEm));
    return out;
}

namespace {

// Widens the page's right margin by whatever part of the bar's width the bar does not take.
class ScrollBarRoom : public QObject {
public:
    ScrollBarRoom(QScrollArea* scroll, QWidget* page)
        : QObject(scroll), m_scroll(scroll), m_page(page),
          m_margins(page->layout()->contentsMargins())
    {
        scroll->viewport()->installEventFilter(this);
        update();
    }

    // The scroll area sizes the viewport, with the bar shown or not, before it sizes the page;
    // margins set here are the ones the page is laid out with.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_scroll->viewport()) {
            update();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update()
    {
        if (!m_page || m_scroll->widget() != m_page) {
            return;
        }
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        const int taken = m_scroll->maximumViewportSize().width() - m_scroll->viewport()->width();
        QMargins margins = m_margins;
        margins.setRight(margins.right() + qMax(0, bar - taken));
        if (m_page->layout()->contentsMargins() != margins) {
            m_page->layout()->setContentsMargins(margins);
        }
    }

    QScrollArea* m_scroll;
    QPointer<QWidget> m_page;
    QMargins m_margins;
};

} // namespace

void keepClearOfScrollBar(QScrollArea* scroll, const CentredColumn& centred)
{
    new ScrollBarRoom(scroll, centred.page);
}
