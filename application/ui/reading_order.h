#pragma once

#include <QList>

class QWidget;

// The keyboard's order on every screen and layer: Tab goes through the controls as they are
// read, by where they are drawn, whatever order they were made or laid out in. A page is read as
// it is built up: its parts top to bottom and, within a row of parts, left to right; each part
// whole before the next, so a list beside an editor is read before the editor, and a tab bar
// under a scrolling form after all of the form. A screen's blocks reordered, a banner shown or a
// row moved change the order with them, since it is read from the drawing at each press.
namespace ReadingOrder {

// `widgets` (all inside `scope`) in reading order. A control that holds other controls (a list
// with a header of its own) is read after the ones it holds.
QList<QWidget*> sorted(const QList<QWidget*>& widgets, const QWidget* scope);

// The controls inside `scope` that Tab stops at, in reading order.
QList<QWidget*> tabStops(const QWidget* scope);

// Moves the focus to the next (or previous) of `scope`'s Tab stops after the focused control,
// round at the ends. False when the scope has no stop.
bool moveFocus(QWidget* scope, bool next);

} // namespace ReadingOrder
