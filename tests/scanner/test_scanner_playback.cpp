// Start order of queued calls with the reply wait, and the bounded played-call history, on the
// hand-driven clock.
#include "scanner/scanner_playback_history.h"
#include "scanner/scanner_playback_sequence.h"
#include "support/manual_scheduler.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// Sets only what the start order and the history look at. Without a third argument the call has no
// start time, which is a case of its own in the order.
ScannerCall call(qint64 id, std::optional<qint64> channel,
                 std::optional<QString> startedAt = std::nullopt)
{
    ScannerCall c;
    c.callId = id;
    c.channelId = channel;
    c.startedAt = std::move(startedAt);
    return c;
}

// Reduces calls to their ids, so that a comparison checks the order alone and a failure is easy to
// read.
QList<qint64> ids(const QList<ScannerCall>& calls)
{
    QList<qint64> out;
    for (const auto& c : calls) {
        out << c.callId;
    }
    return out;
}
} // namespace

// The sequence and the history are plain objects with no timer of their own: each question about
// the wait is given the current time. The tests take that time from a ManualScheduler and move it
// by hand, so the five seconds are checked to the millisecond without any real waiting. The
// history needs no clock, as it goes by the order of adding alone.
class TestScannerPlayback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replyWaitLastsFiveSeconds()
    {
        ManualScheduler time;
        ScannerPlaybackSequence seq;
        QVERIFY(!seq.waiting(time.now()));
        seq.finish(call(1, 7), time.now());
        QCOMPARE(seq.replyChannelId(), std::optional<qint64>(7));
        QCOMPARE(*seq.replyUntil(), time.now().addSecs(5));
        QVERIFY(seq.waiting(time.now()));
        QVERIFY(seq.mayStart(call(2, 7), time.now()));
        QVERIFY(!seq.mayStart(call(3, 8), time.now()));
        // A call without a channel can't be the awaited reply, so it is held back like one from
        // another channel.
        QVERIFY(!seq.mayStart(call(4, std::nullopt), time.now()));
        // The end of the wait is exclusive: at 4999 ms it still holds, and at exactly 5000 ms, one
        // step later, it is over.
        time.advance(4999ms);
        QVERIFY(seq.waiting(time.now()));
        QVERIFY(!seq.mayStart(call(3, 8), time.now()));
        time.advance(1ms);
        QVERIFY(!seq.waiting(time.now()));
        QVERIFY(seq.mayStart(call(3, 8), time.now()));
    }

    void waitEndsEarly()
    {
        ManualScheduler time;
        ScannerPlaybackSequence seq;
        seq.finish(call(1, std::nullopt), time.now());
        QVERIFY(!seq.waiting(time.now())); // a call without a channel starts no wait
        QVERIFY(seq.mayStart(call(2, 8), time.now()));

        seq.finish(call(1, 7), time.now());
        QVERIFY(seq.waiting(time.now()));
        // Cancelling must clear the channel and the deadline together and let other channels start
        // at once, with the clock not moved.
        seq.cancelReplyWait();
        QVERIFY(!seq.waiting(time.now()));
        QVERIFY(!seq.replyChannelId());
        QVERIFY(!seq.replyUntil());
        QVERIFY(seq.mayStart(call(3, 8), time.now()));
    }

    void ordered_data()
    {
        QTest::addColumn<bool>("waitFor7");
        QTest::addColumn<QList<ScannerCall>>("candidates");
        QTest::addColumn<QList<qint64>>("expected");
        // Start time and channel disagree here: call 10 is earlier, but call 11 is on the reply
        // channel. The same list thus comes out in opposite orders with and without the wait.
        const QList<ScannerCall> mixed{call(10, 3, QStringLiteral("2026-03-14 10:00:05")),
                                       call(11, 7, QStringLiteral("2026-03-14 10:00:09"))};
        QTest::newRow("without a wait the earlier call first")
            << false << mixed << QList<qint64>{10, 11};
        QTest::newRow("while waiting the reply channel first")
            << true << mixed << QList<qint64>{11, 10};
        // The first copy listed is the one kept. Call 5 sorts by "b", after call 4 with "a"; had
        // its second copy with "0" counted, it would come first.
        QTest::newRow("a call listed twice comes once, where its keys put it")
            << false
            << QList<ScannerCall>{call(5, 1, QStringLiteral("b")), call(4, 1, QStringLiteral("a")),
                                  call(5, 9, QStringLiteral("0"))}
            << QList<qint64>{4, 5};
        QTest::newRow("same start text: by id")
            << false
            << QList<ScannerCall>{call(9, 1, QStringLiteral("x")), call(2, 1, QStringLiteral("x"))}
            << QList<qint64>{2, 9};
        QTest::newRow("no start time sorts first")
            << false << QList<ScannerCall>{call(1, 1, QStringLiteral("a")), call(8, 1)}
            << QList<qint64>{8, 1};
        // Texts are compared character by character, so "10:00" comes before "9:00" because 1
        // sorts before 9. Chronological order therefore relies on hours padded to two digits.
        QTest::newRow("start texts compare as texts, not times")
            << false
            << QList<ScannerCall>{call(1, 1, QStringLiteral("2026-03-14 9:00")),
                                  call(2, 1, QStringLiteral("2026-03-14 10:00"))}
            << QList<qint64>{2, 1};
        // The wait only moves the reply channel's calls to the front. Within them start time still
        // decides, so 5 with "b" precedes 6 with "c", and call 3 follows although its "a" is the
        // earliest.
        QTest::newRow("while waiting, reply calls keep their own order")
            << true
            << QList<ScannerCall>{call(3, 3, QStringLiteral("a")), call(6, 7, QStringLiteral("c")),
                                  call(5, 7, QStringLiteral("b"))}
            << QList<qint64>{5, 6, 3};
    }
    void ordered()
    {
        QFETCH(bool, waitFor7);
        QFETCH(QList<ScannerCall>, candidates);
        QFETCH(QList<qint64>, expected);
        ManualScheduler time;
        ScannerPlaybackSequence seq;
        // Finishing a call on channel 7 is what opens the wait. The clock stands still afterwards,
        // so it is still open when the calls are ordered.
        if (waitFor7) {
            seq.finish(call(100, 7), time.now());
        }
        QCOMPARE(ids(seq.ordered(candidates, time.now())), expected);
    }

    void orderedAfterTheWaitIsOver()
    {
        ManualScheduler time;
        ScannerPlaybackSequence seq;
        seq.finish(call(100, 7), time.now());
        const QList<ScannerCall> mixed{call(10, 3, QStringLiteral("a")),
                                       call(11, 7, QStringLiteral("b"))};
        QCOMPARE(ids(seq.ordered(mixed, time.now())), (QList<qint64>{11, 10}));
        // Nothing tells the sequence that the wait has ended; the later time passed in is enough
        // to bring back the plain order by start.
        time.advance(5s);
        QCOMPARE(ids(seq.ordered(mixed, time.now())), (QList<qint64>{10, 11}));
    }

    void historyKeepsTheNewest2000()
    {
        ScannerPlaybackHistory history;
        // One call more than the limit of 2000, so exactly the first one must have gone.
        for (qint64 id = 1; id <= 2001; ++id) {
            history.add(call(id, 3));
        }
        QCOMPARE(history.size(), 2000);
        QVERIFY(!history.contains(1));
        QVERIFY(history.contains(2));
        QVERIFY(history.contains(2001));
    }

    void historyReAddDoesNotRenew()
    {
        ScannerPlaybackHistory history;
        for (qint64 id = 1; id <= 2000; ++id) {
            history.add(call(id, 3));
        }
        history.add(call(1, 3)); // already held: stays the oldest
        QCOMPARE(history.size(), 2000);
        // The oldest entry gives way, and that is still 1 in spite of its second adding. The next
        // new call then pushes out 2.
        history.add(call(5000, 3));
        QVERIFY(!history.contains(1));
        QVERIFY(history.contains(2));
        QVERIFY(history.contains(5000));
        history.add(call(6000, 3));
        QVERIFY(!history.contains(2));
        history.clear();
        QCOMPARE(history.size(), 0);
        QVERIFY(!history.contains(5000));
        // An id held before clear() must count as new again, not as already held.
        history.add(call(1, 3));
        QVERIFY(history.contains(1));
    }
};

QTEST_GUILESS_MAIN(TestScannerPlayback)
#include "test_scanner_playback.moc"
