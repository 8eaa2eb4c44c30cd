#include "ui/centred_column.h"

#include "ui/metrics.h"

#include <QHBoxLayout>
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
