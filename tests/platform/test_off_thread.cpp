// The process's memory settings: large blocks come from the system and go back to it when freed,
// and what a long read on a pooled thread freed has left the process by the time its result
// reaches the caller.
#include "platform/off_thread.h"

#include <QByteArray>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define NELVO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NELVO_OWN_ALLOCATOR 1
#endif
#endif

using namespace Qt::StringLiterals;

namespace {

// A reply's document as a read holds it: many blocks under the large-block threshold, made on the
// thread that parsed it, so that they live in that thread's own heap.
struct Document {
    static constexpr std::size_t blockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;

    explicit Document(int count)
    {
        for (int i = 0; i < count; ++i) {
            blocks.emplace_back(new char[blockBytes]);
            std::memset(blocks.back().get(), 'x', blockBytes);
        }
    }
};

#if defined(__GLIBC__) && !defined(NELVO_OWN_ALLOCATOR)
// The whole pages inside the blocks at `starts` (each blockBytes long) still in memory. A block's
// first and last pages are left out: the heap keeps its own bookkeeping at a free run's edges.
int residentPagesInside(const std::vector<std::uintptr_t>& starts)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    int resident = 0;
    for (const std::uintptr_t start : starts) {
        const std::uintptr_t from = (start + page - 1) / page * page + page;
        const std::uintptr_t to = (start + Document::blockBytes) / page * page - page;
        for (std::uintptr_t at = from; at < to; at += page) {
            unsigned char in = 0;
            if (mincore(reinterpret_cast<void*>(at), page, &in) == 0 && (in & 1)) {
                ++resident;
            }
        }
    }
    return resident;
}
#endif

// An element whose freeing takes a while, as a long list's records together do: what waits
// for it to be gone finds it gone only if it waited for the free itself.
struct SlowToFree {
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool slow = false;

    ~SlowToFree()
    {
        if (slow) {
            QThread::msleep(50);
        }
        alive.reset();
    }
};

} // namespace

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

    void readsHandBackWhatTheyFreedBeforeTheirResult_data()
    {
        QTest::addColumn<qsizetype>("itemsHandled");
        QTest::addColumn<bool>("handedBack");
        // A long list's read: the document it let go of is no longer resident when the caller
        // goes on with the records, rather than after it has shown them.
        QTest::newRow("long list") << OffThread::largeWork << true;
        QTest::newRow("far longer list") << qsizetype(70000) << true;
        // A short one is not worth taking every heap's lock for.
        QTest::newRow("short list") << OffThread::largeWork - 1 << false;
        QTest::newRow("no count") << qsizetype(0) << false;
    }

    void readsHandBackWhatTheyFreedBeforeTheirResult()
    {
#if !defined(__GLIBC__)
        QSKIP("Handing back is the GNU C library's.");
#elif defined(NELVO_OWN_ALLOCATOR)
        QSKIP("The address sanitizer's allocator stands in for the C library's.");
#else
        QFETCH(qsizetype, itemsHandled);
        QFETCH(bool, handedBack);
        OffThread::returnLargeBlocksToTheSystem();
        // One thread, as long replies are read on: the document is made, read and let go of in
        // the same heap.
        QThreadPool reader;
        reader.setMaxThreadCount(1);
        reader.setExpiryTimeout(-1);
        QFuture<std::shared_ptr<Document>> parsing =
            OffThread::run([] { return std::make_shared<Document>(256); }, &reader);
        parsing.waitForFinished();
        std::shared_ptr<Document> document = parsing.result();
        parsing = {};
        std::vector<std::uintptr_t> starts;
        for (const auto& block : document->blocks) {
            starts.push_back(reinterpret_cast<std::uintptr_t>(block.get()));
        }
        QVERIFY(residentPagesInside(starts) > 0);
        // The read's result is made after the document, above it in the same heap: the heap
        // cannot simply shrink from its end when the document goes.
        auto read = [held = std::move(document)] { return std::make_shared<Document>(1); };
        QFuture<std::shared_ptr<Document>> reading =
            OffThread::run(std::move(read), &reader, itemsHandled);
        reading.waitForFinished();
        const std::shared_ptr<Document> records = reading.result();
        QVERIFY(records && records->blocks.size() == 1);
        const int resident = residentPagesInside(starts);
        if (handedBack) {
            QVERIFY2(resident == 0, qPrintable(QStringLiteral("%1 pages of the document still in "
                                                              "memory")
                                                   .arg(resident)));
        } else {
            QVERIFY2(resident > 0, "the document's pages were handed back for a short list");
        }
#endif
    }

    void releasedFinishesAfterWhatWasLetGoOf_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("released rows") << u"release"_s << qsizetype(1);
        QTest::newRow("long held list") << u"held list"_s << OffThread::largeWork;
        QTest::newRow("longer held list") << u"held list"_s << OffThread::largeWork * 3;
        QTest::newRow("short held list") << u"held list"_s << OffThread::largeWork - 1;
    }

    // A refresh that replaced a long list waits for released() before it counts as done: by then
    // the list it replaced, let go of by the window's thread, has been freed.
    void releasedFinishesAfterWhatWasLetGoOf()
    {
        QFETCH(QString, how);
        QFETCH(qsizetype, count);
        QList<SlowToFree> items(count);
        items.last().slow = true;
        const std::weak_ptr<int> last = items.last().alive;
        const std::weak_ptr<int> first = items.first().alive;
        if (how == u"release"_s) {
            OffThread::release(std::make_shared<QList<SlowToFree>>(std::move(items)));
        } else {
            std::shared_ptr<const QList<SlowToFree>> held = OffThread::heldList(std::move(items));
            QVERIFY(!last.expired());
            held.reset();
        }
        QFuture<void> gone = OffThread::released();
        gone.waitForFinished();
        QVERIFY(first.expired());
        QVERIFY(last.expired());
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "test_off_thread.moc"
