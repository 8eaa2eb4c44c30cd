/*
 * Asks the session first and reads the preference store only when that token is empty.
 */
#include "incidents/recent_token.h"

#include "backend/app_session.h"
#include "backend/nelvo_session_storage.h"

namespace RecentToken {

QString repair(AppSession& session, PreferenceStore& prefs)
{
    QString token = session.bearerToken();
    if (token.isEmpty()) {
        const QString stored = NelvoSessionStorage::readToken(prefs);
        if (!stored.isEmpty()) {
            session.setToken(stored);
            // Only the returned copy is trimmed here; the session received the text as stored.
            token = stored.trimmed();
        }
    }
    return token;
}

} // namespace RecentToken
