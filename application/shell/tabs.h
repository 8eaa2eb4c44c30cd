#pragma once

#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "shell/tab_table.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSize>
#include <functional>

class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class Badge;

// The page of one bar tab, made the first time its tab is selected and kept from then on, so
// that a page behind another tab keeps its state and its timers.
class LazyTabPage : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<Screen*()>;

    LazyTabPage(QString key, Builder builder, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    // Builds the page when it becomes active for the first time.
    void setActive(bool active);
    Screen* page() const { return m_page; }

private:
    QString m_key;
    Builder m_builder;
    QPointer<Screen> m_page;
};

// The More tab's page: one row per overflow tab; a row opens that tab's page over the shell.
class MoreRow;

class MorePage : public Screen {
    Q_OBJECT
public:
    explicit MorePage(QList<TabItem> tabs, std::function<void(const QString& key)> onOpen,
                      QWidget* parent = nullptr);

    void setTabs(const QList<TabItem>& tabs);
    const QList<TabItem>& tabs() const { return m_tabs; }

private:
    QList<TabItem> m_tabs;
    std::function<void(const QString&)> m_onOpen;
    QVBoxLayout* m_rows = nullptr;
    QList<MoreRow*> m_rowWidgets;
};

// The tab shell: the main screen of a signed-in user, a navigation bar over the pages of the
// tabs the user's level and the server's settings allow, in the stored tab order.
class TabsRoot : public Screen {
    Q_OBJECT
public:
    TabsRoot(ZelUser user, AppServices services, QWidget* parent = nullptr);
    ~TabsRoot() override;
    // Work the program said it keeps for this session (a message not sent, edits of a failed
    // save) is lost when the program quits or the session ends.
    QString unsavedWork() const override;

    // The signed-in window is never smaller than this.
    static constexpr QSize minimumWindowSize{420, 380};

    const ZelUser& user() const { return m_user; }
    const AppServices& services() const { return m_services; }

    // The page a tab key shows, made fresh by the factory registered for it; nullptr for keys
    // nobody registered.
    Screen* buildPage(const QString& key) const;

    const TabLayout& tabLayout() const { return m_layout; }
    QTabBar* tabBar() const { return m_tabBar; }
    int selectedIndex() const { return m_selectedIndex; }
    int unreadCount() const { return m_unreadCount; }
    QString pendingOverflowKey() const { return m_pendingOverflowKey; }
    // The kept page of a bar tab, nullptr until it has been built.
    Screen* builtPage(const QString& key) const;
    // The chat tab's badge text, empty when no badge shows.
    QString chatBadgeText() const;

    // Choosing a tab in the bar, as a click does.
    void chooseTab(int index);
    // Re-reads the stored selection and unread count and applies them.
    QCoro::Task<void> loadPrefsAndApply();
    // Refreshes the system settings, loads the tab order, then lays the tabs out again.
    QCoro::Task<void> loadSystemAndTabOrder();

private:
    // The session's available tabs in its stored order.
    TabLayout currentLayout() const;
    void rebuild();
    void rebuildBar();
    // The bar's next (1) or previous (-1) tab, round the ends.
    void stepTab(int step);
    void openOverflowPage(const QString& key);
    bool isOverflowPageOpen(const QString& key) const;
    // Whether a tab of this key is in the current layout, in the bar or the overflow.
    bool isAvailable(const QString& key) const;
    void closeOverflowPagesOfGoneTabs();
    QCoro::Task<void> startLoadPrefsAndApply();
    QCoro::Task<void> startLoadSystemAndTabOrder();

    ZelUser m_user;
    AppServices m_services;
    TabLayout m_layout;
    int m_selectedIndex = 0;
    int m_unreadCount = 0;
    QString m_pendingOverflowKey;
    bool m_rebuilding = false;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QTabBar* m_tabBar = nullptr;
    QPointer<Badge> m_chatBadge;
    QHash<QString, LazyTabPage*> m_pages;
    QList<QPointer<Screen>> m_overflowPages;
};
