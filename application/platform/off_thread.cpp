#include "platform/off_thread.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void OffThread::releaseFreedMemory(qsizetype itemsHandled)
{
#ifdef __GLIBC__
    if (itemsHandled >= largeWork) {
        malloc_trim(0);
    }
#endif
}

void OffThread::releaseFreedMemoryLater(qsizetype itemsHandled)
{
    // On a thread of its own rather than behind the frees queued on releaseThread(): what a read
    // freed on the reader thread is handed back at once, and a long list let go of through
    // heldList is handed back after its own free there.
    if (itemsHandled >= largeWork) {
        QThreadPool::globalInstance()->start([itemsHandled] { releaseFreedMemory(itemsHandled); });
    }
}

QThreadPool& OffThread::releaseThread()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // Frees that outlive the program's last window finish before the application object
        // goes: a record's destructor may still reach what the application tears down.
        qAddPostRoutine([] { releaseThread().waitForDone(); });
        return p;
    }();
    return *pool;
}

QFuture<void> OffThread::released(qsizetype itemsHandled)
{
    return run([] {}, &releaseThread(), itemsHandled);
}

void OffThread::returnLargeBlocksToTheSystem()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}
