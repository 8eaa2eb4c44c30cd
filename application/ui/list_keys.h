#pragma once

#include <QModelIndex>
#include <functional>

class QAbstractItemView;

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
} // namespace ListKeys
