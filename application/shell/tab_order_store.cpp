/*
 * Keeps the user's tab order in memory and in the preference store, and computes the orders that
 * the shell and the settings page need. The stored list may be stale or incomplete, so load()
 * normalises it, and resolvedOrder() later narrows it to the keys a caller can show. A drop passes
 * through orderAfterDrop() for the shown keys, then mergedOrder() for the full list, and persist()
 * writes the result and signals the change.
 */
#include "shell/tab_order_store.h"

#include "backend/json_read.h"
#include "platform/preference_store.h"

#include <QSet>
#include <algorithm>

const QStringList& TabOrderStore::defaultOrder()
{
    static const QStringList keys = {
        QStringLiteral("submit"),
        QStringLiteral("recent"),
        QStringLiteral("transcriptions"),
        QStringLiteral("media"),
        QStringLiteral("dispatching"),
        QStringLiteral("drafts"),
        QStringLiteral("approvals"),
        QStringLiteral("dashboard"),
        QStringLiteral("map"),
        QStringLiteral("chat"),
        QStringLiteral("applications"),
        QStringLiteral("account"),
        QStringLiteral("about"),
        QStringLiteral("change_log"),
        QStringLiteral("filter_report"),
        QStringLiteral("agencies"),
        QStringLiteral("system"),
        QStringLiteral("store"),
    };
    return keys;
}

// Starting from the default order lets resolvedOrder() give a usable answer before load() has run.
TabOrderStore::TabOrderStore(PreferenceStore* prefs, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_order(defaultOrder())
{
}

PreferenceStore& TabOrderStore::prefs() const
{
    return *m_prefs;
}

// The loaded flag is set after the read, so a read that throws leaves it false and the next call
// tries again.
QCoro::Task<void> TabOrderStore::load()
{
    if (m_loaded) {
        co_return;
    }
    m_order = normalizedOrder(prefs().getStringList(storageKey).value_or(QStringList()));
    m_loaded = true;
    Q_EMIT changed();
    co_return;
}

// Three passes fill the result: the user's order, the default order, then given keys found in
// neither. With the order chat, submit and the keys submit, map, extra, the passes add submit, map
// and extra in turn.
QStringList TabOrderStore::resolvedOrder(const QStringList& keys) const
{
    const QSet<QString> allowed(keys.cbegin(), keys.cend());
    QStringList result;
    QSet<QString> taken;
    auto take = [&](const QString& key, bool mustBeAllowed) {
        if ((!mustBeAllowed || allowed.contains(key)) && !taken.contains(key)) {
            taken.insert(key);
            result << key;
        }
    };
    for (const auto& key : m_order) {
        take(key, true);
    }
    for (const auto& key : defaultOrder()) {
        take(key, true);
    }
    for (const auto& key : keys) {
        take(key, false);
    }
    return result;
}

// The flush comes before the signal, so an exception from the write skips the notification.
QCoro::Task<void> TabOrderStore::persist()
{
    prefs().setStringList(storageKey, m_order);
    prefs().flush();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> TabOrderStore::resetToDefault()
{
    m_order = defaultOrder();
    co_await persist();
}

// The list is taken by value, so the coroutine holds its own copy for as long as it runs.
QCoro::Task<void> TabOrderStore::persistShownOrder(QStringList shownKeys)
{
    m_order = mergedOrder(m_order, shownKeys);
    co_await persist();
}

// A stored " map ", "", "map", "old" becomes map, old, followed by the other seventeen default
// keys.
QStringList TabOrderStore::normalizedOrder(const QStringList& stored)
{
    QStringList result;
    QSet<QString> taken;
    for (const auto& entry : stored) {
        const auto key = JsonRead::trim(entry);
        if (key.isEmpty() || taken.contains(key)) {
            continue;
        }
        taken.insert(key);
        result << key;
    }
    for (const auto& key : defaultOrder()) {
        if (!taken.contains(key)) {
            taken.insert(key);
            result << key;
        }
    }
    return result;
}

// With the full order a, b, c, d and the shown keys d, b, the places of b and d are refilled to
// give a, d, c, b.
QStringList TabOrderStore::mergedOrder(const QStringList& fullOrder,
                                       const QStringList& reorderedShown)
{
    // Repeats are dropped here and in the walk below, so next cannot run past the end of shown.
    QStringList shown;
    for (const auto& key : reorderedShown) {
        if (!shown.contains(key)) {
            shown << key;
        }
    }
    const QSet<QString> shownSet(shown.cbegin(), shown.cend());
    QStringList result;
    QSet<QString> walked;
    qsizetype next = 0;
    for (const auto& key : fullOrder) {
        if (walked.contains(key)) {
            continue;
        }
        walked.insert(key);
        if (shownSet.contains(key)) {
            // A place held by a shown tab takes the next shown key of the new order.
            result << shown[next++];
        } else {
            result << key;
        }
    }
    for (; next < shown.size(); ++next) {
        result << shown[next];
    }
    return result;
}

// The position is lowered by one for the hint row and by one more when the key's removal shifts
// the target up. Moving c in a, b, c from row 3 to position 0 gives -1, clamped to 0, so the
// result is c, a, b.
QStringList TabOrderStore::orderAfterDrop(const QStringList& shown, int from, int to)
{
    // The hint row and rows outside the list leave the order as it was.
    if (from <= 0 || from > shown.size()) {
        return shown;
    }
    int target = to - 1 - (from < to ? 1 : 0);
    auto result = shown;
    const auto key = result.takeAt(from - 1);
    // The size is read after the removal, so the largest target appends the key at the end.
    target = std::clamp(target, 0, int(result.size()));
    result.insert(target, key);
    return result;
}
