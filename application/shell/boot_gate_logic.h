#pragma once

#include "backend/json_read.h"
#include "backend/zel_user.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class AppSession;
class NelvoDeploymentStore;
class PreferenceStore;

// What the boot gate restores behind the splash and what it shows first, without widgets. The
// gate widget owns one, starts restore() beside the splash and lays out the screen that
// destination() names.
class BootGateLogic : public QObject {
    Q_OBJECT
public:
    // First match wins, in this order.
    enum class Destination { DeploymentChoice, SignIn, WelcomeGate, TabShell };
    // How the restore ended.
    enum class Outcome {
        Confirmed,  // the backend confirmed the stored token
        Offline,    // the check failed; the stored user is used
        LegacyKeys, // rebuilt from the stored id, login, level and full name
        SignedOut,
    };

    struct Restored {
        Outcome outcome = Outcome::SignedOut;
        std::optional<ZelUser> user;
        bool showWelcomeGate = false;
        // The stored sign-in time as it was before this start's save renewed it.
        std::optional<qint64> previousLoginAtMs;
    };

    struct Decision {
        Destination destination = Destination::SignIn;
        std::optional<ZelUser> user;
    };

    static inline const QString welcomeGateSeenPrefix = QStringLiteral("QUARN_WELCOME_GATE_SEEN");

    // The stores and the session are the running program's; they outlive the gate.
    BootGateLogic(PreferenceStore& prefs, AppSession& session, NelvoDeploymentStore& deployments,
                  QObject* parent = nullptr);

    // Restores the session, fills the session and stores the result here when this object
    // still exists; the decision is returned either way. Never fails.
    QCoro::Task<Decision> restore();

    bool isLoading() const { return m_loading; }
    const std::optional<ZelUser>& user() const { return m_user; }
    bool showWelcomeGate() const { return m_showWelcomeGate; }
    std::optional<Outcome> outcome() const { return m_outcome; }
    std::optional<qint64> previousLoginAtMs() const { return m_previousLoginAtMs; }
    // The screen to show now (once loaded); read again after a deployment choice.
    Destination destination() const;

    // The user continued past the welcome gate: remembers it for users above level 1 and
    // moves on to the tab shell. Does nothing without a user. A failed write throws
    // StorageError and the welcome gate stays.
    void completeWelcomeGate();

    // The session restore itself; touches no gate, so it may outlive the one that started it.
    static QCoro::Task<Restored> restoreSession(PreferenceStore& prefs, AppSession& session);
    static Destination decide(bool needsInitialSelection, const std::optional<ZelUser>& user,
                              bool showWelcomeGate);

    static QString welcomeGateSeenKeyForUser(qint64 userId);
    // Level 1 always; id below 1 never; otherwise until the user's flag is stored as true.
    static bool shouldShowWelcomeGate(const ZelUser& user, const PreferenceStore& prefs);
    // A map gives the user record; a text holding JSON of a map too; anything else no user.
    static std::optional<ZelUser> coerceUser(const Json& value);

Q_SIGNALS:
    void restoreFinished();

private:
    PreferenceStore& m_prefs;
    AppSession& m_session;
    NelvoDeploymentStore& m_deployments;
    bool m_loading = true;
    std::optional<ZelUser> m_user;
    bool m_showWelcomeGate = false;
    std::optional<Outcome> m_outcome;
    std::optional<qint64> m_previousLoginAtMs;
};
