#pragma once

#include "backend/zel_user.h"
#include "incidents/recent_card.h"
#include "platform/off_thread.h"
#include "ui/painted_list.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The feed's rows for thousands of incidents: made and compared on a worker thread, so that the
// UI thread only swaps them in and tells the list what moved.

// The records of one reply, newest first. Never changed once made: a worker may read them while
// the UI thread shows them.
using FeedRecords = std::shared_ptr<const QList<RecentIncident>>;

// One card of the feed with its key and fingerprint, made where the row is made.
struct FeedRow {
    IncidentCardRow card;
    QString key;
    size_t fingerprint = 0;

    static FeedRow of(IncidentCardRow card);
};

// The rows in the order shown, keys unique.
using FeedRows = std::shared_ptr<const QList<FeedRow>>;

// What the rows are made from besides the records.
struct FeedRowInputs {
    FeedRecords records;
    IncidentFilter filter = IncidentFilter::all;
    QSet<qint64> removed; // deleted here since the records came
    std::optional<ZelUser> user;
    bool canUseChat = false;
};

// The rows of a filter over the records, for the viewer; a repeated id keeps its first row.
// A row that comes out equal to one of `shown` is that row, sharing its texts, so that a
// refresh keeps no second copy of what did not change.
FeedRows buildFeedRows(const FeedRowInputs& inputs, const FeedRows& shown = {});

// The records of a reply, each one equal to a record of `before` replaced by that record: the
// texts kept from the last reply are shared instead of held twice, and the copies read from
// this reply are freed where they were made (the worker that read it) rather than after the
// next refresh on another thread.
QList<RecentIncident> keepUnchangedRecords(const QList<RecentIncident>* before,
                                           QList<RecentIncident> fresh);

// How the shown rows become fresh ones, worked out away from the UI thread (RowSteps): removals,
// then insertions, moves and changed rows, as the list model will announce them, or the fresh
// rows at once when there would be too many steps to announce within a frame.
struct FeedRowsChange {
    using Kind = RowSteps::Kind;
    using Step = RowSteps::Step;
    FeedRows fresh;
    QList<Step> steps;
    bool replaceAll = false;
};
FeedRowsChange diffFeedRows(const FeedRows& shown, FeedRows fresh);

// The feed's list model: shows a FeedRows and moves to the next one by a FeedRowsChange.
class FeedRowsModel : public PaintedListModel {
public:
    explicit FeedRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QString keyAt(int row) const override;
    PaintedCard cardAt(int row) const override;
    const IncidentCardRow& row(int index) const { return at(index).card; }
    // What is shown, for the next diff to start from.
    const FeedRows& shown() const { return m_shown; }
    // Applies a change worked out from what is shown now; returns the rows it let go of (those
    // replaced, or the fresh ones when they equal the rows shown, which then stay), for the
    // caller to free away from the UI thread.
    FeedRows apply(FeedRowsChange change);

private:
    const FeedRow& at(int index) const;

    FeedRows m_shown;
    // While a change is announced: the rows as they stand between its steps.
    std::vector<const FeedRow*> m_between;
};

// Where the feed's heavy work runs. The program runs a job on a worker thread when the feed
// holds more than `inlineLimit` incidents and at once otherwise (a short list is shown in the
// same turn, as before); a test may hold the jobs and end them in an order of its choosing.
struct FeedWorker {
    std::function<QFuture<void>(std::function<void()> job)> run;
    int inlineLimit = 1000;

    static FeedWorker threadPool();
    // Lets go of `held` on a worker thread: freeing a list of thousands of records costs longer
    // than a frame.
    template <typename T> static void release(std::shared_ptr<T> held)
    {
        OffThread::release(std::move(held));
    }
};
