// The tab order page: the account's tabs in the stored order, drops stored merged into the full
// order so hidden tabs keep their places, the hint box that does not move, and Reset.
#include "platform/preference_store.h"
#include "shell/tab_order_settings.h"
#include "shell/tab_table.h"
#include "support/await.h"
#include "support/screen_fixture.h"
#include "ui/metrics.h"
#include "ui/reorderable_list.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Lets the rows write key lists as one readable line. Empty parts are skipped before trimming, so
// a part made of blanks alone would stay in the list as an empty word.
QStringList words(const char* commaSeparated)
{
    QStringList result;
    for (const auto& w :
         QString::fromUtf8(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        result << w.trimmed();
    }
    return result;
}
} // namespace

class TestTabOrderSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;

    // The chat setting and the account are in place before the page is built, since together they
    // decide which tabs it lists. The page may still be loading on return, so callers wait for
    // isLoading() to turn false before they use its rows.
    TabOrderSettingsPage* openPage(int level, bool chat)
    {
        m_f->settings.chatEnabled = chat;
        m_f->signIn(ScreenFixture::user(level));
        auto* page = new TabOrderSettingsPage(m_f->services());
        m_f->nav->push(page);
        return page;
    }
    // Gives an empty list when nothing is stored, so a comparison with a full order also proves
    // that something was written.
    QStringList stored() const
    {
        return m_f->env.prefs().getStringList(TabOrderStore::storageKey).value_or(QStringList());
    }

