/*
 * Keeps the signed-in user, the token and the pending sign-out reasons in one process-wide object.
 * Every change of user or token ends in holdSecrets(), so the texts to hide stay in step with what
 * is held. Permissions come from the user's own flags and level, and without a user the level
 * counts as 1.
 */
#include "backend/app_session.h"

#include "backend/json_read.h"
#include "backend/system_settings_store.h"
#include "platform/redact.h"

AppSession& AppSession::I()
{
    static AppSession session;
    return session;
}

void AppSession::setUser(const std::optional<ZelUser>& user)
{
    m_user = user;
    m_dispatcherId = user ? user->id : 0;
    holdSecrets();
}

void AppSession::setToken(const std::optional<QString>& token)
{
    const auto t = token ? JsonRead::trim(*token) : QString();
    m_token = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    holdSecrets();
}

void AppSession::clear()
{
    m_user.reset();
    m_dispatcherId = 0;
    m_token.reset();
    holdSecrets();
}

void AppSession::holdSecrets() const
{
    QStringList secrets;
    if (m_token) {
        secrets << *m_token;
    }
    if (m_user && m_user->adminToken) {
        secrets << *m_user->adminToken;
    }
    // After clear() the list is empty, so nothing of the old session is handed over.
    HeldSecrets::set(QStringLiteral("session"), secrets);
}

bool AppSession::canUseChat(const SystemSettingsStore& settings) const
{
    if (!settings.chatEnabled) {
        return false;
    }
    // An explicit answer wins over the level, even when it is false.
    if (m_user && m_user->canUseChat) {
        return *m_user->canUseChat;
    }
    return level() > 1;
}

void AppSession::postSignOutNotice(const QString& reason)
{
    // Blank reasons and exact repeats are dropped.
    if (!reason.trimmed().isEmpty() && !m_signOutReasons.contains(reason)) {
        m_signOutReasons.append(reason);
    }
}

std::optional<QString> AppSession::takeSignOutNotice()
{
    if (m_signOutReasons.isEmpty()) {
        return std::nullopt;
    }
    const QString text = m_signOutReasons.join(u'\n');
    m_signOutReasons.clear();
    return text;
}

bool AppSession::canUseMediaPortal() const
{
    if (m_user && m_user->canUseMediaPortal) {
        return true;
    }
    return level() >= 2;
}
