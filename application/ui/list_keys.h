#pragma once

#include <QModelIndex>
#include <functional>

class QAbstractItemView;
class QKeyEvent;
class QWidget;

// The keys of a list whose rows are chosen by a click rather than selected (a sheet of ticks).
// The arrows, Home, End and the page keys move the current row, as the view does by itself;
// Space and Select tick the current row, Return and Enter press it as a click on the row does.
// A list that takes the focus without a current row makes its first row current, so the first
// key already acts on a row the user sees marked.
namespace ListKeys {
struct Actions {
    std::function<void(const QModelIndex&)> tick;
    // Without one, Return and Enter tick as well.
    std::function<void(const QModelIndex&)> press;
};
// The view owns what this installs.
void install(QAbstractItemView* view, Actions actions);

// `field` searches a list: Down in it goes on into that list, the first after it in reading order
// on its layer or screen (a view of rows, or the row of a column of them in a pane that scrolls),
// where the keys above move through the rows the search left. A field with suggestions of its own
// keeps its Down. The field owns what this installs; a layer's search has it through
// ModalOverlay::markAsSearch.
void downFromSearch(QWidget* field);

// The keys of a control pressed as a whole in a column of its like (a card, a row of a sheet):
// Return, Enter, Space and Select press it, once however long the key is held; Up and Down move
// to the one below or above when `neighbour(down)` finds one, and are left to the page at either
// end, where a scroll area scrolls. True when the key was taken; a key with a modifier is not.
bool pressOrMove(QKeyEvent* event, const std::function<void()>& press,
                 const std::function<bool(bool down)>& neighbour);
} // namespace ListKeys
