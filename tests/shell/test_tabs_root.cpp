// The tab shell as the user sees it: the bar and the More page per level, the chat badge, the
// stored selection with its overflow page, and the bar shrinking under the selection.
#include "platform/preference_store.h"
#include "shell/page_registry.h"
#include "shell/tabs.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "support/screen_fixture.h"
#include "ui/app_lifecycle.h"
#include "ui/theme.h"

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace Qt::StringLiterals;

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

QStringList barLabels(const TabsRoot* shell)
{
    QStringList labels;
    for (int i = 0; i < shell->tabBar()->count(); ++i) {
        labels << shell->tabBar()->tabText(i);
    }
    return labels;
}

QStringList moreRows(const Screen* more)
{
    QStringList rows;
    for (auto* row : more->findChildren<QPushButton*>(QStringLiteral("moreRow"))) {
        rows << row->accessibleName();
    }
    return rows;
}

// A page of another area, as the shell sees it: a screen with its tab's title.
Screen* titledPage(const QString& title)
{
    auto* page = new Screen;
    page->setTitle(title);
    return page;
}

// Every tab key with a titled page, as a build with every area registers them.
void registerTitledPages(PageRegistry& pages)
{
    for (const TabItem& tab : TabTable::allTabs()) {
        pages.add(tab.key, [title = tab.label](const PageContext&) { return titledPage(title); });
    }
}

void resume()
{
    AppLifecycle::instance().handleStateChange(Qt::ApplicationActive);
    AppLifecycle::instance().handleStateChange(Qt::ApplicationInactive);
    AppLifecycle::instance().handleStateChange(Qt::ApplicationActive);
}
} // namespace

