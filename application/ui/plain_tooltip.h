#pragma once

#include <QString>

class QWidget;

// Tooltips render markup whenever a text merely looks like HTML, so a name or title that came
// from a server could draw tables, images or a screen-wide box. These helpers show such a text
// exactly as written, whatever it holds, its lines broken only at its newlines.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);
