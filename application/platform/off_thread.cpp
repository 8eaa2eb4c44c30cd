#include "platform/off_thread.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void OffThread::releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void OffThread::releaseFreedMemoryLater()
{
    QThreadPool::globalInstance()->start([] { releaseFreedMemory(); });
}
