#pragma once

#include <QtGlobal>

class QScrollArea;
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

// For a column scrolled in `scroll` (its page is the scroll area's widget, its vertical bar
// shown as needed): keeps the column where it is whether or not the bar shows. While the bar
// is hidden the page leaves its width free on the right, so the column is centred against the
// same width either way and does not jump sideways when the content grows past the window or
// the window is resized across that point.
void keepClearOfScrollBar(QScrollArea* scroll, const CentredColumn& centred);
