#pragma once

#include "platform/off_thread.h"
#include "ui/card_painter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The records a PaintedList shows (painted_list.h), kept in place by key.

// How one list of keyed rows becomes another, in the steps a list model announces: rows gone
// (from the end, a run at a time), then from the top new rows (a run at a time), rows moved up
// and rows changed (neighbours in one step). Pure: a long list's steps are worked out on a worker
// thread, so that the UI thread only announces them. When there would be more steps than a frame
// allows (each is a signal the list answers with work over all its rows' heights: a new filter, a
// reordered list), `replaceAll` says to show the fresh rows at once instead.
struct RowSteps {
    enum class Kind {
        Remove, // rows [a, b]
        Insert, // at a, fresh rows [b, b + c)
        Move,   // the row at a moves up to b
        Change, // rows [a, b] take the fresh rows at the same places
    };
    struct Step {
        Kind kind;
        int a = 0;
        int b = 0;
        int c = 0;
    };
    QList<Step> steps;
    bool replaceAll = false;

    static constexpr int kMaxSteps = 48;
    // `before` and `after`: the keys in order, each unique within its list. `same(i, j)`: the
    // row at i before looks as the fresh row at j.
    static RowSteps between(const QList<QString>& before, const QList<QString>& after,
                            const std::function<bool(int, int)>& same);
};

class PaintedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    virtual QString keyAt(int row) const = 0;
    // What the row looks like, made on demand.
    virtual PaintedCard cardAt(int row) const = 0;
    int rowOfKey(const QString& key) const;

    QVariant data(const QModelIndex& index, int role) const override;

protected:
    // The key → row table is rebuilt after a change of rows.
    void forgetRows() { m_rowOf.clear(); }

    // Announces a change worked out by RowSteps, a signal a step, the one way every list model of
    // the kit does. `between` holds the rows as they stand between two steps, one entry a row,
    // the shown rows' to begin with; it is kept in step, and `fresh(j)` is the entry of the fresh
    // row j. While the steps are announced, stepping() is true and the model reads its rows from
    // `between`.
    template <typename Entry, typename FreshEntry>
    void announceSteps(const QList<RowSteps::Step>& steps, std::vector<Entry>& between,
                       const FreshEntry& fresh)
    {
        m_stepping = true;
        for (const RowSteps::Step& step : steps) {
            switch (step.kind) {
            case RowSteps::Kind::Remove:
                beginRemoveRows({}, step.a, step.b);
                between.erase(between.begin() + step.a, between.begin() + step.b + 1);
                forgetRows();
                endRemoveRows();
                break;
            case RowSteps::Kind::Insert: {
                beginInsertRows({}, step.a, step.a + step.c - 1);
                std::vector<Entry> rows;
                rows.reserve(size_t(step.c));
                for (int k = 0; k < step.c; ++k) {
                    rows.push_back(fresh(step.b + k));
                }
                between.insert(between.begin() + step.a, rows.begin(), rows.end());
                forgetRows();
                endInsertRows();
                break;
            }
            case RowSteps::Kind::Move:
                beginMoveRows({}, step.a, step.a, {}, step.b);
                std::rotate(between.begin() + step.b, between.begin() + step.a,
                            between.begin() + step.a + 1);
                forgetRows();
                endMoveRows();
                break;
            case RowSteps::Kind::Change:
                for (int k = step.a; k <= step.b; ++k) {
                    between[size_t(k)] = fresh(k);
                }
                Q_EMIT dataChanged(index(step.a), index(step.b));
                break;
            }
        }
        m_stepping = false;
    }
    bool stepping() const { return m_stepping; }

private:
    mutable QHash<QString, int> m_rowOf;
    bool m_stepping = false;
};