class TestTabsRoot : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;

    TabsRoot* openShell(const ZelUser& user)
    {
        m_f->signIn(user);
        auto* shell = new TabsRoot(user, m_f->services());
        m_f->nav->push(shell);
        return shell;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Pages whose screens live in other areas: titled stand-ins.
        AppServices::addPageRegistrations(registerTitledPages);
    }
    void init() { m_f = std::make_unique<ScreenFixture>(); }
    void cleanup() { m_f.reset(); }

    void barAndMorePerLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("media");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QStringList>("more");
        QTest::newRow("level 1: five tabs, no More")
            << 1 << false << words("Recent, Map, Account, About, Store") << QStringList();
        QTest::newRow("level 1 with the scanner right: six tabs")
            << 1 << true << words("Recent, Voxlane, Map, Account, More") << words("About, Store");
        QTest::newRow("level 2") << 2 << true << words("Submit, Recent, Voxlane, Drafts, More")
                                 << words("Dashboard, Map, Chat, Account, About, Store");
        QTest::newRow("level 5")
            << 5 << true << words("Submit, Recent, Voxlane, Drafts, More")
            << words("Approvals, Dashboard, Map, Chat, Applications, Account, About, Change Log, "
                     "Filter Report, Agencies, System");
    }
    void barAndMorePerLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, media);
        QFETCH(QStringList, bar);
        QFETCH(QStringList, more);
        auto user = ScreenFixture::user(level);
        user.canUseMediaPortal = media;
        TabsRoot* shell = openShell(user);
        QCOMPARE(barLabels(shell), bar);
        // Only the selected tab's page exists before anything is chosen.
        QVERIFY(shell->builtPage(shell->tabLayout().bar().first().key));
        QVERIFY(!shell->builtPage(shell->tabLayout().bar().at(1).key));
        if (more.isEmpty()) {
            return;
        }
        shell->tabBar()->setCurrentIndex(4);
        Screen* morePage = shell->builtPage(TabKeys::more);
        QVERIFY(morePage);
        QCOMPARE(morePage->title(), QStringLiteral("More"));
        QCOMPARE(moreRows(morePage), more);
        // Choosing More stores nothing.
        QCOMPARE(m_f->env.prefs().getString(TabShellPrefs::selectedTabKey), std::nullopt);
    }

    void moreRowOpensThePageOverTheShell()
    {
        TabsRoot* shell = openShell(ScreenFixture::user(2));
        shell->tabBar()->setCurrentIndex(4);
        auto rows =
            shell->builtPage(TabKeys::more)->findChildren<QPushButton*>(QStringLiteral("moreRow"));
        QVERIFY(rows.size() == 6);
        rows.at(1)->click();
        QCOMPARE(m_f->nav->depth(), 2);
        QCOMPARE(m_f->nav->top()->title(), QStringLiteral("Map"));
        QCOMPARE(shell->selectedIndex(), 4);
        QCOMPARE(m_f->env.prefs().getString(TabShellPrefs::selectedTabKey), std::nullopt);
    }

    // The overflow changes under an open More page (a setting switches a tab on or off): the
    // rows take the new tabs in place, so the row with the focus keeps it and opens its new tab.
    void moreRowsAreRefilledInPlace()
    {
        QStringList opened;
        const QList<TabItem> before{{TabKeys::map, u"Map"_s, u"map"_s},
                                    {TabKeys::chat, u"Chat"_s, u"chat"_s},
                                    {TabKeys::account, u"Account"_s, u"person"_s}};
        auto* more = new MorePage(before, [&opened](const QString& key) { opened << key; });
        m_f->nav->push(more);
        const auto rows = [more] {
            return more->findChildren<QPushButton*>(QStringLiteral("moreRow"));
        };
        const auto drawn = [](QWidget* row) {
            return WidgetHelpers::labelTextsInReadingOrder(row);
        };
        QCOMPARE(rows().size(), 3);
        const QPointer<QPushButton> second = rows().at(1);
        QCOMPARE(drawn(second), QStringList{u"Chat"_s});
        second->setFocus();
        QCOMPARE(more->window()->focusWidget(), second.data());

        more->setTabs({{TabKeys::map, u"Map"_s, u"map"_s},
                       {TabKeys::account, u"Account"_s, u"person"_s},
                       {TabKeys::about, u"About"_s, u"info"_s}});
        QVERIFY(second);
        QCOMPARE(rows().size(), 3);
        QCOMPARE(drawn(second), QStringList{u"Account"_s});
        QCOMPARE(more->window()->focusWidget(), second.data());
        second->click();
        QCOMPARE(opened, QStringList{TabKeys::account});

        // Fewer tabs remove rows from the end only.
        more->setTabs(
            {{TabKeys::map, u"Map"_s, u"map"_s}, {TabKeys::about, u"About"_s, u"info"_s}});
        QVERIFY(second);
        QCOMPARE(rows().size(), 2);
        QCOMPARE(drawn(second), QStringList{u"About"_s});
        QCOMPARE(more->window()->focusWidget(), second.data());
    }

    void pagesComeFromTheRegistry()
    {
        // An area that brings its own page registers it after the others.
        AppServices services = m_f->services();
        auto registry = std::make_shared<PageRegistry>();
        registerTitledPages(*registry);
        QList<qint64> madeFor;
        registry->add(TabKeys::recent, [&madeFor](const PageContext& context) {
            madeFor << context.user.id;
            auto* page = new Screen;
            page->setTitle(QStringLiteral("Live Feed"));
            return page;
        });
        registry->add(TabKeys::about, [](const PageContext&) {
            auto* page = new Screen;
            page->setTitle(QStringLiteral("About This Build"));
            return page;
        });
        services.pages = registry;

        auto user = ScreenFixture::user(1, 77);
        user.canUseMediaPortal = true;
        m_f->signIn(user);
        auto* shell = new TabsRoot(user, services);
        m_f->nav->push(shell);
        QCOMPARE(barLabels(shell).first(), QStringLiteral("Recent"));
        QVERIFY(WidgetHelpers::labelTexts(shell).contains(QStringLiteral("Live Feed")));
        QCOMPARE(madeFor, QList<qint64>{77});

        // Pages opened from the More page are made the same way.
        shell->tabBar()->setCurrentIndex(4);
        const auto rows =
            shell->builtPage(TabKeys::more)->findChildren<QPushButton*>(QStringLiteral("moreRow"));
        QCOMPARE(rows.first()->accessibleName(), QStringLiteral("About"));
        rows.first()->click();
        QCOMPARE(m_f->nav->depth(), 2);
        QVERIFY(WidgetHelpers::labelTexts(m_f->nav->top())
                    .contains(QStringLiteral("About This Build")));
    }

    void unregisteredKeyLeavesTheTabEmpty()
    {
        AppServices services = m_f->services();
        auto registry = std::make_shared<PageRegistry>();
        registry->add(TabKeys::map, [](const PageContext&) { return new Screen; });
        services.pages = registry;
        auto* shell = new TabsRoot(ScreenFixture::user(1), services);
        m_f->nav->push(shell);
        QCOMPARE(barLabels(shell).first(), QStringLiteral("Recent"));
        QVERIFY(!shell->builtPage(TabKeys::recent));
        QVERIFY(!shell->buildPage(TabKeys::recent));
        shell->tabBar()->setCurrentIndex(1);
        QVERIFY(shell->builtPage(TabKeys::map));
        // Back on the tab nobody registered: still empty, and the shell still answers.
        shell->tabBar()->setCurrentIndex(0);
        QCOMPARE(shell->selectedIndex(), 0);
        QVERIFY(!shell->builtPage(TabKeys::recent));
        QCOMPARE(m_f->nav->depth(), 1);
    }

    // A More row whose page nobody registered opens nothing over the shell, and the other rows
    // still open theirs.
    void unregisteredOverflowKeyOpensNothing()
    {
        AppServices services = m_f->services();
        auto registry = std::make_shared<PageRegistry>();
        registry->add(TabKeys::map,
                      [](const PageContext&) { return titledPage(QStringLiteral("Map")); });
        services.pages = registry;
        auto user = ScreenFixture::user(2);
        user.canUseMediaPortal = true;
        m_f->signIn(user);
        auto* shell = new TabsRoot(user, services);
        m_f->nav->push(shell);
        shell->tabBar()->setCurrentIndex(4);
        Screen* more = shell->builtPage(TabKeys::more);
        QVERIFY(more);
        QCOMPARE(moreRows(more), words("Dashboard, Map, Chat, Account, About, Store"));
        auto rows = more->findChildren<QPushButton*>(QStringLiteral("moreRow"));
        rows.at(0)->click();
        QCOMPARE(m_f->nav->depth(), 1);
        QCOMPARE(m_f->nav->top(), shell);
        rows.at(1)->click();
        QCOMPARE(m_f->nav->depth(), 2);
        QCOMPARE(m_f->nav->top()->title(), QStringLiteral("Map"));
    }

    void pagesAreKeptBehindOtherTabs()
    {
        TabsRoot* shell = openShell(ScreenFixture::user(2));
        Screen* submit = shell->builtPage(TabKeys::submit);
        shell->tabBar()->setCurrentIndex(1);
        QCOMPARE(m_f->env.prefs().getString(TabShellPrefs::selectedTabKey),
                 std::optional(TabKeys::recent));
        QVERIFY(shell->builtPage(TabKeys::recent));
        shell->tabBar()->setCurrentIndex(0);
        QCOMPARE(shell->builtPage(TabKeys::submit), submit);
    }

    // The keyboard moves between the bar's tabs, round the ends.
    void keysMoveBetweenTabs_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        const int ctrl = int(Qt::ControlModifier);
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Tab") << 0 << int(Qt::Key_Tab) << ctrl << 1;
        QTest::newRow("Ctrl+Page Down") << 1 << int(Qt::Key_PageDown) << ctrl << 2;
        QTest::newRow("Ctrl+Shift+Tab") << 2 << int(Qt::Key_Backtab) << ctrlShift << 1;
        QTest::newRow("Ctrl+Page Up") << 1 << int(Qt::Key_PageUp) << ctrl << 0;
        QTest::newRow("Ctrl+Tab from the last") << 4 << int(Qt::Key_Tab) << ctrl << 0;
        QTest::newRow("Ctrl+Shift+Tab from the first")
            << 0 << int(Qt::Key_Backtab) << ctrlShift << 4;
    }
    void keysMoveBetweenTabs()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        QVERIFY(KeyHelpers::activate(m_f->window.get()));
        TabsRoot* shell = openShell(ScreenFixture::user(2));
        shell->tabBar()->setCurrentIndex(from);
        shell->tabBar()->setFocus(Qt::OtherFocusReason);
        KeyHelpers::press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shell->selectedIndex(), to);
        Screen* shown = shell->builtPage(shell->tabLayout().bar().at(to).key);
        QVERIFY(shown && shown->isVisible());
    }

    void chatBadge_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("seven") << 7 << QStringLiteral("7");
        QTest::newRow("ninety-nine") << 99 << QStringLiteral("99");
        QTest::newRow("a hundred") << 100 << QStringLiteral("99+");
        QTest::newRow("many") << 4321 << QStringLiteral("99+");
    }
    void chatBadge()
    {
        QFETCH(int, stored);
        QFETCH(QString, badge);
        m_f->env.prefs().setInt(TabShellPrefs::chatUnreadCountKey, stored);
        // Chat among the first four, so that it sits in the bar.
        m_f->env.prefs().setStringList(TabOrderStore::storageKey, {TabKeys::chat, TabKeys::submit});
        TabsRoot* shell = openShell(ScreenFixture::user(2));
        QCOMPARE(shell->tabBar()->tabText(0), QStringLiteral("Chat"));
        QCOMPARE(shell->chatBadgeText(), badge);
        // Choosing the chat tab clears the count, stored and shown.
        shell->tabBar()->setCurrentIndex(1);
        shell->tabBar()->setCurrentIndex(0);
        QCOMPARE(m_f->env.prefs().getInt(TabShellPrefs::chatUnreadCountKey),
                 std::optional<qint64>(0));
        QCOMPARE(shell->chatBadgeText(), QString());
    }

    void storedKeyInTheOverflowOpensItsPageOnce()
    {
        m_f->env.prefs().setString(TabShellPrefs::selectedTabKey, TabKeys::about);
        const QPointer<TabsRoot> shell = openShell(ScreenFixture::user(2));
        QCOMPARE(shell->selectedIndex(), 4);
        QTRY_COMPARE(m_f->nav->depth(), 2);
        QCOMPARE(m_f->nav->top()->title(), QStringLiteral("About"));
        QVERIFY(shell);
        QCOMPARE(shell->pendingOverflowKey(), QString());

        // Resumes and order notifications re-apply the key; the open page is not stacked again.
        resume();
        resume();
        awaitTask(m_f->order.persist());
        QTest::qWait(50);
        QCOMPARE(m_f->nav->depth(), 2);

        // Once it is closed, the next resume opens it again over the More page.
        m_f->nav->pop();
        QTRY_COMPARE(m_f->nav->depth(), 1);
        resume();
        QTRY_COMPARE(m_f->nav->depth(), 2);
        QCOMPARE(m_f->nav->top()->title(), QStringLiteral("About"));
    }

    void resumeReturnsFromMoreToTheStoredTab()
    {
        const QPointer<TabsRoot> shell = openShell(ScreenFixture::user(2));
        shell->tabBar()->setCurrentIndex(3);
        shell->tabBar()->setCurrentIndex(4);
        QCOMPARE(shell->selectedIndex(), 4);
        resume();
        QTRY_COMPARE(shell->selectedIndex(), 3);
        QVERIFY(shell);
        QCOMPARE(shell->tabBar()->currentIndex(), 3);
    }

    void theBarShrinksUnderTheSelection()
    {
        // Level 1 off the demo deployment: Recent, Map, Account, About, Store; Store selected.
        const QPointer<TabsRoot> shell = openShell(ScreenFixture::user(1));
        shell->tabBar()->setCurrentIndex(4);
        QCOMPARE(shell->tabBar()->tabText(4), QStringLiteral("Store"));
        // On the demo deployment there is no store: the new last entry is selected and built.
        NelvoDeployment demo = m_f->env.deployments().catalog().first();
        QCOMPARE(demo.id, NelvoDeploymentStore::demoId);
        QVERIFY(m_f->env.deployments().applySelection(demo.id, {demo.id}));
        awaitTask(shell->loadSystemAndTabOrder());
        QVERIFY(shell);
        QCOMPARE(barLabels(shell), words("Recent, Map, Account, About"));
        QCOMPARE(shell->selectedIndex(), 3);
        QVERIFY(shell->builtPage(TabKeys::about));
        QVERIFY(!shell->builtPage(TabKeys::store));
    }

    void everyTabFitsANarrowWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("the smallest window") << TabsRoot::minimumWindowSize.width();
        QTest::newRow("1600 wide") << 1600;
    }
    void everyTabFitsANarrowWindow()
    {
        QFETCH(int, width);
        // The bar as the program draws it, with the theme's padding round each label.
        Theme::apply(m_f->themes.themeData());
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto user = ScreenFixture::user(5);
        user.canUseMediaPortal = true;
        const QPointer<TabsRoot> shell = openShell(user);
        QCOMPARE(barLabels(shell), words("Submit, Recent, Voxlane, Drafts, More"));
        QVERIFY2(shell->minimumSizeHint().width() <= width,
                 qPrintable(QString::number(shell->minimumSizeHint().width())));
        m_f->window->resize(width, TabsRoot::minimumWindowSize.height());
        m_f->nav->resize(m_f->window->size());
        QTRY_COMPARE(shell->size(), m_f->window->size());
        WidgetHelpers::settle();
        QVERIFY(shell);
        QTabBar* bar = shell->tabBar();
        const QRect window = m_f->window->rect();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab(bar->mapTo(m_f->window.get(), bar->tabRect(i).topLeft()),
                            bar->tabRect(i).size());
            QVERIFY2(window.contains(tab), qPrintable(bar->tabText(i)));
            QCOMPARE(bar->tabAt(bar->tabRect(i).center()), i);
        }
    }

    void aStoredKeyOfATabSwitchedOffSelectsTheFirst()
    {
        // The last session ended on the chat, and the settings saved since then switch chat off:
        // the start must not open the chat over the More page.
        m_f->env.prefs().setString(TabShellPrefs::selectedTabKey, TabKeys::chat);
        SystemSettingsSnapshot off;
        off.chatEnabled = false;
        m_f->env.prefs().setString(SystemSettingsStore::cacheKey,
                                   QString::fromStdString(off.toJson().dump()));
        const QPointer<TabsRoot> shell = openShell(ScreenFixture::user(2));
        awaitTask(shell->loadSystemAndTabOrder());
        QCoreApplication::processEvents();
        QVERIFY(shell);
        QCOMPARE(shell->selectedIndex(), 0);
        QCOMPARE(m_f->nav->depth(), 1);
        QCOMPARE(barLabels(shell), words("Submit, Recent, Voxlane, Drafts, More"));
        shell->tabBar()->setCurrentIndex(4);
        QCOMPARE(moreRows(shell->builtPage(TabKeys::more)),
                 words("Dashboard, Map, Account, About, Store"));
        QCOMPARE(m_f->nav->depth(), 1);
    }

    void aTabGoneBeforeTheFrameOpensNoPage()
    {
        // The stored chat sits in the overflow and its page is due after the first frame, but
        // the settings switch chat off and the shell lays its tabs out again before that frame.
        m_f->env.prefs().setString(TabShellPrefs::selectedTabKey, TabKeys::chat);
        const QPointer<TabsRoot> shell = openShell(ScreenFixture::user(2));
        QCOMPARE(shell->selectedIndex(), 4);
        QCOMPARE(shell->pendingOverflowKey(), TabKeys::chat);
        m_f->settings.chatEnabled = false;
        shell->chooseTab(4);
        bool framePassed = false;
        shell->afterNextFrame([&framePassed]() { framePassed = true; });
        QTRY_VERIFY(framePassed);
        WidgetHelpers::settle();
        QCOMPARE(m_f->nav->depth(), 1);
        QVERIFY(shell);
        QCOMPARE(moreRows(shell->builtPage(TabKeys::more)),
                 words("Dashboard, Map, Account, About, Store"));
    }

    void aStoredKeyNoTabHasSelectsTheFirst()
    {
        m_f->env.prefs().setString(TabShellPrefs::selectedTabKey, QStringLiteral("transcriptions"));
        TabsRoot* shell = openShell(ScreenFixture::user(2));
        QCOMPARE(shell->selectedIndex(), 0);
        QCOMPARE(m_f->nav->depth(), 1);
    }
};

QTEST_MAIN(TestTabsRoot)
#include "test_tabs_root.moc"
