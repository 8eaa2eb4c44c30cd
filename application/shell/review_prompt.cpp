/*
 * Decides when to ask for a store review, from four values in the preference store mirrored in
 * members. isDue() reads only the members, so recordPresentation() or read() has to run first on a
 * new object; snooze() and markReviewed() update members and store together.
 */
#include "shell/review_prompt.h"

#include "platform/preference_store.h"

#include <limits>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 kPresentationsBeforePrompt = 5;
constexpr qint64 kDaysBeforePrompt = 7;

// A missing, zero or negative time counts as never set.
std::optional<QDateTime> storedInstant(const PreferenceStore& prefs, const QString& key)
{
    const auto ms = prefs.getInt(key);
    if (!ms || *ms <= 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

} // namespace

void ReviewPrompt::recordPresentation(const QDateTime& now)
{
    if (!m_recorded) {
        // Set before the writes, so a repeated call does not count twice even if a write throws.
        m_recorded = true;
        const auto firstSeen = m_prefs.getInt(firstSeenAtKey);
        if (!firstSeen || *firstSeen <= 0) {
            m_prefs.setInt(firstSeenAtKey, now.toMSecsSinceEpoch());
        }
        // A damaged or hand-edited file may hold any count; the most there is stays the most.
        const qint64 counted = m_prefs.getInt(presentationsKey).value_or(0);
        m_prefs.setInt(presentationsKey,
                       counted < std::numeric_limits<qint64>::max() ? counted + 1 : counted);
    }
    read();
}

void ReviewPrompt::read()
{
    m_presentations = m_prefs.getInt(presentationsKey).value_or(0);
    m_firstSeenAt = storedInstant(m_prefs, firstSeenAtKey);
    m_snoozeUntil = storedInstant(m_prefs, snoozeUntilKey);
    m_suppressed = m_prefs.getBool(suppressedKey).value_or(false);
}

bool ReviewPrompt::isDue(const QDateTime& now, bool demoDeployment) const
{
    if (demoDeployment || m_suppressed || m_presentations < kPresentationsBeforePrompt) {
        return false;
    }
    // Whole days, rounded down: 6 days 23 hours gives 6 and is too early, exactly 7 days passes.
    // Without a first-seen time this check is skipped.
    if (m_firstSeenAt && m_firstSeenAt->msecsTo(now) / kDayMs < kDaysBeforePrompt) {
        return false;
    }
    return !m_snoozeUntil || now >= *m_snoozeUntil;
}

void ReviewPrompt::snooze(int days, const QDateTime& now)
{
    const QDateTime until = now.addMSecs(qint64(days) * kDayMs);
    // Memory first, so the snooze holds for this object even when the write fails.
    m_snoozeUntil = until.toLocalTime();
    m_prefs.setInt(snoozeUntilKey, until.toMSecsSinceEpoch());
}

void ReviewPrompt::markReviewed()
{
    m_suppressed = true;
    m_snoozeUntil.reset();
    m_prefs.setBool(suppressedKey, true);
    m_prefs.remove(snoozeUntilKey);
}
