#pragma once

#include <QtGlobal>

class QVBoxLayout;
class QWidget;

// A page body holding one column: as wide as the page up to a readable measure, and centred
// once the page is wider than that.
struct CentredColumn {
    QWidget* page = nullptr;     // goes into a scroll area or a stack
    QWidget* column = nullptr;   // parent of the rows
    QVBoxLayout* list = nullptr; // the rows, top to bottom
};

// Sizes are in ems of `owner`'s font, like every kit size.
CentredColumn makeCentredColumn(const QWidget* owner, qreal maxWidthEm, qreal marginEm,
                                qreal spacingEm);
