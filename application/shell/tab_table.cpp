/*
 * Decides which tabs a user gets, puts them in the user's order and splits them between the
 * navigation bar and the More page. TabGates::current() takes a snapshot of the session, settings
 * and deployment; the table is filtered by it, TabOrderStore orders the keys, and TabLayout makes
 * the split. TabLayout also turns a stored tab key back into a bar position, with a pending
 * overflow key if the tab lies behind More. The preference functions at the end read and write
 * that key and the chat's unread count.
 */
#include "shell/tab_table.h"

#include "backend/app_config.h"
#include "backend/app_session.h"
#include "backend/json_read.h"
#include "backend/system_settings_store.h"
#include "platform/preference_store.h"
#include "shell/tab_order_store.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace {
// The rules are not all minimum levels: drafts stops at 5, the change log and system tabs need
// exactly 5, and the store tab is for levels up to 2. A level of 6 would therefore keep submit and
// approvals but lose drafts.
bool isAvailable(const QString& key, const TabGates& g)
{
    namespace K = TabKeys;
    if (key == K::submit || key == K::dashboard)
        return g.level >= 2;
    if (key == K::drafts)
        return g.level >= 2 && g.level <= 5;
    if (key == K::approvals || key == K::applications || key == K::filterReport ||
        key == K::agencies)
        return g.level >= 4;
    if (key == K::recent || key == K::map || key == K::account || key == K::about)
        return true;
    if (key == K::chat)
        return g.level >= 2 && g.chatEnabled;
    // Media depends on the session's own permission and not on the level.
    if (key == K::media)
        return g.canUseMediaPortal;
    if (key == K::changeLog || key == K::systemConfig)
        return g.level == 5;
    if (key == K::store)
        return g.level <= 2 && !g.isDemoDeployment;
    // A key without a rule above is unavailable, so a tab added to allTabs() stays hidden until it
    // gets one here.
    return false;
}
} // namespace

// The values are copied, so later changes to the session or settings do not affect a snapshot
// already taken.
TabGates TabGates::current(const AppSession& session, const SystemSettingsStore& settings,
                           const AppConfig& deployment)
{
    TabGates g;
    g.level = session.user() ? session.user()->userlevel : 1;
    g.chatEnabled = settings.chatEnabled;
    g.canUseMediaPortal = session.canUseMediaPortal();
    g.isDemoDeployment = deployment.isDemoDeployment();
    return g;
}

// The place in this table does not set the place in the bar: orderedTabs() follows the user's
// order and then the default one. Each key here also needs a rule in isAvailable().
const QList<TabItem>& TabTable::allTabs()
{
    namespace K = TabKeys;
    static const QList<TabItem> tabs = {
        {K::submit, QStringLiteral("Submit"), QStringLiteral("add_box")},
        {K::drafts, QStringLiteral("Drafts"), QStringLiteral("description")},
        {K::approvals, QStringLiteral("Approvals"), QStringLiteral("verified_user")},
        {K::recent, QStringLiteral("Recent"), QStringLiteral("notifications")},
        {K::map, QStringLiteral("Map"), QStringLiteral("map")},
        {K::chat, QStringLiteral("Chat"), QStringLiteral("chat_bubble")},
        {K::account, QStringLiteral("Account"), QStringLiteral("person")},
        {K::about, QStringLiteral("About"), QStringLiteral("info_outline")},
        {K::dashboard, QStringLiteral("Dashboard"), QStringLiteral("dashboard_outlined")},
        {K::media, QStringLiteral("Voxlane"), QStringLiteral("newspaper_outlined")},
        {K::applications, QStringLiteral("Applications"),
         QStringLiteral("assignment_ind_outlined")},
        {K::changeLog, QStringLiteral("Change Log"), QStringLiteral("history")},
        {K::filterReport, QStringLiteral("Filter Report"), QStringLiteral("filter_alt_outlined")},
        {K::agencies, QStringLiteral("Agencies"), QStringLiteral("apartment")},
        {K::systemConfig, QStringLiteral("System"), QStringLiteral("settings")},
        {K::store, QStringLiteral("Store"), QStringLiteral("store")},
    };
    return tabs;
}

// The More key is not in the table, so it gives nullopt; moreTab() supplies that entry.
std::optional<TabItem> TabTable::tabForKey(const QString& key)
{
    for (const auto& tab : allTabs()) {
        if (tab.key == key) {
            return tab;
        }
    }
    return std::nullopt;
}

TabItem TabTable::moreTab()
{
    return {TabKeys::more, QStringLiteral("More"), QStringLiteral("more_horiz")};
}

QList<TabItem> TabTable::availableTabItems(const TabGates& gates)
{
    QList<TabItem> result;
    for (const auto& tab : allTabs()) {
        if (isAvailable(tab.key, gates)) {
            result << tab;
        }
    }
    return result;
}

QStringList TabTable::availableKeys(const TabGates& gates)
{
    QStringList keys;
    for (const auto& tab : availableTabItems(gates)) {
        keys << tab.key;
    }
    return keys;
}

