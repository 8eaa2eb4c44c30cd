#pragma once

// A long list's fresh rows, compared with the shown ones on a worker thread and announced on the
// window's thread: the wait, the plan made again when the shown rows moved meanwhile, and the
// rows replaced let go of and their memory handed back.
#include "platform/off_thread.h"
#include "ui/painted_list.h"

#include <QCoroFuture>
#include <QFuture>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

template <typename Row> using RowsChange = typename PaintedRows<Row>::Change;

// Makes a change again from the keys, rows and version shown now and the change's fresh rows.
template <typename Row>
using Replan = std::function<RowsChange<Row>(QList<QString> keys, QList<Row> shown, quint64 version,
                                             QList<Row> fresh)>;

// Applies the change `planning` makes to `model`. A change planned from rows that changed
// meanwhile is planned again by `replan` on `pool`. `wanted` is asked after every wait, before
// `model` is touched: once it fails (the screen went, a later build started) the change is let go
// of unapplied. True when applied; what the planning throws reaches the caller.
//
// The rows replaced are let go of on OffThread::releaseThread() by the model. A caller that
// applied a long list awaits OffThread::released() before it counts the build as done: what
// freeing them frees is handed back there, after the frees, or the program would grow with every
// refresh.
template <typename Row>
QCoro::Task<bool>
applyPlannedRows(PaintedRows<Row>* model, QFuture<std::shared_ptr<RowsChange<Row>>> planning,
                 std::function<bool()> wanted, Replan<Row> replan, QThreadPool* pool)
{
    std::shared_ptr<RowsChange<Row>> change = co_await planning;
    while (wanted() && change->from != model->version()) {
        // (The work and its future are named, and its captures named apart from the coroutine's
        // variables: GCC mishandles both inside a coroutine.)
        auto again = [keys = model->keys(), shown = model->rows(), version = model->version(),
                      planned = change, make = replan]() mutable {
            return std::make_shared<RowsChange<Row>>(make(std::exchange(keys, {}),
                                                          std::exchange(shown, {}), version,
                                                          std::move(planned->rows)));
        };
        QFuture<std::shared_ptr<RowsChange<Row>>> replanning =
            OffThread::run(std::move(again), pool);
        change = co_await replanning;
    }
    if (!wanted()) {
        OffThread::release(std::move(change));
        co_return false;
    }
    model->apply(std::move(*change));
    OffThread::release(std::move(change));
    co_return true;
}

// A screen's rows made and compared with the shown ones on `pool` by `plan`, then shown in
// `model` while `wanted` holds (see applyPlannedRows). `shown` runs once they are in. The build
// ends once the rows they replaced are freed away from the window and what that freed handed
// back, so that a refresh of a long list ends without the list before it still resident beside
// the new one. `itemsHandled` sizes that hand-back. True when shown.
template <typename Row, typename Plan>
QCoro::Task<bool> showPlannedRows(PaintedRows<Row>* model, Plan plan, qsizetype itemsHandled,
                                  std::function<bool()> wanted, Replan<Row> replan,
                                  QThreadPool* pool, std::function<void()> shown = {})
{
    // Named, not a temporary of the awaited call: GCC mishandles both inside a coroutine.
    QFuture<std::shared_ptr<RowsChange<Row>>> planning =
        OffThread::run(std::move(plan), pool, itemsHandled);
    const bool applied =
        co_await applyPlannedRows(model, std::move(planning), wanted, std::move(replan), pool);
    if (applied) {
        if (shown) {
            shown();
        }
        QFuture<void> replacedGone =
            OffThread::released(std::max(itemsHandled, qsizetype(model->rowCount())));
        co_await replacedGone;
    }
    co_return applied;
}
