#include "incidents/recent_rows.h"

#include "backend/api.h"
#include "incidents/feed_rules.h"

#include <algorithm>

namespace {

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

FeedRows buildFeedRows(const FeedRowInputs& inputs, const FeedRows& shownRows)
{
    auto rows = std::make_shared<QList<FeedRow>>();
    if (!inputs.records) {
        return rows;
    }
    const bool edit = FeedRules::canEdit(inputs.user);
    const bool nav = FeedRules::canNav(inputs.user);
    const bool privateLabel = FeedRules::viewerLevel(inputs.user) >= 3;
    // The shown rows by incident id, to take a row over as it is when it comes out equal.
    const QList<FeedRow>* shown = shownRows ? shownRows.get() : nullptr;
    QHash<qint64, qsizetype> shownAt;
    if (shown) {
        shownAt.reserve(shown->size());
        for (qsizetype i = 0; i < shown->size(); ++i) {
            shownAt.insert((*shown)[i].card.incident.id, i);
        }
    }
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
        IncidentCardRow card{incident, inputs.canUseChat,
                             edit,     FeedRules::canDelete(inputs.user, incident),
                             nav,      privateLabel};
        const auto known = shownAt.constFind(incident.id);
        if (known != shownAt.cend() && (*shown)[known.value()].card == card) {
            rows->append((*shown)[known.value()]);
        } else {
            rows->append(FeedRow::of(std::move(card)));
        }
    }
    return rows;
}

QList<RecentIncident> keepUnchangedRecords(const QList<RecentIncident>* before,
                                           QList<RecentIncident> fresh)
{
    if (!before || before->isEmpty()) {
        return fresh;
    }
    QHash<qint64, qsizetype> at;
    at.reserve(before->size());
    for (qsizetype i = before->size() - 1; i >= 0; --i) {
        at.insert((*before)[i].id, i);
    }
    for (RecentIncident& incident : fresh) {
        const auto known = at.constFind(incident.id);
        if (known != at.cend() && (*before)[known.value()] == incident) {
            incident = (*before)[known.value()];
        }
    }
    return fresh;
}

FeedRowsChange diffFeedRows(const FeedRows& shown, FeedRows fresh)
{
    FeedRowsChange change;
    change.fresh = std::move(fresh);
    const QList<FeedRow>& before = shown ? *shown : emptyRows();
    const QList<FeedRow>& after = change.fresh ? *change.fresh : emptyRows();
    auto keysOf = [](const QList<FeedRow>& rows) {
        QList<QString> keys;
        keys.reserve(rows.size());
        for (const FeedRow& row : rows) {
            keys.append(row.key);
        }
        return keys;
    };
    // The fingerprint settles almost every row; equal ones are compared in full, so that a row
    // kept as it is never hides a change.
    RowSteps steps = RowSteps::between(keysOf(before), keysOf(after), [&](int i, int j) {
        return before[i].fingerprint == after[j].fingerprint && before[i].card == after[j].card;
    });
    change.steps = std::move(steps.steps);
    change.replaceAll = steps.replaceAll;
    return change;
}

FeedRowsModel::FeedRowsModel(QObject* parent) : PaintedListModel(parent) {}

int FeedRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    if (stepping()) {
        return int(m_between.size());
    }
    return m_shown ? int(m_shown->size()) : 0;
}

const FeedRow& FeedRowsModel::at(int index) const
{
    return stepping() ? *m_between[size_t(index)] : (*m_shown)[index];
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
        // The same rows: those shown stay, and the fresh copy goes. Swapping them in would
        // keep every refresh's rows alive where the last ones were, and the heap would grow.
        return std::move(change.fresh);
    }
    const QList<FeedRow>& after = *change.fresh;
    m_between.clear();
    if (m_shown) {
        m_between.reserve(m_shown->size());
        for (const FeedRow& shown : *m_shown) {
            m_between.push_back(&shown);
        }
    }
    announceSteps(change.steps, m_between, [&after](int j) { return &after[j]; });
    m_between.clear();
    m_shown = std::move(change.fresh);
    return old;
}

FeedWorker FeedWorker::threadPool()
{
    FeedWorker worker;
    // On the thread the reply was read on: the C library gives each thread that allocates its own
    // heap and keeps each heap's peak, so rows made on whichever pooled thread is free would
    // leave the peak of a long feed in one heap after another, and the program would grow with
    // the refreshes. One thread reuses the same memory every time.
    worker.run = [](std::function<void()> job) {
        return OffThread::run(std::move(job), &Api::readerThread());
    };
    return worker;
}