template <typename Row> class PaintedRows : public PaintedListModel {
public:
    using KeyOf = std::function<QString(const Row&)>;
    using CardOf = std::function<PaintedCard(const Row&)>;

    PaintedRows(KeyOf keyOf, CardOf cardOf, QObject* parent = nullptr)
        : PaintedListModel(parent), m_keyOf(std::move(keyOf)), m_cardOf(std::move(cardOf))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid()) {
            return 0;
        }
        return stepping() ? int(m_between.size()) : int(m_rows.size());
    }
    QString keyAt(int row) const override
    {
        if (stepping()) {
            return row >= 0 && row < int(m_between.size()) ? keyOfRef(m_between[size_t(row)])
                                                           : QString();
        }
        return m_keys.value(row);
    }
    PaintedCard cardAt(int row) const override
    {
        return row >= 0 && row < rowCount() ? m_cardOf(this->row(row)) : PaintedCard{};
    }
    const QList<Row>& rows() const { return m_rows; }
    // The keys of rows(), in the same order.
    const QList<QString>& keys() const { return m_keys; }
    const Row& row(int index) const
    {
        return stepping() ? rowOfRef(m_between[size_t(index)]) : m_rows[index];
    }
    // Changes with every change of the rows: a change planned from the rows of one version
    // applies to that version only.
    quint64 version() const { return m_version; }
    const Row* find(const QString& key) const
    {
        const int at = rowOfKey(key);
        return at >= 0 ? &m_rows[at] : nullptr;
    }
    // The rows' cards look different now for a reason outside the rows (a theme, a right).
    void repaintAll()
    {
        if (!m_rows.isEmpty()) {
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        }
    }

    // The rows of a long list are compared away from the UI thread: planFrom (on any thread)
    // works out how the rows and keys of one version become fresh rows, apply announces that on
    // the UI thread with no work over all the rows.
    struct Change {
        QList<QString> keys;
        QList<Row> rows;
        RowSteps steps;
        quint64 from = 0;
    };
    // Rows whose key repeats an earlier row's are left out, as setRows does. `shownKeys` and
    // `shownRows`: keys() and rows() of `version`.
    static Change planFrom(const QList<QString>& shownKeys, const QList<Row>& shownRows,
                           quint64 version, QList<Row> fresh, const KeyOf& keyOf)
    {
        Change change;
        change.from = version;
        change.keys.reserve(fresh.size());
        change.rows.reserve(fresh.size());
        QSet<QString> seen;
        seen.reserve(fresh.size());
        for (Row& row : fresh) {
            QString key = keyOf(row);
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            change.keys.append(std::move(key));
            change.rows.append(std::move(row));
        }
        change.steps = RowSteps::between(
            shownKeys, change.keys, [&](int i, int j) { return shownRows[i] == change.rows[j]; });
        return change;
    }
    // False, changing nothing, when the rows changed since the version the change was planned
    // from: the caller plans again from the rows shown now. The rows replaced are let go of on
    // a worker thread.
    bool apply(Change&& change)
    {
        if (change.from != m_version) {
            return false;
        }
        ++m_version;
        if (change.steps.replaceAll) {
            beginResetModel();
            letGo(std::exchange(m_keys, std::move(change.keys)),
                  std::exchange(m_rows, std::move(change.rows)));
            forgetRows();
            endResetModel();
            return true;
        }
        if (change.steps.steps.isEmpty()) {
            // Equal rows: the fresh copy takes their place unannounced, so the old can go.
            letGo(std::exchange(m_keys, std::move(change.keys)),
                  std::exchange(m_rows, std::move(change.rows)));
            return true;
        }
        m_freshKeys = &change.keys;
        m_freshRows = &change.rows;
        m_between.resize(size_t(m_rows.size()));
        for (int i = 0; i < int(m_between.size()); ++i) {
            m_between[size_t(i)] = i;
        }
        announceSteps(change.steps.steps, m_between, [](int j) { return -j - 1; });
        m_between.clear();
        m_freshKeys = nullptr;
        m_freshRows = nullptr;
        letGo(std::exchange(m_keys, std::move(change.keys)),
              std::exchange(m_rows, std::move(change.rows)));
        return true;
    }

    // Shows these rows, in this order, changing only what differs. Rows whose key repeats an
    // earlier row's are left out.
    void setRows(const QList<Row>& fresh)
    {
        ++m_version;
        if (fresh.size() == m_rows.size() && sameKeys(fresh)) {
            // The usual refresh: same records, same order; only changed rows are told. Equal
            // rows take the fresh copy too (a shared copy, no deep one): the caller's new data
            // is then the only one held, instead of the old beside it after every refresh.
            for (int i = 0; i < fresh.size(); ++i) {
                const bool changed = !(fresh[i] == m_rows[i]);
                m_rows[i] = fresh[i];
                if (changed) {
                    Q_EMIT dataChanged(index(i), index(i));
                }
            }
            return;
        }
        QList<QString> keys;
        QList<Row> rows;
        keys.reserve(fresh.size());
        rows.reserve(fresh.size());
        QSet<QString> seen;
        seen.reserve(fresh.size());
        for (const Row& row : fresh) {
            QString key = m_keyOf(row);
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            keys.append(std::move(key));
            rows.append(row);
        }
        if (keys == m_keys) {
            // The usual refresh: same incidents, same order; only changed rows are told.
            for (int i = 0; i < rows.size(); ++i) {
                if (!(rows[i] == m_rows[i])) {
                    m_rows[i] = rows[i];
                    Q_EMIT dataChanged(index(i), index(i));
                }
            }
            return;
        }
        // Rows gone, from the end so that the indexes ahead stay right, a run at a time.
        for (int i = int(m_keys.size()) - 1; i >= 0;) {
            if (seen.contains(m_keys[i])) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !seen.contains(m_keys[first - 1])) {
                --first;
            }
            beginRemoveRows({}, first, i);
            m_keys.remove(first, i - first + 1);
            m_rows.remove(first, i - first + 1);
            forgetRows();
            endRemoveRows();
            i = first - 1;
        }
        QHash<QString, int> at;
        at.reserve(m_keys.size());
        for (int i = 0; i < m_keys.size(); ++i) {
            at.insert(m_keys[i], i);
        }
        for (int i = 0; i < keys.size();) {
            if (i < m_keys.size() && m_keys[i] == keys[i]) {
                if (!(m_rows[i] == rows[i])) {
                    m_rows[i] = rows[i];
                    Q_EMIT dataChanged(index(i), index(i));
                }
                ++i;
                continue;
            }
            const auto known = at.constFind(keys[i]);
            if (known == at.cend()) {
                // New keys: a run of them in one insert.
                int end = i;
                while (end < keys.size() && !at.contains(keys[end])) {
                    ++end;
                }
                beginInsertRows({}, i, end - 1);
                m_keys.insert(i, end - i, QString());
                m_rows.insert(i, end - i, Row{});
                for (int k = i; k < end; ++k) {
                    m_keys[k] = keys[k];
                    m_rows[k] = rows[k];
                }
                forgetRows();
                endInsertRows();
                reindex(at, i);
                i = end;
                continue;
            }
            // A key shown further down moves up here.
            const int from = known.value();
            beginMoveRows({}, from, from, {}, i);
            m_keys.move(from, i);
            m_rows.move(from, i);
            forgetRows();
            endMoveRows();
            reindex(at, i);
            if (!(m_rows[i] == rows[i])) {
                m_rows[i] = rows[i];
                Q_EMIT dataChanged(index(i), index(i));
            }
            ++i;
        }
    }

