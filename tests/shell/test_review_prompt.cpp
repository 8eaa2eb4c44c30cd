// When the welcome gate invites a store review, read from and written to a preference store,
// without a window.
#include "platform/preference_store.h"
#include "shell/review_prompt.h"

#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>

namespace {
// A fixed moment handed to each call, so no result depends on the clock of the machine running the
// test.
const QDateTime kNow(QDate(2026, 5, 10), QTime(14, 30, 0));
// A 64-bit value, because thirty days come to 2,592,000,000 ms, more than a 32-bit int can hold.
constexpr qint64 kDay = 24LL * 3600 * 1000;
} // namespace

class TestReviewPrompt : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferenceStore> m_prefs;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<PreferenceStore>(m_dir->filePath(QStringLiteral("prefs.json")));
    }
    // The store goes first, so that it is gone before the directory holding its file is removed.
    void cleanup()
    {
        m_prefs.reset();
        m_dir.reset();
    }

    // storedCount is the count before this showing, which adds one: 3 becomes 4 and is too few, 4
    // becomes 5 and is enough. The prompt also needs seven days since the first showing, no
    // running snooze, no suppression and no demo deployment. The qint64 casts matter, since QTest
    // requires each value to have exactly its column's type.
    void dueWhen_data()
    {
        QTest::addColumn<qint64>("storedCount");
        QTest::addColumn<qint64>("firstSeenAgoMs");  // 0: never seen before
        QTest::addColumn<qint64>("snoozeFromNowMs"); // 0: no snooze
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("due");
        QTest::newRow("fourth showing")
            << qint64(3) << 30 * kDay << qint64(0) << false << false << false;
        QTest::newRow("fifth showing, a month on")
            << qint64(4) << 30 * kDay << qint64(0) << false << false << true;
        QTest::newRow("first seen now: stored as now")
            << qint64(10) << qint64(0) << qint64(0) << false << false << false;
        // That is 604,799,999 ms, one short of seven days. With the next row it pins the limit:
        // exactly seven days is already due.
        QTest::newRow("a moment short of a week")
            << qint64(10) << 6 * kDay + kDay - 1 << qint64(0) << false << false << false;
        QTest::newRow("seven days on")
            << qint64(10) << 7 * kDay << qint64(0) << false << false << true;
        // The snooze ends one millisecond from now, the shortest one that must still hold the
        // prompt back.
        QTest::newRow("snoozed") << qint64(10) << 30 * kDay << qint64(1) << false << false << false;
        QTest::newRow("snooze over") << qint64(10) << 30 * kDay << -kDay << false << false << true;
        QTest::newRow("reviewed") << qint64(10) << 30 * kDay << qint64(0) << true << false << false;
        QTest::newRow("demo deployment")
            << qint64(10) << 30 * kDay << qint64(0) << false << true << false;
    }
    void dueWhen()
    {
        QFETCH(qint64, storedCount);
        QFETCH(qint64, firstSeenAgoMs);
        QFETCH(qint64, snoozeFromNowMs);
        QFETCH(bool, suppressed);
        QFETCH(bool, demo);
        QFETCH(bool, due);
        m_prefs->setInt(ReviewPrompt::presentationsKey, storedCount);
        // Zero leaves the key absent, as on a first start, instead of storing the current time.
        if (firstSeenAgoMs != 0) {
            m_prefs->setInt(ReviewPrompt::firstSeenAtKey,
                            kNow.toMSecsSinceEpoch() - firstSeenAgoMs);
        }
        if (snoozeFromNowMs != 0) {
            m_prefs->setInt(ReviewPrompt::snoozeUntilKey,
                            kNow.toMSecsSinceEpoch() + snoozeFromNowMs);
        }
        if (suppressed) {
            m_prefs->setBool(ReviewPrompt::suppressedKey, true);
        }
        ReviewPrompt prompt(*m_prefs);
        prompt.recordPresentation(kNow);
        QCOMPARE(prompt.isDue(kNow, demo), due);
        // The showing is counted whatever the outcome, in the suppressed and demo rows too.
        QCOMPARE(m_prefs->getInt(ReviewPrompt::presentationsKey), std::optional(storedCount + 1));
        if (firstSeenAgoMs == 0) {
            QCOMPARE(m_prefs->getInt(ReviewPrompt::firstSeenAtKey),
                     std::optional(kNow.toMSecsSinceEpoch()));
        }
    }

    void countsOncePerGateAndSharesTheStore()
    {
        ReviewPrompt first(*m_prefs);
        first.recordPresentation(kNow);
        // The same object has already counted, so a second call, even a day later, must change
        // neither the count nor the first time seen.
        first.recordPresentation(kNow.addDays(1));
        QCOMPARE(first.presentations(), 1);
        QCOMPARE(m_prefs->getInt(ReviewPrompt::firstSeenAtKey),
                 std::optional(kNow.toMSecsSinceEpoch()));
        // The next gate (the next start) counts again and keeps the first time seen.
        ReviewPrompt second(*m_prefs);
        second.recordPresentation(kNow.addDays(1));
        QCOMPARE(second.presentations(), 2);
        QCOMPARE(m_prefs->getInt(ReviewPrompt::firstSeenAtKey),
                 std::optional(kNow.toMSecsSinceEpoch()));
    }

    void aCountAtTheTopOfTheRangeStaysThere()
    {
        // A damaged or hand-edited file may hold any count: counting one more must not wrap it
        // round to a count that is never due.
        const qint64 most = std::numeric_limits<qint64>::max();
        m_prefs->setInt(ReviewPrompt::presentationsKey, most);
        // With thirty days gone and no snooze, the count alone decides whether the prompt is due.
        m_prefs->setInt(ReviewPrompt::firstSeenAtKey, kNow.toMSecsSinceEpoch() - 30 * kDay);
        ReviewPrompt prompt(*m_prefs);
        prompt.recordPresentation(kNow);
        QCOMPARE(m_prefs->getInt(ReviewPrompt::presentationsKey), std::optional(most));
        QVERIFY(prompt.isDue(kNow, false));
    }

    void snoozeAndReview()
    {
        // Nine stored showings plus this one make ten, and thirty days have passed, so the prompt
        // is due before the snooze and any later change comes from the calls below.
        m_prefs->setInt(ReviewPrompt::presentationsKey, 9);
        m_prefs->setInt(ReviewPrompt::firstSeenAtKey, kNow.toMSecsSinceEpoch() - 30 * kDay);
        ReviewPrompt prompt(*m_prefs);
        prompt.recordPresentation(kNow);
        QVERIFY(prompt.isDue(kNow, false));

        prompt.snooze(30, kNow);
        QCOMPARE(m_prefs->getInt(ReviewPrompt::snoozeUntilKey),
                 std::optional(kNow.toMSecsSinceEpoch() + 30 * kDay));
        // The end of the snooze is exclusive: on day 29 it still holds, at exactly 30 days the
        // prompt is due again.
        QVERIFY(!prompt.isDue(kNow.addDays(29), false));
        QVERIFY(prompt.isDue(kNow.addDays(30), false));

        prompt.markReviewed();
        // Day 400 is long past the snooze, so only the review can be holding the prompt back.
        QVERIFY(!prompt.isDue(kNow.addDays(400), false));
        QCOMPARE(m_prefs->getBool(ReviewPrompt::suppressedKey), std::optional(true));
        QVERIFY(!m_prefs->contains(ReviewPrompt::snoozeUntilKey));
        // What was stored holds for the next start.
        ReviewPrompt later(*m_prefs);
        // Uses read() where the other tests call recordPresentation, so the suppression has to
        // reach this new object from the store.
        later.read();
        QVERIFY(!later.isDue(kNow.addDays(400), false));
    }
};

// The guiless main starts no GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestReviewPrompt)
#include "test_review_prompt.moc"
