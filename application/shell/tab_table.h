#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class AppConfig;
class AppSession;
class PreferenceStore;
class SystemSettingsStore;
class TabOrderStore;

// One tab of the shell, without its page: the widget layer attaches a page builder per key.
// iconName is the Material icon's name ("add_box", "info_outline", "newspaper_outlined").
struct TabItem {
    QString key;
    QString label;
    QString iconName;

    bool operator==(const TabItem&) const = default;
};

namespace TabKeys {
inline const QString submit = QStringLiteral("submit");
inline const QString drafts = QStringLiteral("drafts");
inline const QString approvals = QStringLiteral("approvals");
inline const QString recent = QStringLiteral("recent");
inline const QString map = QStringLiteral("map");
inline const QString chat = QStringLiteral("chat");
inline const QString account = QStringLiteral("account");
inline const QString about = QStringLiteral("about");
inline const QString dashboard = QStringLiteral("dashboard");
inline const QString media = QStringLiteral("media");
inline const QString applications = QStringLiteral("applications");
inline const QString changeLog = QStringLiteral("change_log");
inline const QString filterReport = QStringLiteral("filter_report");
inline const QString agencies = QStringLiteral("agencies");
inline const QString systemConfig = QStringLiteral("system");
inline const QString store = QStringLiteral("store");
inline const QString more = QStringLiteral("more");
} // namespace TabKeys

// What decides which tabs exist, read once per computation so that one build sees one state.
struct TabGates {
    int level = 1; // of the session's user; 1 when nobody is signed in
    bool chatEnabled = true;
    bool canUseMediaPortal = false;
    bool isDemoDeployment = false;

    // From the session, the system settings and the deployment in use as they are now.
    static TabGates current(const AppSession& session, const SystemSettingsStore& settings,
                            const AppConfig& deployment);
};

class TabTable {
public:
    TabTable() = delete;

    // The sixteen tabs with their label and icon, in the shell's table order, whether
    // available or not.
    static const QList<TabItem>& allTabs();
    // Label and icon of a tab key; nullopt for keys that belong to no tab.
    static std::optional<TabItem> tabForKey(const QString& key);
    static TabItem moreTab();

    // The tabs the gates allow, in table order, each key once.
    static QList<TabItem> availableTabItems(const TabGates& gates);
    static QStringList availableKeys(const TabGates& gates);
    // The available tabs in the user's order.
    static QList<TabItem> orderedTabs(const QList<TabItem>& available, const TabOrderStore& order);

    // The chat tab's badge: empty for no badge, the count up to 99, then "99+".
    static QString badgeText(int unreadCount);
};

// The stored key a restore found: the bar position to select, and the overflow tab to open
// over the More page (empty when none).
struct TabSelection {
    int index = 0;
    QString pendingOverflowKey;

    bool operator==(const TabSelection&) const = default;
};

// The ordered tabs split into the navigation bar (at most five entries) and the overflow.
class TabLayout {
public:
    static constexpr int maxBarEntries = 5;
    static constexpr int morePosition = maxBarEntries - 1;

    explicit TabLayout(QList<TabItem> ordered = {});
    // The available tabs of the gates in the stored order.
    static TabLayout current(const TabGates& gates, const TabOrderStore& order);

    // The lists of a temporary layout are handed out by value, so that
    // `for (auto& t : TabLayout::current(gates, order).bar())` does not walk a destroyed list.
    const QList<TabItem>& ordered() const& { return m_ordered; }
    QList<TabItem> ordered() && { return std::move(m_ordered); }
    // With an overflow: the first four tabs and the More tab.
    const QList<TabItem>& bar() const& { return m_bar; }
    QList<TabItem> bar() && { return std::move(m_bar); }
    const QList<TabItem>& overflow() const& { return m_overflow; }
    QList<TabItem> overflow() && { return std::move(m_overflow); }
    bool hasOverflow() const { return !m_overflow.isEmpty(); }
    // The keys of the bar's tabs, the More tab not counted.
    QStringList barKeys() const;

    // The last bar position, 0 when the bar is empty.
    int lastBarIndex() const;
    // An index kept between 0 and the last bar position.
    int clampIndex(int index) const;
    // The bar tab at a position, nullopt outside the bar.
    std::optional<TabItem> barTabAt(int index) const;

    // The selection a stored key gives: its bar position, or the More tab and the key as the
    // pending overflow page; a key no tab has selects the first tab.
    TabSelection selectionForStoredKey(const QString& storedKey) const;
    // The overflow tab to open over the More page while More is selected, nullopt when there
    // is none; the caller empties its pending key either way.
    std::optional<TabItem> pendingOverflowTab(int selectedIndex, const QString& pendingKey) const;

private:
    QList<TabItem> m_ordered;
    QList<TabItem> m_bar;
    QList<TabItem> m_overflow;
};

// The shell's own preference keys, global: scoped neither by user nor by deployment.
class TabShellPrefs {
public:
    static inline const QString selectedTabKey = QStringLiteral("QUARN_SELECTED_TAB_KEY");
    static inline const QString chatUnreadCountKey = QStringLiteral("QUARN_CHAT_UNREAD_COUNT");

    // prefs: the running program's store (never null).
    // Trimmed; empty when absent.
    static QString readSelectedKey(const PreferenceStore* prefs);
    // 0 when absent.
    static int readUnreadCount(const PreferenceStore* prefs);
    // Stores the key of a tab chosen in the bar; the More tab is never stored.
    static void saveSelectedKey(const QString& key, PreferenceStore* prefs);
    static void clearUnread(PreferenceStore* prefs);
};