private:
    bool sameKeys(const QList<Row>& fresh) const
    {
        for (int i = 0; i < fresh.size(); ++i) {
            if (m_keyOf(fresh[i]) != m_keys[i]) {
                return false;
            }
        }
        return true;
    }
    void reindex(QHash<QString, int>& at, int from) const
    {
        for (int i = from; i < m_keys.size(); ++i) {
            at.insert(m_keys[i], i);
        }
    }

    // While a change is announced, a row between its steps: >= 0 the shown row at that index,
    // < 0 the fresh row at -ref - 1.
    const QString& keyOfRef(int ref) const
    {
        return ref >= 0 ? m_keys[ref] : (*m_freshKeys)[-ref - 1];
    }
    const Row& rowOfRef(int ref) const { return ref >= 0 ? m_rows[ref] : (*m_freshRows)[-ref - 1]; }
    // Freeing a long list's rows takes longer than a frame.
    static void letGo(QList<QString> keys, QList<Row> rows)
    {
        if (rows.size() < OffThread::largeWork) {
            return;
        }
        OffThread::release(std::make_shared<std::pair<QList<QString>, QList<Row>>>(
            std::move(keys), std::move(rows)));
    }

    KeyOf m_keyOf;
    CardOf m_cardOf;
    QList<QString> m_keys;
    QList<Row> m_rows;
    quint64 m_version = 0;
    std::vector<int> m_between;
    const QList<QString>* m_freshKeys = nullptr;
    const QList<Row>* m_freshRows = nullptr;
};
