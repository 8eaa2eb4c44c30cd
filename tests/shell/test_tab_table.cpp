// Which tabs a session gets, their order, the bar and More split, the badge, and the selection a
// stored key gives.
#include "backend/app_config.h"
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "shell/tab_order_store.h"
#include "shell/tab_table.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QTest>

Q_DECLARE_METATYPE(TabSelection)

namespace {
QStringList words(const char* commaSeparated)
{
    QStringList result;
    for (const auto& w :
         QString::fromUtf8(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        result << w.trimmed();
    }
    return result;
}

QStringList labels(const QList<TabItem>& tabs)
{
    QStringList result;
    for (const auto& t : tabs) {
        result << t.label;
    }
    return result;
}

TabGates gates(int level, bool chat, bool media, bool demo)
{
    TabGates g;
    g.level = level;
    g.chatEnabled = chat;
    g.canUseMediaPortal = media;
    g.isDemoDeployment = demo;
    return g;
}

ZelUser userOfLevel(int level)
{
    ZelUser u;
    u.id = 40 + level;
    u.login = QStringLiteral("user%1").arg(level);
    u.userlevel = level;
    u.canUseMediaPortal = level >= 2;
    return u;
}
} // namespace

class TestTabTable : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<TabOrderStore> m_order;
    std::unique_ptr<SystemSettingsStore> m_settings;

    TabLayout layoutFor(const TabGates& g) const
    {
        return TabLayout(TabTable::orderedTabs(TabTable::availableTabItems(g), *m_order));
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_order = std::make_unique<TabOrderStore>(&m_env->prefs());
        m_settings = std::make_unique<SystemSettingsStore>(&m_env->prefs());
        AppSession::I().clear();
    }
    void cleanup()
    {
        AppSession::I().clear();
        m_settings.reset();
        m_order.reset();
        m_env.reset();
    }

