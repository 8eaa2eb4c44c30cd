#include "incidents/recent_rows.h"

#include "incidents/feed_rules.h"

#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>

namespace {

// Each step is a signal the list answers with work over all its rows' heights: beyond this many
// a change costs more than a frame, and showing the fresh rows at once is cheaper.
constexpr int kMaxSteps = 48;

const QList<FeedRow>& emptyRows()
{
    static const QList<FeedRow> none;
    return none;
}

} // namespace

FeedRow FeedRow::of(IncidentCardRow card)
{
    FeedRow row;
    row.key = RecentCard::keyOf(card);
    row.fingerprint = RecentCard::fingerprintOf(card);
    row.card = std::move(card);
    return row;
}

FeedRows buildFeedRows(const FeedRowInputs& inputs)
{
    auto rows = std::make_shared<QList<FeedRow>>();
    if (!inputs.records) {
        return rows;
    }
    const bool edit = FeedRules::canEdit(inputs.user);
    const bool nav = FeedRules::canNav(inputs.user);
    const bool privateLabel = FeedRules::viewerLevel(inputs.user) >= 3;
    QSet<qint64> seen;
    seen.reserve(inputs.records->size());
    rows->reserve(inputs.records->size());
    for (const RecentIncident& incident : *inputs.records) {
        if (inputs.removed.contains(incident.id) ||
            (inputs.filter != IncidentFilter::all &&
             FeedRules::categoryForType(incident.type) != inputs.filter) ||
            seen.contains(incident.id)) {
            continue;
        }
        seen.insert(incident.id);
        rows->append(FeedRow::of(IncidentCardRow{incident, inputs.canUseChat, edit,
                                                 FeedRules::canDelete(inputs.user, incident), nav,
                                                 privateLabel}));
    }
    return rows;
}

