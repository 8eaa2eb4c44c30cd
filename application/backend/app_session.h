#pragma once

#include "backend/zel_user.h"

#include <QString>
#include <optional>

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
    bool canUseChat() const;
    bool canUseMediaPortal() const;

private:
    // Shown and logged texts are cleaned of the token and the administration token held now.
    void holdSecrets() const;
    int level() const { return m_user ? m_user->userlevel : 1; }

    qint64 m_dispatcherId = 0;
    std::optional<ZelUser> m_user;
    std::optional<QString> m_token;
};
