// The process's memory settings: large blocks come from the system and go back to it when freed.
#include "platform/off_thread.h"

#include <QByteArray>
#include <QtTest>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define NELVO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NELVO_OWN_ALLOCATOR 1
#endif
#endif

class TestOffThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A long list's array and a reply's bytes are freed on whichever pooled thread let go of
    // them last. Kept in that thread's heap, each refresh of a long list added its peak again.
    void largeBlocksGoBackToTheSystemWhenFreed()
    {
#if !defined(__GLIBC__)
        QSKIP("The setting is the GNU C library's.");
#elif defined(NELVO_OWN_ALLOCATOR)
        QSKIP("The address sanitizer's allocator stands in for the C library's.");
#else
        OffThread::returnLargeBlocksToTheSystem();
        const auto mapped = [] { return mallinfo2().hblkhd; };
        // The library's own rule raises its threshold to the size of each large block freed:
        // after this one, a block of some hundreds of kilobytes would stay in the heap.
        {
            const QByteArray peak(16 * 1024 * 1024, 'x');
        }
        const size_t before = mapped();
        auto block = std::make_unique<QByteArray>(300 * 1024, 'x');
        const size_t whileHeld = mapped();
        block.reset();
        const size_t after = mapped();
        QVERIFY2(
            whileHeld >= before + 300 * 1024,
            qPrintable(QStringLiteral("%1 bytes mapped for the block").arg(whileHeld - before)));
        QVERIFY2(after < whileHeld, "the freed block stayed with the process");
#endif
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "test_off_thread.moc"