FeedRowsChange diffFeedRows(const FeedRows& shown, FeedRows fresh)
{
    FeedRowsChange change;
    change.fresh = std::move(fresh);
    const QList<FeedRow>& before = shown ? *shown : emptyRows();
    const QList<FeedRow>& after = change.fresh ? *change.fresh : emptyRows();
    if (before.isEmpty() || after.isEmpty()) {
        // Nothing to keep: one insertion or one removal says it all.
        if (!before.isEmpty()) {
            change.steps.append({FeedRowsChange::Kind::Remove, 0, int(before.size()) - 1});
        } else if (!after.isEmpty()) {
            change.steps.append({FeedRowsChange::Kind::Insert, 0, 0, int(after.size())});
        }
        return change;
    }
    QHash<QString, int> freshAt;
    freshAt.reserve(after.size());
    for (int i = 0; i < after.size(); ++i) {
        freshAt.insert(after[i].key, i);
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
    std::vector<int> rows(before.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[i] = i;
    }
    auto keyOf = [&](int ref) -> const QString& {
        return ref >= 0 ? before[ref].key : after[-ref - 1].key;
    };
    auto printOf = [&](int ref) {
        return ref >= 0 ? before[ref].fingerprint : after[-ref - 1].fingerprint;
    };

    // Rows gone, from the end so that the indexes ahead stay right, a run at a time.
    for (int i = int(rows.size()) - 1; i >= 0;) {
        if (freshAt.contains(before[rows[i]].key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !freshAt.contains(before[rows[first - 1]].key)) {
            --first;
        }
        change.steps.append({FeedRowsChange::Kind::Remove, first, i});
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
            at.insert(keyOf(rows[i]), i);
        }
    };
    reindex(0);
    // Changed rows next to each other are told in one step.
    auto changed = [&](int row) {
        if (!change.steps.isEmpty()) {
            FeedRowsChange::Step& last = change.steps.last();
            if (last.kind == FeedRowsChange::Kind::Change && last.b == row - 1) {
                last.b = row;
                return;
            }
        }
        change.steps.append({FeedRowsChange::Kind::Change, row, row});
    };
    for (int i = 0; i < after.size();) {
        if (i < int(rows.size()) && keyOf(rows[i]) == after[i].key) {
            if (printOf(rows[i]) != after[i].fingerprint) {
                changed(i);
                if (tooMany()) {
                    return change;
                }
            }
            rows[i] = -i - 1;
            ++i;
            continue;
        }
        const auto known = at.constFind(after[i].key);
        if (known == at.cend() || known.value() < i) {
            // New keys: a run of them in one insertion.
            int end = i;
            while (end < after.size()) {
                const auto found = at.constFind(after[end].key);
                if (found != at.cend() && found.value() >= i) {
                    break;
                }
                ++end;
            }
            change.steps.append({FeedRowsChange::Kind::Insert, i, i, end - i});
            if (tooMany()) {
                return change;
            }
            std::vector<int> inserted;
            inserted.reserve(end - i);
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
        change.steps.append({FeedRowsChange::Kind::Move, from, i});
        if (tooMany()) {
            return change;
        }
        const int ref = rows[from];
        std::rotate(rows.begin() + i, rows.begin() + from, rows.begin() + from + 1);
        reindex(i);
        if (printOf(ref) != after[i].fingerprint) {
            changed(i);
            if (tooMany()) {
                return change;
            }
        }
        rows[i] = -i - 1;
        ++i;
    }
    return change;
}

FeedRowsModel::FeedRowsModel(QObject* parent) : PaintedListModel(parent) {}

int FeedRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    if (m_stepping) {
        return int(m_between.size());
    }
    return m_shown ? int(m_shown->size()) : 0;
}

const FeedRow& FeedRowsModel::at(int index) const
{
    return m_stepping ? *m_between[size_t(index)] : (*m_shown)[index];
}

QString FeedRowsModel::keyAt(int index) const
{
    return index >= 0 && index < rowCount() ? at(index).key : QString();
}

PaintedCard FeedRowsModel::cardAt(int index) const
{
    return index >= 0 && index < rowCount() ? RecentCard::cardOf(row(index)) : PaintedCard{};
}

FeedRows FeedRowsModel::apply(FeedRowsChange change)
{
    FeedRows old = m_shown;
    if (change.replaceAll) {
        beginResetModel();
        m_shown = std::move(change.fresh);
        forgetRows();
        endResetModel();
        return old;
    }
    if (change.steps.isEmpty()) {
        // The same rows: the fresh copy takes their place unannounced, so the old can go.
        m_shown = std::move(change.fresh);
        return old;
    }
    const QList<FeedRow>& after = *change.fresh;
    m_between.clear();
    if (m_shown) {
        m_between.reserve(m_shown->size());
        for (const FeedRow& shown : *m_shown) {
            m_between.push_back(&shown);
        }
    }
    m_stepping = true;
    for (const FeedRowsChange::Step& step : change.steps) {
        switch (step.kind) {
        case FeedRowsChange::Kind::Remove:
            beginRemoveRows({}, step.a, step.b);
            m_between.erase(m_between.begin() + step.a, m_between.begin() + step.b + 1);
            forgetRows();
            endRemoveRows();
            break;
        case FeedRowsChange::Kind::Insert: {
            beginInsertRows({}, step.a, step.a + step.c - 1);
            std::vector<const FeedRow*> rows;
            rows.reserve(step.c);
            for (int k = 0; k < step.c; ++k) {
                rows.push_back(&after[step.b + k]);
            }
            m_between.insert(m_between.begin() + step.a, rows.begin(), rows.end());
            forgetRows();
            endInsertRows();
            break;
        }
        case FeedRowsChange::Kind::Move:
            beginMoveRows({}, step.a, step.a, {}, step.b);
            std::rotate(m_between.begin() + step.b, m_between.begin() + step.a,
                        m_between.begin() + step.a + 1);
            forgetRows();
            endMoveRows();
            break;
        case FeedRowsChange::Kind::Change:
            for (int k = step.a; k <= step.b; ++k) {
                m_between[size_t(k)] = &after[k];
            }
            Q_EMIT dataChanged(index(step.a), index(step.b));
            break;
        }
    }
    m_stepping = false;
    m_between.clear();
    m_shown = std::move(change.fresh);
    return old;
}

FeedWorker FeedWorker::threadPool()
{
    FeedWorker worker;
    worker.run = [](std::function<void()> job) {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return done;
    };
    return worker;
}

void FeedWorker::releaseLater(std::function<void()> drop)
{
    QThreadPool::globalInstance()->start(std::move(drop));
}
