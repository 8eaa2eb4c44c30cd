// The stored tab order: normalising, resolving, writing and the merge of a partial drop.
#include "platform/errors.h"
#include "shell/broken_store.h"
#include "shell/tab_order_store.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace {
QStringList keys(const char* spaceSeparated)
{
    return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The default order without the given keys, in default order.
QStringList defaultWithout(const QStringList& taken)
{
    QStringList rest;
    for (const auto& k : TabOrderStore::defaultOrder()) {
        if (!taken.contains(k)) {
            rest << k;
        }
    }
    return rest;
}
} // namespace

class TestTabOrderStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup() { m_env.reset(); }

    void defaultOrder()
    {
        QCOMPARE(TabOrderStore::defaultOrder(),
                 keys("submit recent transcriptions media dispatching drafts approvals dashboard "
                      "map chat "
                      "applications account about change_log filter_report agencies system store"));
    }

    void load_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("storedList");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing stored") << false << QStringList() << TabOrderStore::defaultOrder();
        QTest::newRow("empty list") << true << QStringList() << TabOrderStore::defaultOrder();
        QTest::newRow("padded, blank and repeated entries")
            << true
            << QStringList{QStringLiteral(" map "), QString(), QStringLiteral("recent"),
                           QStringLiteral("map")}
            << keys("map recent") + defaultWithout(keys("map recent"));
        QTest::newRow("unknown key keeps its place")
            << true << keys("chat legacy_tab submit")
            << keys("chat legacy_tab submit") + defaultWithout(keys("chat submit"));
        QTest::newRow("blank-only entry and tab characters")
            << true << QStringList{QStringLiteral(" \t "), QStringLiteral("\tstore")}
            << keys("store") + defaultWithout(keys("store"));
    }
    void load()
    {
        QFETCH(bool, stored);
        QFETCH(QStringList, storedList);
        QFETCH(QStringList, expected);
        if (stored) {
            m_env->prefs().setStringList(TabOrderStore::storageKey, storedList);
        }
        TabOrderStore store(&m_env->prefs());
        QSignalSpy changed(&store, &TabOrderStore::changed);
        QVERIFY(!store.loaded());
        awaitTask(store.load());
        QCOMPARE(store.order(), expected);
        QVERIFY(store.loaded());
        QCOMPARE(changed.count(), 1);
    }

    void loadReadsOncePerProcess()
    {
        m_env->prefs().setStringList(TabOrderStore::storageKey, keys("store"));
        TabOrderStore store(&m_env->prefs());
        QSignalSpy changed(&store, &TabOrderStore::changed);
        awaitTask(store.load());
        m_env->prefs().setStringList(TabOrderStore::storageKey, keys("about"));
        awaitTask(store.load());
        QCOMPARE(store.order().first(), QStringLiteral("store"));
        QCOMPARE(changed.count(), 1);
    }

    void resolvedOrder_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("level 1 with the default order")
            << TabOrderStore::defaultOrder() << keys("recent map account about store")
            << keys("recent map account about store");
        QTest::newRow("user's order first, unknown stored key never returned")
            << keys("legacy_tab about recent") << keys("recent map about")
            << keys("about recent map");
        QTest::newRow("keys missing from the order follow in default order")
            << keys("store") << keys("account submit store map")
            << keys("store submit map account");
        QTest::newRow("a given key nobody knows comes last, once")
            << TabOrderStore::defaultOrder() << keys("future recent future")
            << keys("recent future");
        QTest::newRow("nothing given")
            << TabOrderStore::defaultOrder() << QStringList() << QStringList();
    }
    void resolvedOrder()
    {
        QFETCH(QStringList, order);
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        TabOrderStore store(&m_env->prefs());
        store.setOrder(order);
        QCOMPARE(store.resolvedOrder(given), expected);
    }

    void persistAndReset()
    {
        TabOrderStore store(&m_env->prefs());
        QSignalSpy changed(&store, &TabOrderStore::changed);
        store.setOrder(keys("about recent"));
        awaitTask(store.persist());
        QCOMPARE(m_env->prefs().getStringList(TabOrderStore::storageKey), keys("about recent"));
        QCOMPARE(changed.count(), 1);

        awaitTask(store.resetToDefault());
        QCOMPARE(store.order(), TabOrderStore::defaultOrder());
        QCOMPARE(m_env->prefs().getStringList(TabOrderStore::storageKey),
                 TabOrderStore::defaultOrder());
        QCOMPARE(changed.count(), 2);

        // What a later process reads back.
        TabOrderStore next(&m_env->prefs());
        awaitTask(next.load());
        QCOMPARE(next.order(), TabOrderStore::defaultOrder());
    }

    void failedWriteNotifiesNobody()
    {
        BrokenStore broken;
        TabOrderStore store(broken.store.get());
        QSignalSpy changed(&store, &TabOrderStore::changed);
        broken.breakWrites();
        store.setOrder(keys("map"));
        const auto failure = failureOf(store.persist());
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("Exception: Cannot write preferences")),
                 qPrintable(*failure));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.order(), keys("map"));
    }

    void mergedOrder_data()
    {
        QTest::addColumn<QStringList>("full");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hidden keys keep their places")
            << keys("a H1 b c H2 d") << keys("d a c b") << keys("d H1 a c H2 b");
        QTest::newRow("nothing moved") << keys("a H b") << keys("a b") << keys("a H b");
        QTest::newRow("unknown stored key stays")
            << keys("legacy a b") << keys("b a") << keys("legacy b a");
        QTest::newRow("shown key the order lacks comes last")
            << keys("a H") << keys("new a") << keys("new H a");
        QTest::newRow("repeated shown key counts once")
            << keys("a b H") << keys("b b a") << keys("b a H");
        QTest::newRow("repeated stored key counts once")
            << keys("a H a b") << keys("b a") << keys("b H a");
    }
    void mergedOrder()
    {
        QFETCH(QStringList, full);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, expected);
        const auto merged = TabOrderStore::mergedOrder(full, shown);
        QCOMPARE(merged, expected);
        // The shown tabs read back exactly as they were dropped.
        TabOrderStore store(&m_env->prefs());
        store.setOrder(merged);
        QStringList shownOnce;
        for (const auto& k : shown) {
            if (!shownOnce.contains(k)) {
                shownOnce << k;
            }
        }
        QCOMPARE(store.resolvedOrder(shownOnce), shownOnce);
    }

    // A level 2 user had put chat first; with chat switched off they drag map to the top. When
    // chat comes back it must still be first, not pushed behind every other tab.
    void dropWithHiddenTabKeepsItsPlace()
    {
        m_env->prefs().setStringList(TabOrderStore::storageKey,
                                     keys("chat submit recent media drafts"));
        TabOrderStore store(&m_env->prefs());
        awaitTask(store.load());
        const auto approvalsPlace = store.order().indexOf(QStringLiteral("approvals"));
        const auto shownBefore = store.resolvedOrder(
            keys("submit drafts recent map account about dashboard media store"));
        QCOMPARE(shownBefore, keys("submit recent media drafts dashboard map account about store"));
        const auto dropped = TabOrderStore::orderAfterDrop(shownBefore, 6, 1); // map to the top
        QCOMPARE(dropped, keys("map submit recent media drafts dashboard account about store"));
        awaitTask(store.persistShownOrder(dropped));

        TabOrderStore nextStart(&m_env->prefs());
        awaitTask(nextStart.load());
        QCOMPARE(nextStart.order().size(), 18);
        QCOMPARE(nextStart.resolvedOrder(
                     keys("submit drafts recent map chat account about dashboard media store")),
                 keys("chat map submit recent media drafts dashboard account about store"));
        QCOMPARE(nextStart.order().indexOf(QStringLiteral("approvals")), approvalsPlace);
    }

    void orderAfterDrop_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // Rows: 0 hint box, 1 a, 2 b, 3 c, 4 d.
        QTest::newRow("last row to the top") << 4 << 1 << keys("d a b c");
        QTest::newRow("last row above the hint box") << 4 << 0 << keys("d a b c");
        QTest::newRow("first row below the second swaps them") << 1 << 3 << keys("b a c d");
        QTest::newRow("first row to the end") << 1 << 5 << keys("b c d a");
        QTest::newRow("dropped where it was") << 2 << 2 << keys("a b c d");
        QTest::newRow("hint box moved") << 0 << 3 << keys("a b c d");
        QTest::newRow("row outside the list") << 5 << 1 << keys("a b c d");
    }
    void orderAfterDrop()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QCOMPARE(TabOrderStore::orderAfterDrop(keys("a b c d"), from, to), expected);
    }
};

QTEST_GUILESS_MAIN(TestTabOrderStore)
#include "test_tab_order_store.moc"
