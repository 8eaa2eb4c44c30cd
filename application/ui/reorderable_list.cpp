/*
 * Keeps a list whose rows the user reorders, each row's key stored in its item under KeyRole.
 * Alt+Up and Alt+Down go through moveRow(), while a drag is carried out by Qt and dropEvent()
 * works out the move by comparing the keys before and after. Both paths emit moved() first, then
 * orderChanged(); addRow() and setRows() emit neither.
 */
#include "ui/reorderable_list.h"

#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QDropEvent>
#include <QKeyEvent>

namespace {
constexpr int KeyRole = Qt::UserRole + 1;
}

ReorderableList::ReorderableList(QWidget* parent) : QListWidget(parent)
{
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setIconSize(QSize(Metrics::em(this, 1.2), Metrics::em(this, 1.2)));
    setSpacing(Metrics::em(this, 0.15));
}

void ReorderableList::addRow(const QString& key, const QString& label)
{
    auto* item =
        new QListWidgetItem(IconFont::icon(Icon::DragIndicator, Theme::textDimmed()), label, this);
    item->setData(KeyRole, key);
    item->setSizeHint(QSize(0, Metrics::em(this, 2.4)));
    // Without ItemIsDropEnabled a row takes no drop onto itself, so a dragged row lands between
    // others.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
}

void ReorderableList::setRows(const QList<std::pair<QString, QString>>& keyAndLabel)
{
    clear();
    for (const auto& [key, label] : keyAndLabel) {
        addRow(key, label);
    }
}

QStringList ReorderableList::keys() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i) {
        list.append(item(i)->data(KeyRole).toString());
    }
    return list;
}

bool ReorderableList::moveRow(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) {
        return false;
    }
    QListWidgetItem* row = takeItem(from);
    // The target counts positions after the row is taken out: with A, B, C, moving 0 to 2 gives B,
    // C, A.
    insertItem(to, row);
    setCurrentRow(to);
    Q_EMIT moved(from, to);
    Q_EMIT orderChanged(keys());
    return true;
}

void ReorderableList::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::AltModifier) {
        // This is -1 with no current row, which moveRow() rejects; a refused move goes on to the
        // base class.
        const int row = currentRow();
        if (event->key() == Qt::Key_Up && moveRow(row, row - 1)) {
            return;
        }
        if (event->key() == Qt::Key_Down && moveRow(row, row + 1)) {
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void ReorderableList::dropEvent(QDropEvent* event)
{
    const QStringList before = keys();
    QListWidget::dropEvent(event);
    const QStringList after = keys();
    if (before == after) {
        return;
    }
    // One row moved: the first and last positions that differ bound the move.
    int first = 0;
    while (first < before.size() && before[first] == after[first]) {
        ++first;
    }
    int last = int(before.size()) - 1;
    while (last > first && before[last] == after[last]) {
        --last;
    }
    // From A, B, C, D to A, C, D, B, positions 1 to 3 differ, and B, first of them before, is now
    // last: it moved down from 1 to 3. Two neighbours swapped read as a move down.
    const bool movedDown = after[last] == before[first];
    const int from = movedDown ? first : last;
    const int to = movedDown ? last : first;
    Q_EMIT moved(from, to);
    Q_EMIT orderChanged(after);
}
