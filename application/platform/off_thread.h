#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Work too long for one frame (reading a reply of megabytes, comparing thousands of rows) runs on
// the process's thread pool; the window awaits the future and keeps drawing meanwhile.
namespace OffThread {

// Runs `work` on a thread of `pool`. The future holds its result, or what it threw. The work is
// held by pointer and let go of on the pooled thread, so that what it holds (a whole reply's
// document) is neither copied nor freed on the caller's thread.
template <typename Work>
QFuture<std::invoke_result_t<Work>> run(Work work,
                                        QThreadPool* pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    auto held = std::make_shared<Work>(std::move(work));
    pool->start([promise, held = std::move(held)]() mutable {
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
        promise->finish();
    });
    return future;
}

// Lets go of `held` on a pooled thread: freeing a list of thousands of records takes longer than
// a frame.
template <typename T> void release(std::shared_ptr<T> held)
{
    if (held) {
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
    }
}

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

// Makes every block of 256 KB or more (a reply's bytes, the array of a list of thousands of
// records) come from the system and go back to it when freed. The C library otherwise raises
// that threshold each time it frees such a block, after which the next ones stay in the heap of
// the pool thread that freed them: with the pool's threads taking turns, the program grew by
// tens of megabytes over a few refreshes of a long list. Call it once, at start.
void returnLargeBlocksToTheSystem();

} // namespace OffThread