// The order store works on keys alone, so the hash leads back from each key to its tab.
// resolvedOrder() returns just the keys it was given, so the lookup below finds a tab for each
// one.
QList<TabItem> TabTable::orderedTabs(const QList<TabItem>& available, const TabOrderStore& order)
{
    QHash<QString, TabItem> byKey;
    QStringList keys;
    for (const auto& tab : available) {
        if (!byKey.contains(tab.key)) {
            byKey.insert(tab.key, tab);
            keys << tab.key;
        }
    }
    QList<TabItem> result;
    for (const auto& key : order.resolvedOrder(keys)) {
        result << byKey.value(key);
    }
    return result;
}

// A count of 99 gives "99" and 100 gives "99+"; zero and negative counts give no badge.
QString TabTable::badgeText(int unreadCount)
{
    if (unreadCount <= 0) {
        return QString();
    }
    return unreadCount >= 100 ? QStringLiteral("99+") : QString::number(unreadCount);
}

// Five tabs fill the bar with no overflow. With six, the bar holds the first four and More, and
// the other two overflow, so More never stands for a single tab.
TabLayout::TabLayout(QList<TabItem> ordered) : m_ordered(std::move(ordered))
{
    if (m_ordered.size() > maxBarEntries) {
        m_bar = m_ordered.mid(0, morePosition);
        m_bar << TabTable::moreTab();
        m_overflow = m_ordered.mid(morePosition);
    } else {
        m_bar = m_ordered;
    }
}

TabLayout TabLayout::current(const TabGates& gates, const TabOrderStore& order)
{
    return TabLayout(TabTable::orderedTabs(TabTable::availableTabItems(gates), order));
}

// More is the last bar entry, so leaving it out does not shift the others and an index in this
// list is also a bar position.
QStringList TabLayout::barKeys() const
{
    QStringList keys;
    for (const auto& tab : m_bar) {
        if (!(hasOverflow() && tab.key == TabKeys::more)) {
            keys << tab.key;
        }
    }
    return keys;
}

// Returning 0 and not -1 for an empty bar keeps the range in clampIndex() valid, as std::clamp
// needs a lower bound no greater than the upper one.
int TabLayout::lastBarIndex() const
{
    return m_bar.isEmpty() ? 0 : int(m_bar.size()) - 1;
}

int TabLayout::clampIndex(int index) const
{
    return std::clamp(index, 0, lastBarIndex());
}

// The range test also covers the index of -1 that a QTabBar reports when it has no current tab.
std::optional<TabItem> TabLayout::barTabAt(int index) const
{
    if (index < 0 || index >= m_bar.size()) {
        return std::nullopt;
    }
    return m_bar[index];
}

// With seven tabs, the key of the third gives index 2, while the key of the sixth gives index 4,
// the More tab, and is kept as the pending key. A blank or unknown key leaves index 0 and no
// pending key.
TabSelection TabLayout::selectionForStoredKey(const QString& storedKey) const
{
    const auto key = JsonRead::trim(storedKey);
    TabSelection selection;
    if (key.isEmpty()) {
        return selection;
    }
    const auto inBar = barKeys().indexOf(key);
    if (inBar >= 0) {
        selection.index = int(inBar);
    } else if (std::any_of(m_overflow.cbegin(), m_overflow.cend(),
                           [&](const TabItem& t) { return t.key == key; })) {
        selection.index = morePosition;
        selection.pendingOverflowKey = key;
    }
    selection.index = clampIndex(selection.index);
    return selection;
}

// Without an overflow, position 4 may hold an ordinary tab, so the index alone does not prove that
// More is selected. A pending key that has since moved to the bar or become unavailable also gives
// nullopt.
std::optional<TabItem> TabLayout::pendingOverflowTab(int selectedIndex,
                                                     const QString& pendingKey) const
{
    const auto key = JsonRead::trim(pendingKey);
    if (!hasOverflow() || selectedIndex != morePosition || key.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& tab : m_overflow) {
        if (tab.key == key) {
            return tab;
        }
    }
    return std::nullopt;
}

QString TabShellPrefs::readSelectedKey(const PreferenceStore* prefs)
{
    return JsonRead::trim(prefs->getString(selectedTabKey).value_or(QString()));
}

// The count is clamped as a 64-bit value before it is narrowed, so a stored 5000000000 becomes the
// largest int and does not wrap round.
int TabShellPrefs::readUnreadCount(const PreferenceStore* prefs)
{
    const auto count = prefs->getInt(chatUnreadCountKey).value_or(0);
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// A failure of the store is not caught here; TabsRoot::chooseTab() logs it and keeps the new
// selection.
void TabShellPrefs::saveSelectedKey(const QString& key, PreferenceStore* prefs)
{
    // The More tab is only a way into the overflow; a restore must land on a real tab.
    if (key == TabKeys::more) {
        return;
    }
    prefs->setString(selectedTabKey, key);
}

// Writes a zero and does not remove the entry; readUnreadCount() gives 0 in both cases.
void TabShellPrefs::clearUnread(PreferenceStore* prefs)
{
    prefs->setInt(chatUnreadCountKey, 0);
}
