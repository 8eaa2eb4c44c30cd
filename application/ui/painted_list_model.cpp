// How fresh rows become the steps a model announces, and a model's key to row table.
#include "ui/painted_list_model.h"

#include <algorithm>

RowSteps RowSteps::between(const QList<QString>& before, const QList<QString>& after,
                           const std::function<bool(int, int)>& same)
{
    RowSteps change;
    if (before.isEmpty() || after.isEmpty()) {
        // Nothing to keep: one insertion or one removal says it all.
        if (!before.isEmpty()) {
            change.steps.append({Kind::Remove, 0, int(before.size()) - 1});
        } else if (!after.isEmpty()) {
            change.steps.append({Kind::Insert, 0, 0, int(after.size())});
        }
        return change;
    }
    QHash<QString, int> freshAt;
    freshAt.reserve(after.size());
    for (int i = 0; i < after.size(); ++i) {
        freshAt.insert(after[i], i);
    }
    auto tooMany = [&] {
        if (change.steps.size() <= kMaxSteps) {
            return false;
        }
        change.steps.clear();
        change.replaceAll = true;
        return true;
    };

    // The rows as they stand between steps, as indexes: >= 0 a shown row, < 0 a fresh one.
    std::vector<int> rows(size_t(before.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[size_t(i)] = i;
    }
    auto keyOf = [&](int ref) -> const QString& {
        return ref >= 0 ? before[ref] : after[-ref - 1];
    };

    // Rows gone, from the end so that the indexes ahead stay right, a run at a time.
    for (int i = int(rows.size()) - 1; i >= 0;) {
        if (freshAt.contains(before[rows[size_t(i)]])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !freshAt.contains(before[rows[size_t(first - 1)]])) {
            --first;
        }
        change.steps.append({Kind::Remove, first, i});
        if (tooMany()) {
            return change;
        }
        rows.erase(rows.begin() + first, rows.begin() + i + 1);
        i = first - 1;
    }

    // Where each remaining key stands now; kept right after every insertion or move.
    QHash<QString, int> at;
    at.reserve(int(rows.size()));
    auto reindex = [&](int from) {
        for (int i = from; i < int(rows.size()); ++i) {
            at.insert(keyOf(rows[size_t(i)]), i);
        }
    };
    reindex(0);
    // Changed rows next to each other are told in one step.
    auto changed = [&](int row) {
        if (!change.steps.isEmpty()) {
            Step& last = change.steps.last();
            if (last.kind == Kind::Change && last.b == row - 1) {
                last.b = row;
                return;
            }
        }
        change.steps.append({Kind::Change, row, row});
    };
    for (int i = 0; i < after.size();) {
        if (i < int(rows.size()) && keyOf(rows[size_t(i)]) == after[i]) {
            if (!same(rows[size_t(i)], i)) {
                changed(i);
                if (tooMany()) {
                    return change;
                }
            }
            rows[size_t(i)] = -i - 1;
            ++i;
            continue;
        }
        const auto known = at.constFind(after[i]);
        if (known == at.cend() || known.value() < i) {
            // New keys: a run of them in one insertion.
            int end = i;
            while (end < after.size()) {
                const auto found = at.constFind(after[end]);
                if (found != at.cend() && found.value() >= i) {
                    break;
                }
                ++end;
            }
            change.steps.append({Kind::Insert, i, i, end - i});
            if (tooMany()) {
                return change;
            }
            std::vector<int> inserted;
            inserted.reserve(size_t(end - i));
            for (int k = i; k < end; ++k) {
                inserted.push_back(-k - 1);
            }
            rows.insert(rows.begin() + i, inserted.begin(), inserted.end());
            reindex(i);
            i = end;
            continue;
        }
        // A key shown further down moves up here.
        const int from = known.value();
        change.steps.append({Kind::Move, from, i});
        if (tooMany()) {
            return change;
        }
        const int ref = rows[size_t(from)];
        std::rotate(rows.begin() + i, rows.begin() + from, rows.begin() + from + 1);
        reindex(i);
        if (!same(ref, i)) {
            changed(i);
            if (tooMany()) {
                return change;
            }
        }
        rows[size_t(i)] = -i - 1;
        ++i;
    }
    return change;
}

int PaintedListModel::rowOfKey(const QString& key) const
{
    const int rows = rowCount();
    if (m_rowOf.size() != rows) {
        m_rowOf.clear();
        m_rowOf.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            m_rowOf.insert(keyAt(i), i);
        }
    }
    return m_rowOf.value(key, -1);
}

QVariant PaintedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case KeyRole:
        return keyAt(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return CardPainter::accessibleName(cardAt(index.row()));
    default:
        return {};
    }
}
