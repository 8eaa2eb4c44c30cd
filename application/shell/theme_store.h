#pragma once

#include "ui/theme.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class PreferenceStore;

enum class AppThemeOption { fireNight, slateNight, emberDay, smokeDay };

namespace AppThemeOptionX {
// In table order.
QList<AppThemeOption> all();
QString key(AppThemeOption option);
QString label(AppThemeOption option);
// The fire-night subtitle names the deployment in use, read each time.
// shortCode: the current deployment's, named by the classic theme.
QString subtitle(AppThemeOption option, const QString& shortCode);
ThemeColors colors(AppThemeOption option);
// The option whose key equals the trimmed text exactly (letter case counts); fireNight for
// anything else.
AppThemeOption fromKey(const QString& key);
} // namespace AppThemeOptionX

// The colour theme in use, remembered in the preference store. Listeners hear `changed` when
// the selection changes (and once after `load`).
class ThemeStore : public QObject {
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("quarn.theme.option");

    // prefs: the running program's store, which outlives this one.
    explicit ThemeStore(PreferenceStore* prefs);

    AppThemeOption selected() const { return m_selected; }
    // Reads the stored option and notifies, changed or not.
    QCoro::Task<void> load();
    // Notifies at once, then stores the key; the same option does nothing. A failed write
    // throws StorageError after the listeners have the new theme.
    QCoro::Task<void> setSelected(AppThemeOption option);

    QColor accent() const;
    QColor backgroundTop() const;
    QColor backgroundBottom() const;
    QLinearGradient backgroundGradient(const QRectF& rect) const;
    ThemeData themeData() const;

Q_SIGNALS:
    void changed();

private:
    PreferenceStore& prefs() const;

    PreferenceStore* m_prefs = nullptr;
    AppThemeOption m_selected = AppThemeOption::fireNight;
};
