#pragma once

class PaintedList;
class QAccessibleInterface;

namespace PaintedListAccessibility {
// What assistive technology is handed for a list: every card and action of it as an element it
// can reach. Handed out by the kit's accessibility factory (kit_accessibility.cpp).
QAccessibleInterface* listInterface(PaintedList* list);
} // namespace PaintedListAccessibility
