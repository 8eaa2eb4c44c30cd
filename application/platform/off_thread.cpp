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
    if (itemsHandled >= largeWork) {
        QThreadPool::globalInstance()->start([itemsHandled] { releaseFreedMemory(itemsHandled); });
    }
}

void OffThread::returnLargeBlocksToTheSystem()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}
