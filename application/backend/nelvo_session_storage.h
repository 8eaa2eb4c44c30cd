#pragma once

#include "backend/zel_user.h"

#include <QString>
#include <QStringList>
#include <optional>

class PreferenceStore;

// The signed-in session in the preference store, each key scoped to the deployment in use
// ("QUARN_TOKEN__quarnalerts"); the production deployment and deployments selected by default
// also keep unscoped copies that older versions wrote and read. The token and the user record
// (which carries the administration token) are stored protected.
class NelvoSessionStorage {
public:
    static std::optional<QString> readUserJson(const PreferenceStore& prefs);
    static QString readToken(const PreferenceStore& prefs);
    static QString readLogin(const PreferenceStore& prefs);
    static QString readRealName(const PreferenceStore& prefs);
    static std::optional<qint64> readUserId(const PreferenceStore& prefs);
    static qint64 readUserLevel(const PreferenceStore& prefs);
    static std::optional<qint64> readLoginAtMs(const PreferenceStore& prefs);

    // True when the store holds a session of the current deployment that cannot be used: a key
    // of it holding another kind of value than the one saved there (a list, a number for a text),
    // or a blank token or user record, or a user record that is not a JSON object.
    static bool holdsUnreadableSession(const PreferenceStore& prefs);

    static void saveAuthenticatedUser(PreferenceStore& prefs, const std::optional<QString>& token,
                                      const ZelUser& user);
    static void clearCurrentSession(PreferenceStore& prefs);

    static QString scoped(const QString& base);
    static QString deploymentId();
    static bool usesLegacyFallback();

private:
    static std::optional<QString> readScopedString(const PreferenceStore& prefs,
                                                   const QString& base,
                                                   const QStringList& legacyKeys,
                                                   bool protectedValue);
    static std::optional<qint64> readScopedInt(const PreferenceStore& prefs, const QString& base,
                                               const QStringList& legacyKeys);
};