private Q_SLOTS:
    void init() { m_f = std::make_unique<ScreenFixture>(); }
    void cleanup() { m_f.reset(); }

    void showsTheAccountsTabs_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QStringList>("shown");
        // The setting alone is not enough for chat: at level 1 it stays hidden even when switched
        // on. At level 5 the two lists differ by chat alone, and the other tabs keep their order.
        QTest::newRow("level 1, chat on: never chat")
            << 1 << true << words("recent, map, account, about, store");
        QTest::newRow("level 5, chat on: every key but store")
            << 5 << true
            << words("submit, recent, media, drafts, approvals, dashboard, map, chat, "
                     "applications, account, about, change_log, filter_report, agencies, system");
        QTest::newRow("level 5, chat off")
            << 5 << false
            << words("submit, recent, media, drafts, approvals, dashboard, map, applications, "
                     "account, about, change_log, filter_report, agencies, system");
    }
    void showsTheAccountsTabs()
    {
        QFETCH(int, level);
        QFETCH(bool, chat);
        QFETCH(QStringList, shown);
        const QPointer<TabOrderSettingsPage> page = openPage(level, chat);
        QCOMPARE(page->title(), QStringLiteral("Tab Order"));
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        QCOMPARE(page->order(), shown);
        // Row 0 is the hint box, then one row per key.
        QCOMPARE(page->list()->keys(), QStringList{QString()} + shown);
        // The hint's key is a null string and the row cannot be dragged, which keeps it apart from
        // the tabs.
        QVERIFY(!(page->list()->item(0)->flags() & Qt::ItemIsDragEnabled));
        QVERIFY(page->resetButton()->isEnabled());
    }

    void theListIsCentred_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wider than the column") << 1600;
        QTest::newRow("narrower than the column") << 420;
    }
    void theListIsCentred()
    {
        QFETCH(int, width);
        // Both are sized before the page is opened, so its first layout already has the width
        // under test.
        m_f->window->resize(width, 800);
        m_f->nav->resize(width, 800);
        const QPointer<TabOrderSettingsPage> page = openPage(5, true);
        QTRY_VERIFY(!page->isLoading());
        QTRY_VERIFY(page->list()->isVisible());
        const QRect list(page->list()->mapTo(page, QPoint(0, 0)), page->list()->size());
        const int left = list.left();
        // QRect::right() is the last pixel inside the rectangle, so it is compared with the page's
        // last pixel, width - 1. On a page of 1600 px, a list 600 px wide starting at 500 ends at
        // 1099, which leaves 1599 - 1099 = 500 on the right.
        const int right = page->width() - 1 - list.right();
        QVERIFY2(qAbs(left - right) <= 2,
                 qPrintable(u"%1 px left, %2 px right"_s.arg(left).arg(right)));
        // A wide page holds the column at its measure; a narrow one fills it to the margins.
        if (width > 1000) {
            QCOMPARE(list.width(), Metrics::em(page, 40));
        } else {
            QVERIFY(left <= Metrics::em(page, 1.0) + 1);
        }
    }

    // Hidden tabs keep their index in the full order, and the visible ones fill the other places
    // in their new sequence. In the first row, transcriptions stays third and chat tenth, while
    // store, submit and recent take places one, two and four. Rows count from the hint at 0, so
    // store, the ninth visible tab, moves from 9 to 1.
    void dropsAreStoredMergedIntoTheFullOrder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("storedStart");
        // Level 2 with chat off: chat is hidden, and keeps its place in the stored order.
        QTest::newRow("last row to the top")
            << 9 << 1
            << words("store, submit, recent, media, drafts, dashboard, map, account, about")
            << words(
                   "store, submit, transcriptions, recent, dispatching, media, approvals, drafts, "
                   "dashboard, chat, applications, map, account, change_log, filter_report, "
                   "agencies, system, about");
        // The target is the row's final place: submit goes from 1 to 2 and recent moves up to 1.
        // Only the first two places of the stored order change.
        QTest::newRow("first row below the second")
            << 1 << 2
            << words("recent, submit, media, drafts, dashboard, map, account, about, store")
            << words("recent, submit, transcriptions, media, dispatching, drafts, approvals, "
                     "dashboard, map, chat, applications, account, about, change_log, "
                     "filter_report, agencies, system, store");
    }
    void dropsAreStoredMergedIntoTheFullOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, storedStart);
        const QPointer<TabOrderSettingsPage> page = openPage(2, false);
        QTRY_VERIFY(!page->isLoading());
        int notified = 0;
        // Connected after loading, so that the count covers the drop alone.
        connect(&m_f->order, &TabOrderStore::changed, this, [&notified]() { ++notified; });
        // The list reports a move by the row's old and new places.
        QVERIFY(page->list()->moveRow(from, to));
        QCOMPARE(page->order(), shown);
        // The page shows the new order at once, but the store may report it later. The stored list
        // is read only after that signal.
        QTRY_COMPARE(notified, 1);
        QCOMPARE(stored(), storedStart);
        QCOMPARE(page->list()->keys().first(), QString());
    }

    void movingAboveTheHintLandsFirstAndTheHintStays()
    {
        const QPointer<TabOrderSettingsPage> page = openPage(1, true);
        QTRY_VERIFY(!page->isLoading());
        // Row 3 is account, after the hint, recent and map. Place 0 belongs to the hint, so the
        // drop is taken as the first place below it.
        QVERIFY(page->list()->moveRow(3, 0));
        QCOMPARE(page->order(), words("account, recent, map, about, store"));
        QCOMPARE(page->list()->keys(), QStringList{QString()} + page->order());
    }

    void resetStoresTheDefaultOrder()
    {
        // Stored before the page opens, and deliberately incomplete: the named tabs come first,
        // then the account's remaining ones, recent and account, in their default sequence.
        m_f->env.prefs().setStringList(TabOrderStore::storageKey, words("store, about, map"));
        const QPointer<TabOrderSettingsPage> page = openPage(1, true);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        QCOMPARE(page->order(), words("store, about, map, recent, account"));
        page->resetButton()->click();
        QTRY_COMPARE(page->order(), words("recent, map, account, about, store"));
        // Reset writes the whole default order, including tabs this account cannot see, and not
        // just the five on the page.
        QCOMPARE(stored(), TabOrderStore::defaultOrder());
    }
};

QTEST_MAIN(TestTabOrderSettings)
#include "test_tab_order_settings.moc"