    void tabSets_data()
    {
        QTest::addColumn<TabGates>("gates");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QStringList>("overflow");
        QTest::newRow("level 1: five tabs, no More")
            << gates(1, true, false, false) << words("Recent, Map, Account, About, Store")
            << QStringList();
        QTest::newRow("level 1 on the demo deployment")
            << gates(1, true, false, true) << words("Recent, Map, Account, About") << QStringList();
        QTest::newRow("level 1 with the scanner right: six tabs")
            << gates(1, true, true, false) << words("Recent, Voxlane, Map, Account, More")
            << words("About, Store");
        QTest::newRow("level 2, chat on")
            << gates(2, true, true, false) << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Dashboard, Map, Chat, Account, About, Store");
        QTest::newRow("level 2, chat off")
            << gates(2, false, true, false) << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Dashboard, Map, Account, About, Store");
        QTest::newRow("level 3: no store")
            << gates(3, true, true, false) << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Dashboard, Map, Chat, Account, About");
        QTest::newRow("level 4") << gates(4, true, true, false)
                                 << words("Submit, Recent, Voxlane, Drafts, More")
                                 << words("Approvals, Dashboard, Map, Chat, Applications, Account, "
                                          "About, Filter Report, Agencies");
        QTest::newRow("level 5, chat on: fifteen tabs")
            << gates(5, true, true, false) << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Approvals, Dashboard, Map, Chat, Applications, Account, About, Change Log, "
                     "Filter Report, "
                     "Agencies, System");
        QTest::newRow("level 5, chat off: fourteen tabs")
            << gates(5, false, true, true) << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Approvals, Dashboard, Map, Applications, Account, About, Change Log, Filter "
                     "Report, Agencies, "
                     "System");
    }
    void tabSets()
    {
        QFETCH(TabGates, gates);
        QFETCH(QStringList, bar);
        QFETCH(QStringList, overflow);
        const auto layout = layoutFor(gates);
        QCOMPARE(labels(layout.bar()), bar);
        QCOMPARE(labels(layout.overflow()), overflow);
        QVERIFY(layout.bar().size() <= 5);
        QCOMPARE(layout.hasOverflow(), !overflow.isEmpty());
        if (layout.hasOverflow()) {
            QCOMPARE(layout.bar().last(), TabTable::moreTab());
            QCOMPARE(layout.bar().last().key, QStringLiteral("more"));
        }
        // The keys the settings page lists are the same set as the shell's tabs.
        auto keys = TabTable::availableKeys(gates);
        QStringList layoutKeys;
        for (const auto& t : layout.ordered()) {
            layoutKeys << t.key;
        }
        keys.sort();
        layoutKeys.sort();
        QCOMPARE(layoutKeys, keys);
    }

    void userOrderAppliesToTheBar()
    {
        m_order->setOrder(words("store, about, chat"));
        const auto layout = layoutFor(gates(2, true, true, false));
        QCOMPARE(labels(layout.bar()), words("Store, About, Chat, Submit, More"));
        QCOMPARE(labels(layout.overflow()),
                 words("Recent, Voxlane, Drafts, Dashboard, Map, Account"));
    }

    void gatesFromTheSession_data()
    {
        QTest::addColumn<int>("level"); // 0: nobody signed in
        QTest::addColumn<bool>("chatSwitch");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("nobody signed in")
            << 0 << true << false << words("recent, map, account, about, store");
        QTest::newRow("level 2, chat switched off, demo deployment")
            << 2 << false << true
            << words("submit, drafts, recent, map, account, about, dashboard, media");
        QTest::newRow("level 2, chat on")
            << 2 << true << false
            << words("submit, drafts, recent, map, chat, account, about, dashboard, "
                     "media, store");
    }
    void gatesFromTheSession()
    {
        QFETCH(int, level);
        QFETCH(bool, chatSwitch);
        QFETCH(bool, demo);
        QFETCH(QStringList, keys);
        if (level > 0) {
            AppSession::I().setUser(userOfLevel(level));
        }
        m_settings->chatEnabled = chatSwitch;
        if (demo) {
            QVERIFY(m_env->deployments().applySelection(QStringLiteral("nelvo-demo"),
                                                        {QStringLiteral("nelvo-demo")}));
        }
        const auto gates =
            TabGates::current(AppSession::I(), *m_settings, AppConfig::ofRunningApp());
        QCOMPARE(TabTable::availableKeys(gates), keys);
        QStringList layoutKeys;
        for (const auto& t : TabLayout::current(gates, *m_order).ordered()) {
            layoutKeys << t.key;
        }
        QCOMPARE(layoutKeys, m_order->resolvedOrder(keys));
    }

    void onlyTabKeysHaveATab()
    {
        QCOMPARE(TabTable::allTabs().size(), 16);
        for (const auto& key : TabOrderStore::defaultOrder()) {
            const bool isTab =
                key != QStringLiteral("transcriptions") && key != QStringLiteral("dispatching");
            QCOMPARE(TabTable::tabForKey(key).has_value(), isTab);
        }
        QVERIFY(!TabTable::tabForKey(QStringLiteral("more")));
        QCOMPARE(TabTable::tabForKey(QStringLiteral("media"))->label, QStringLiteral("Voxlane"));
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("negative") << -4 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1");
        QTest::newRow("seven") << 7 << QStringLiteral("7");
        QTest::newRow("ninety-nine") << 99 << QStringLiteral("99");
        QTest::newRow("one hundred") << 100 << QStringLiteral("99+");
        QTest::newRow("many") << 123456 << QStringLiteral("99+");
    }
    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(TabTable::badgeText(count), text);
    }

    void split_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("barEntries");
        QTest::addColumn<int>("overflowRows");
        QTest::addColumn<int>("lastBarIndex");
        QTest::newRow("none") << 0 << 0 << 0 << 0;
        QTest::newRow("one") << 1 << 1 << 0 << 0;
        QTest::newRow("five") << 5 << 5 << 0 << 4;
        QTest::newRow("six") << 6 << 5 << 2 << 4;
        QTest::newRow("sixteen") << 16 << 5 << 12 << 4;
    }
    void split()
    {
        QFETCH(int, tabs);
        QFETCH(int, barEntries);
        QFETCH(int, overflowRows);
        QFETCH(int, lastBarIndex);
        QList<TabItem> ordered;
        for (int i = 0; i < tabs; ++i) {
            ordered << TabItem{QStringLiteral("k%1").arg(i), QString(), QString()};
        }
        const TabLayout layout(ordered);
        QCOMPARE(layout.bar().size(), barEntries);
        QCOMPARE(layout.overflow().size(), overflowRows);
        QCOMPARE(layout.lastBarIndex(), lastBarIndex);
        QCOMPARE(layout.clampIndex(7), lastBarIndex);
        QCOMPARE(layout.clampIndex(-1), 0);
        QCOMPARE(layout.barKeys().size(), overflowRows > 0 ? 4 : tabs);
        if (overflowRows > 0) {
            QCOMPARE(layout.overflow().first().key, QStringLiteral("k4"));
        }
    }

    void storedSelection_data()
    {
        QTest::addColumn<TabGates>("gates");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<TabSelection>("expected");
        const auto level2 = gates(2, true, true, false);
        const auto level1 = gates(1, true, false, false);
        QTest::newRow("nothing stored") << level2 << QString() << TabSelection{0, {}};
        QTest::newRow("a bar tab") << level2 << QStringLiteral("recent") << TabSelection{1, {}};
        QTest::newRow("a padded bar tab")
            << level2 << QStringLiteral(" drafts ") << TabSelection{3, {}};
        QTest::newRow("an overflow tab selects More")
            << level2 << QStringLiteral(" chat") << TabSelection{4, QStringLiteral("chat")};
        QTest::newRow("the More key itself")
            << level2 << QStringLiteral("more") << TabSelection{0, {}};
        QTest::newRow("a tab this level lacks")
            << level2 << QStringLiteral("approvals") << TabSelection{0, {}};
        QTest::newRow("a key of no tab")
            << level2 << QStringLiteral("transcriptions") << TabSelection{0, {}};
        QTest::newRow("last tab without More")
            << level1 << QStringLiteral("store") << TabSelection{4, {}};
        QTest::newRow("chat hidden from level 1")
            << level1 << QStringLiteral("chat") << TabSelection{0, {}};
    }
    void storedSelection()
    {
        QFETCH(TabGates, gates);
        QFETCH(QString, stored);
        QFETCH(TabSelection, expected);
        QCOMPARE(layoutFor(gates).selectionForStoredKey(stored), expected);
    }

    // The user moves the stored tab into the overflow on the settings page: the restore after
    // the change selects More and opens that tab once.
    void storedKeyMovedIntoOverflow()
    {
        const auto g = gates(2, true, true, false);
        TabShellPrefs::saveSelectedKey(QStringLiteral("drafts"), &m_env->prefs());
        QCOMPARE(
            layoutFor(g).selectionForStoredKey(TabShellPrefs::readSelectedKey(&m_env->prefs())),
            (TabSelection{3, {}}));

        awaitTask(m_order->persistShownOrder(
            words("account, submit, recent, media, drafts, dashboard, map, chat, about, store")));
        const auto layout = layoutFor(g);
        QCOMPARE(labels(layout.bar()), words("Account, Submit, Recent, Voxlane, More"));
        const auto selection =
            layout.selectionForStoredKey(TabShellPrefs::readSelectedKey(&m_env->prefs()));
        QCOMPARE(selection, (TabSelection{4, QStringLiteral("drafts")}));

        const auto page = layout.pendingOverflowTab(selection.index, selection.pendingOverflowKey);
        QVERIFY(page);
        QCOMPARE(page->label, QStringLiteral("Drafts"));
        // Only while More is selected, and only for a tab that is in the overflow.
        QVERIFY(!layout.pendingOverflowTab(3, QStringLiteral("drafts")));
        QVERIFY(!layout.pendingOverflowTab(4, QStringLiteral("submit")));
        QVERIFY(!layout.pendingOverflowTab(4, QStringLiteral("  ")));
        QVERIFY(!layoutFor(gates(1, true, false, false))
                     .pendingOverflowTab(4, QStringLiteral("store")));
    }

    // Store, the last of five bar tabs, is selected; on the demo deployment it is gone and the
    // selection moves to the new last entry.
    void barShrinksUnderTheSelection()
    {
        const auto before = layoutFor(gates(1, true, false, false));
        const auto selected = before.selectionForStoredKey(QStringLiteral("store")).index;
        QCOMPARE(selected, 4);
        const auto after = layoutFor(gates(1, true, false, true));
        const auto kept = after.clampIndex(selected);
        QCOMPARE(kept, 3);
        QCOMPARE(after.barTabAt(kept)->label, QStringLiteral("About"));
        QVERIFY(!after.barTabAt(4));
        QCOMPARE(after.selectionForStoredKey(QStringLiteral("store")), (TabSelection{0, {}}));

        // More selected on a level 5 bar; the user drops to level 1 without the scanner right.
        const auto level5 = layoutFor(gates(5, true, true, false));
        const auto level1 = layoutFor(gates(1, true, false, true));
        QCOMPARE(level1.clampIndex(TabLayout::morePosition), 3);
        QVERIFY(level5.barTabAt(TabLayout::morePosition)->key == QStringLiteral("more"));
    }

    void shellPrefs()
    {
        QCOMPARE(TabShellPrefs::readSelectedKey(&m_env->prefs()), QString());
        QCOMPARE(TabShellPrefs::readUnreadCount(&m_env->prefs()), 0);
        m_env->prefs().setString(TabShellPrefs::selectedTabKey, QStringLiteral("  map "));
        m_env->prefs().setInt(TabShellPrefs::chatUnreadCountKey, 12);
        QCOMPARE(TabShellPrefs::readSelectedKey(&m_env->prefs()), QStringLiteral("map"));
        QCOMPARE(TabShellPrefs::readUnreadCount(&m_env->prefs()), 12);

        TabShellPrefs::saveSelectedKey(QStringLiteral("more"), &m_env->prefs());
        QCOMPARE(m_env->prefs().getString(TabShellPrefs::selectedTabKey), QStringLiteral("  map "));
        TabShellPrefs::saveSelectedKey(QStringLiteral("chat"), &m_env->prefs());
        TabShellPrefs::clearUnread(&m_env->prefs());
        QCOMPARE(m_env->prefs().getString(QStringLiteral("QUARN_SELECTED_TAB_KEY")),
                 QStringLiteral("chat"));
        QCOMPARE(m_env->prefs().getInt(QStringLiteral("QUARN_CHAT_UNREAD_COUNT")), 0);
    }
};

QTEST_GUILESS_MAIN(TestTabTable)
#include "test_tab_table.moc"
