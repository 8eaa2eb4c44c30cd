#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class PreferenceStore;

// When the welcome gate invites a store review, kept in the preference store: shown from the
// fifth presentation on, a week after the first, never once reviewed, and not while snoozed.
class ReviewPrompt {
public:
    static inline const QString presentationsKey =
        QStringLiteral("QUARN_REVIEW_PROMPT_PRESENTATIONS");
    static inline const QString firstSeenAtKey =
        QStringLiteral("QUARN_REVIEW_PROMPT_FIRST_SEEN_AT");
    static inline const QString snoozeUntilKey = QStringLiteral("QUARN_REVIEW_PROMPT_SNOOZE_UNTIL");
    static inline const QString suppressedKey = QStringLiteral("QUARN_REVIEW_PROMPT_SUPPRESSED");

    explicit ReviewPrompt(PreferenceStore& prefs) : m_prefs(prefs) {}

    // Counts one presentation of the gate (the first also stores when it was first seen) and
    // reads the stored state. Counts once per instance, however often it is called.
    void recordPresentation(const QDateTime& now);
    // Reads the stored state again.
    void read();
    // Whether the prompt is due at `now`; never on a demo deployment.
    bool isDue(const QDateTime& now, bool demoDeployment) const;

    // "Not now" and "Send feedback": hidden for the given days. Kept in memory even when the
    // store cannot write it; the failure is thrown after.
    void snooze(int days, const QDateTime& now);
    // "Leave a review" and "Already reviewed": never again. Same terms as snooze().
    void markReviewed();

    qint64 presentations() const { return m_presentations; }

private:
    PreferenceStore& m_prefs;
    qint64 m_presentations = 0;
    std::optional<QDateTime> m_firstSeenAt;
    std::optional<QDateTime> m_snoozeUntil;
    bool m_suppressed = false;
    bool m_recorded = false;
};
