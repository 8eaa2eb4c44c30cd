#pragma once

#include "backend/zel_user.h"

#include <QString>
#include <QStringList>
#include <optional>

class SystemSettingsStore;

// Who is signed in, with which token, and what that user may do. A plain holder: screens read
// it when they build or load.
class AppSession {
public:
    static AppSession& I();

    qint64 dispatcherId() const { return m_dispatcherId; }
    const std::optional<ZelUser>& user() const { return m_user; }
    const std::optional<QString>& token() const { return m_token; }
    // The token as requests carry it: trimmed, empty when signed out.
    QString bearerToken() const { return m_token ? m_token->trimmed() : QString(); }

    void setUser(const std::optional<ZelUser>& user);
    void setToken(const std::optional<QString>& token);
    void clear();

    bool canDispatch() const { return level() > 1; }
    bool canAdmin() const { return level() > 3; }
    bool isSubscriber() const { return level() == 1; }
    // The chat switch is the one of the settings store the caller was handed.
    bool canUseChat(const SystemSettingsStore& settings) const;
    bool canUseMediaPortal() const;

    // Why the user was signed out without asking for it (stored credentials that could not be
    // read, a preference file kept aside as unreadable). The sign-in screen shows it once, so a
    // session is never lost silently. Several reasons posted before it is shown are shown
    // together; clearing the session keeps them, since it is what they explain.
    void postSignOutNotice(const QString& reason);
    // The reasons posted since the last take, one per line; nullopt when there are none.
    std::optional<QString> takeSignOutNotice();

private:
    // Shown and logged texts are cleaned of the token and the administration token held now.
    void holdSecrets() const;
    int level() const { return m_user ? m_user->userlevel : 1; }

    qint64 m_dispatcherId = 0;
    std::optional<ZelUser> m_user;
    std::optional<QString> m_token;
    QStringList m_signOutReasons;
};
