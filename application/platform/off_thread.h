#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Work too long for one frame (reading a reply of megabytes, comparing thousands of rows) runs on
// the process's thread pool; the window awaits the future and keeps drawing meanwhile.
namespace OffThread {

// Gives memory freed by the pool's threads back to the system. The C library keeps what a thread
// frees in that thread's own heap for its next use, and the pool's threads take turns: without
// this each would keep the peak of a large reply, and the program would grow with each refresh.
// Runs here; call it from a pooled thread (or through releaseFreedMemoryLater) so that the
// window's thread does not pay the page faults of a trimmed heap.
//
// Only work over `itemsHandled` records at least largeWork is worth it: a trim takes every heap's
// lock and unmaps pages under the window's thread too, which then stalls for longer than a
// frame, while the peak of a few hundred records is too small to show.
inline constexpr qsizetype largeWork = 1000;
void releaseFreedMemory(qsizetype itemsHandled);
void releaseFreedMemoryLater(qsizetype itemsHandled);

// Runs `work` on a thread of `pool`. The future holds its result, or what it threw. The work is
// held by pointer and let go of on the pooled thread, so that what it holds (a whole reply's
// document) is neither copied nor freed on the caller's thread.
//
// When the work read `itemsHandled` records, at least largeWork (see releaseFreedMemory), what
// letting go of it freed is handed back to the system there too, before the future finishes: the
// caller goes on with the result once the read's peak (the reply's document, the records read
// and dropped) has left the process, not at some later trim that may come after the caller has
// shown the result and the next refresh has started.
template <typename Work>
QFuture<std::invoke_result_t<Work>>
run(Work work, QThreadPool* pool = QThreadPool::globalInstance(), qsizetype itemsHandled = 0)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    auto held = std::make_shared<Work>(std::move(work));
    pool->start([promise, held = std::move(held), itemsHandled]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*held)();
            } else {
                promise->addResult((*held)());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        held.reset();
        releaseFreedMemory(itemsHandled);
        promise->finish();
    });
    return future;
}

// The one thread what the window lets go of is freed on, in the order it was let go of: freed on
// whichever pooled thread was free, nothing told when a replaced list had left the process.
QThreadPool& releaseThread();

// Lets go of `held` on releaseThread(): freeing a list of thousands of records takes longer than
// a frame.
template <typename T> void release(std::shared_ptr<T> held)
{
    if (held) {
        releaseThread().start([held = std::move(held)]() mutable { held.reset(); });
    }
}

// Finishes once everything let go of through release or heldList before this call has been freed
// and, for `itemsHandled` at least largeWork, what that freed handed back: a refresh that replaced
// a long list is done once the list it replaced has left the process, not while both are
// resident.
QFuture<void> released(qsizetype itemsHandled = 0);

// A list of records shared by its holders (the page, the rows made from it, a worker comparing
// them) and freed by the last of them. A long one is freed and what that frees handed back in one
// go on releaseThread() when the window's thread lets go of it last: freeing tens of thousands of
// records takes longer than a frame, and a trim that ran before the free would find nothing.
template <typename T> std::shared_ptr<const QList<T>> heldList(QList<T> items);

// Makes every block of 256 KB or more (a reply's bytes, the array of a list of thousands of
// records) come from the system and go back to it when freed. The C library otherwise raises
// that threshold each time it frees such a block, after which the next ones stay in the heap of
// the pool thread that freed them: with the pool's threads taking turns, the program grew by
// tens of megabytes over a few refreshes of a long list. Call it once, at start.
void returnLargeBlocksToTheSystem();

template <typename T> std::shared_ptr<const QList<T>> heldList(QList<T> items)
{
    auto* held = new QList<T>(std::move(items));
    return std::shared_ptr<const QList<T>>(held, [](const QList<T>* gone) {
        const qsizetype count = gone->size();
        if (count < largeWork) {
            delete gone;
            return;
        }
        auto free = [gone, count] {
            delete gone;
            releaseFreedMemory(count);
        };
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            releaseThread().start(free);
        } else {
            free();
        }
    });
}

} // namespace OffThread
