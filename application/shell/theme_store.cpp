/*
 * Maps each theme option to its stored key, its texts and its colours, and keeps the option in
 * use. key() and fromKey() are a pair: what setSelected writes under storageKey is what load reads
 * back, so renaming a key makes saved choices of it fall back to fireNight. The colour getters
 * cache nothing but look up the row of m_selected on each call, so m_selected has to be set before
 * `changed` is emitted, or listeners would paint the old theme.
 */
#include "shell/theme_store.h"

#include "platform/preference_store.h"

namespace AppThemeOptionX {

// fromKey searches this list, so an option left out here could be stored but would be read back as
// fireNight.
QList<AppThemeOption> all()
{
    return {AppThemeOption::fireNight, AppThemeOption::slateNight, AppThemeOption::emberDay,
            AppThemeOption::smokeDay};
}

QString key(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::fireNight:
        return QStringLiteral("fireNight");
    case AppThemeOption::slateNight:
        return QStringLiteral("slateNight");
    case AppThemeOption::emberDay:
        return QStringLiteral("emberDay");
    case AppThemeOption::smokeDay:
        return QStringLiteral("smokeDay");
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return QStringLiteral("fireNight");
}

QString label(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::fireNight:
        return QStringLiteral("Fire Night");
    case AppThemeOption::slateNight:
        return QStringLiteral("Slate Night");
    case AppThemeOption::emberDay:
        return QStringLiteral("Ember Day");
    case AppThemeOption::smokeDay:
        return QStringLiteral("Smoke Day");
    }
    return {};
}

QString subtitle(AppThemeOption option, const QString& shortCode)
{
    switch (option) {
    case AppThemeOption::fireNight:
        return QStringLiteral("Classic dark ") + shortCode + QStringLiteral(" look");
    case AppThemeOption::slateNight:
        return QStringLiteral("Cooler dark mode contrast");
    case AppThemeOption::emberDay:
        return QStringLiteral("Warm light mode for daylight");
    case AppThemeOption::smokeDay:
        return QStringLiteral("Neutral light mode");
    }
    return {};
}

// QColor's constructor from a QRgb ignores the alpha byte, so these colours are opaque whatever
// their first two digits; a see-through one would need QColor::fromRgba.
ThemeColors colors(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::fireNight:
        return {QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)};
    case AppThemeOption::slateNight:
        return {QColor(0xFFFAA83D), QColor(0xFF12171F), QColor(0xFF080A0D)};
    case AppThemeOption::emberDay:
        return {QColor(0xFFDB5C29), QColor(0xFF522E1F), QColor(0xFF331C14)};
    case AppThemeOption::smokeDay:
        return {QColor(0xFF545E6B), QColor(0xFF3D4047), QColor(0xFF26292E)};
    }
    return colors(AppThemeOption::fireNight);
}

AppThemeOption fromKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (AppThemeOption option : all()) {
        if (key(option) == trimmed) {
            return option;
        }
    }
    return AppThemeOption::fireNight;
}

} // namespace AppThemeOptionX

ThemeStore::ThemeStore(PreferenceStore* prefs) : m_prefs(prefs) {}

PreferenceStore& ThemeStore::prefs() const
{
    return *m_prefs;
}

QCoro::Task<void> ThemeStore::load()
{
    // A store without a saved option goes the same way as an unknown key and ends at fireNight.
    const QString stored = prefs().getString(storageKey).value_or(QString());
    m_selected = AppThemeOptionX::fromKey(stored);
    Q_EMIT changed();
    co_return;
}

// Nothing is awaited here, so the write has been tried by the time the caller gets the task; an
// exception waits in the task until that is awaited.
QCoro::Task<void> ThemeStore::setSelected(AppThemeOption option)
{
    if (option == m_selected) {
        co_return;
    }
    m_selected = option;
    Q_EMIT changed();
    prefs().setString(storageKey, AppThemeOptionX::key(option));
    prefs().flush();
    co_return;
}

QColor ThemeStore::accent() const
{
    return AppThemeOptionX::colors(m_selected).accent;
}

QColor ThemeStore::backgroundTop() const
{
    return AppThemeOptionX::colors(m_selected).backgroundTop;
}

QColor ThemeStore::backgroundBottom() const
{
    return AppThemeOptionX::colors(m_selected).backgroundBottom;
}

QLinearGradient ThemeStore::backgroundGradient(const QRectF& rect) const
{
    return Theme::gradient(rect, AppThemeOptionX::colors(m_selected));
}

ThemeData ThemeStore::themeData() const
{
    return Theme::build(AppThemeOptionX::colors(m_selected));
}
