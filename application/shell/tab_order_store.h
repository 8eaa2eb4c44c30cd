#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

class PreferenceStore;

// The user's order of the tab shell's tabs: an ordered list of tab keys, read once per process
// from the preference store and written whole on every change. Listeners (the tab shell) hear
// `changed` after the first load and after every write.
class TabOrderStore : public QObject {
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("QUARN_V2_TAB_ORDER");

    // Eighteen keys; "transcriptions" and "dispatching" belong to no tab but travel in the
    // stored order.
    static const QStringList& defaultOrder();

    // prefs: the process-wide preference store when null.
    // prefs: the running program's store, which outlives this one.
    explicit TabOrderStore(PreferenceStore* prefs, QObject* parent = nullptr);

    const QStringList& order() const { return m_order; }
    // Replaces the order in memory only; persist writes it.
    void setOrder(const QStringList& order) { m_order = order; }
    bool loaded() const { return m_loaded; }

    // The first call reads and normalises the stored list and notifies, also when nothing was
    // stored; every later call does nothing.
    QCoro::Task<void> load();
    // Each given key exactly once, in the user's order; keys of the order that were not given
    // never appear.
    QStringList resolvedOrder(const QStringList& keys) const;
    // Writes the order whole, then notifies. A failed write throws StorageError and notifies
    // nobody; the order in memory has already changed.
    QCoro::Task<void> persist();
    QCoro::Task<void> resetToDefault();
    // Stores a new order of the keys shown at the moment (the settings page's drop): the shown
    // keys are merged into the full order so that hidden tabs keep their places.
    QCoro::Task<void> persistShownOrder(QStringList shownKeys);

    // Trimmed, blank and repeated entries dropped (first wins), unknown keys kept, missing
    // default keys appended in default order.
    static QStringList normalizedOrder(const QStringList& stored);
    // The full order with the places held by shown keys refilled, in order, by the reordered
    // shown keys; every other key keeps its place. Shown keys the full order lacks follow at
    // the end.
    static QStringList mergedOrder(const QStringList& fullOrder, const QStringList& reorderedShown);
    // The settings page's drop. Row 0 of the list is the hint box, row p (p >= 1) the key at
    // p - 1; from and to are counted before the row is taken out. Returns the new shown order.
    static QStringList orderAfterDrop(const QStringList& shown, int from, int to);

Q_SIGNALS:
    void changed();

private:
    PreferenceStore& prefs() const;

    PreferenceStore* m_prefs = nullptr;
    QStringList m_order;
    bool m_loaded = false;
};
