/*
 * Keeps the signed-in user's session in the preference store, separately for each deployment, by
 * adding the current deployment's id to every key. For the production or an auto-selected
 * deployment, writing and clearing also cover the plain keys, and reading falls back to them. The
 * user record and the token are stored protected, the rest as plain values. The deployment is
 * looked up on every call, so clearCurrentSession() must run while the deployment it is meant for
 * is still current.
 */
#include "backend/nelvo_session_storage.h"

#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"
#include "platform/clock.h"
#include "platform/credential_protector.h"
#include "platform/preference_store.h"

using JsonRead::trim;

namespace {
const QString kUser = QStringLiteral("QUARN_USER");
const QString kUserJson = QStringLiteral("QUARN_USER_JSON");
const QString kToken = QStringLiteral("QUARN_TOKEN");
const QString kLoginAt = QStringLiteral("QUARN_LOGIN_AT");
const QString kLogin = QStringLiteral("QUARN_LOGIN");
const QString kUserId = QStringLiteral("QUARN_USER_ID");
const QString kLevel = QStringLiteral("QUARN_USERLEVEL");
const QString kRealName = QStringLiteral("QUARN_REALNAME");
const QString kDispatcherId = QStringLiteral("dispatcher_id");
const QString kPushToken = QStringLiteral("QUARN_PUSH_TOKEN");
const QString kPushPlatform = QStringLiteral("QUARN_PUSH_PLATFORM");

// Gives an empty text on failure, which readScopedString() treats like a missing value and so goes
// on to the next key.
QString openValue(const QString& stored, bool protectedValue)
{
    if (!protectedValue) {
        return stored;
    }
    // A value that cannot be opened (another user's key) counts as not stored.
    return CredentialProtector::unprotect(stored).value_or(QString());
}
} // namespace

// A blank id counts as production, so that a scoped key never ends in a bare "__".
QString NelvoSessionStorage::deploymentId()
{
    const auto id = trim(NelvoDeploymentStore::I().current().id);
    return id.isEmpty() ? NelvoDeploymentStore::productionId : id;
}

bool NelvoSessionStorage::usesLegacyFallback()
{
    const auto d = NelvoDeploymentStore::I().current();
    return d.id == NelvoDeploymentStore::productionId || d.autoSelectByDefault;
}

// With the production deployment current, QUARN_TOKEN becomes QUARN_TOKEN__quarnalerts.
QString NelvoSessionStorage::scoped(const QString& base)
{
    return base + QStringLiteral("__") + deploymentId();
}

// The first value that is not blank wins: the scoped key, then the older keys in the order given.
// A blank or unopenable value does not end the search, and the result is never an empty text.
std::optional<QString> NelvoSessionStorage::readScopedString(const PreferenceStore& prefs,
                                                             const QString& base,
                                                             const QStringList& legacyKeys,
                                                             bool protectedValue)
{
    if (const auto v = prefs.getString(scoped(base))) {
        const auto t = trim(openValue(*v, protectedValue));
        if (!t.isEmpty()) {
            return t;
        }
    }
    if (usesLegacyFallback()) {
        for (const auto& key : legacyKeys) {
            if (const auto v = prefs.getString(key)) {
                // Only the current keys were ever written protected; older keys are plain.
                const bool mayBeProtected = protectedValue && key == base;
                const auto t = trim(openValue(*v, mayBeProtected));
                if (!t.isEmpty()) {
                    return t;
                }
            }
        }
    }
    return std::nullopt;
}

// Unlike with texts, any number found ends the search, zero included. Only the older keys are also
// tried as text, so an unscoped "42" reads as 42.
std::optional<qint64> NelvoSessionStorage::readScopedInt(const PreferenceStore& prefs,
                                                         const QString& base,
                                                         const QStringList& legacyKeys)
{
    if (const auto v = prefs.getInt(scoped(base))) {
        return v;
    }
    if (usesLegacyFallback()) {
        for (const auto& key : legacyKeys) {
            if (const auto v = prefs.getInt(key)) {
                return v;
            }
            if (const auto s = prefs.getString(key)) {
                if (const auto n = JsonRead::parseIntText(trim(*s))) {
                    return n;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> NelvoSessionStorage::readUserJson(const PreferenceStore& prefs)
{
    // Only the first older key can hold a protected value, as it equals the base; the other two
    // are read as plain text.
    return readScopedString(prefs, kUser, {kUser, kUserJson, QStringLiteral("user_json")}, true);
}

// An empty result means no token, whether none was stored or the stored one cannot be opened.
QString NelvoSessionStorage::readToken(const PreferenceStore& prefs)
{
    return readScopedString(prefs, kToken, {kToken}, true).value_or(QString());
}

QString NelvoSessionStorage::readLogin(const PreferenceStore& prefs)
{
    return readScopedString(prefs, kLogin, {kLogin, QStringLiteral("login")}, false)
        .value_or(QString());
}

QString NelvoSessionStorage::readRealName(const PreferenceStore& prefs)
{
    return readScopedString(prefs, kRealName, {kRealName}, false).value_or(QString());
}

std::optional<qint64> NelvoSessionStorage::readUserId(const PreferenceStore& prefs)
{
    // saveAuthenticatedUser() writes the same id under both keys, so the second is an equal
    // substitute for the first.
    return readScopedInt(prefs, kUserId, {kUserId, kDispatcherId});
}

qint64 NelvoSessionStorage::readUserLevel(const PreferenceStore& prefs)
{
    return readScopedInt(prefs, kLevel, {kLevel}).value_or(3);
}

std::optional<qint64> NelvoSessionStorage::readLoginAtMs(const PreferenceStore& prefs)
{
    return readScopedInt(prefs, kLoginAt, {kLoginAt});
}

// Reports values that are present but have the wrong form; missing ones are no fault. The keys
// looked at are those saveAuthenticatedUser() writes, the unscoped ones only where they are used
// as a fallback.
bool NelvoSessionStorage::holdsUnreadableSession(const PreferenceStore& prefs)
{
    enum class Kind { text, number, user, token };
    const std::pair<QString, Kind> bases[] = {
        {kUser, Kind::user},     {kToken, Kind::token},        {kLogin, Kind::text},
        {kRealName, Kind::text}, {kLoginAt, Kind::number},     {kUserId, Kind::number},
        {kLevel, Kind::number},  {kDispatcherId, Kind::number}};
    const bool legacy = usesLegacyFallback();
    for (const auto& [base, kind] : bases) {
        QStringList keys{scoped(base)};
        if (legacy) {
            keys << base;
        }
        for (const auto& key : keys) {
            if (!prefs.contains(key)) {
                continue;
            }
            if (kind == Kind::number) {
                // Older versions kept the unscoped numbers as texts.
                const bool olderNumber =
                    key == base &&
                    JsonRead::parseIntText(trim(prefs.getString(key).value_or(QString())))
                        .has_value();
                // The allowance for text matches readScopedInt(): "42" passes under an unscoped
                // key, but a scoped key must hold a real number.
                if (!prefs.getInt(key) && !olderNumber) {
                    return true;
                }
                continue;
            }
            const auto stored = prefs.getString(key);
            if (!stored) {
                return true;
            }
            if (kind == Kind::text) {
                // Blank is allowed for these: a user without a real name is stored with an empty
                // one, so only the type is checked.
                continue;
            }
            // A value that cannot be opened (another user's key) is reported where it is read.
            const bool sealed = CredentialProtector::isProtected(*stored);
            // A sealed token has no inner structure to examine, so it is not opened here; the
            // sealed user record is, because its JSON is checked below.
            if (sealed && kind == Kind::token) {
                continue;
            }
            const auto opened =
                sealed ? CredentialProtector::unprotect(*stored) : std::optional(*stored);
            if (!opened) {
                continue;
            }
            const auto value = trim(*opened);
            if (value.isEmpty()) {
                return true;
            }
            if (kind == Kind::user) {
                // The record, or (from older versions) the record's JSON text as a JSON string.
                const auto parsed = JsonRead::parse(value);
                if (!parsed || !(parsed->is_object() || parsed->is_string())) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Writes the complete set under the scoped keys and, where the fallback applies, again under the
// plain ones, so both describe the same user.
void NelvoSessionStorage::saveAuthenticatedUser(PreferenceStore& prefs,
                                                const std::optional<QString>& token,
                                                const ZelUser& user)
{
    // Read once, so that both sets carry the same sign-in time.
    const auto now = Clock::nowMs();
    const auto userJson = JsonRead::dump(user.toJson());
    const auto t = token ? trim(*token) : QString();
    auto writeAll = [&](auto key) {
        prefs.setString(key(kUser), CredentialProtector::protect(userJson));
        prefs.setInt(key(kLoginAt), now);
        prefs.setString(key(kLogin), user.login);
        prefs.setInt(key(kUserId), user.id);
        prefs.setInt(key(kLevel), user.userlevel);
        prefs.setString(key(kRealName), user.realname ? trim(*user.realname) : QString());
        prefs.setInt(key(kDispatcherId), user.id);
        // The old token has to go when the new sign-in brings none or a blank one, or it would be
        // paired with the new user's record.
        if (t.isEmpty()) {
            prefs.remove(key(kToken));
        } else {
            prefs.setString(key(kToken), CredentialProtector::protect(t));
        }
    };
    writeAll([](const QString& base) { return scoped(base); });
    if (usesLegacyFallback()) {
        writeAll([](const QString& base) { return base; });
    }
}

// Removes more than saveAuthenticatedUser() writes, the push token and platform among them. A key
// added to the writing side must be added to both lists here, or it would outlive the sign-out.
void NelvoSessionStorage::clearCurrentSession(PreferenceStore& prefs)
{
    for (const auto& base : {kUser, kUserJson, kToken, kLoginAt, kLogin, kUserId, kLevel, kRealName,
                             kDispatcherId, kPushToken, kPushPlatform}) {
        prefs.remove(scoped(base));
    }
    // Other deployments never read the plain keys, so signing out of one leaves them alone.
    if (usesLegacyFallback()) {
        // Includes the oldest name of the user record, since readUserJson() would otherwise fall
        // back to it and bring the former user back.
        for (const auto& key :
             {kUser, kUserJson, QStringLiteral("user_json"), kToken, kLoginAt, kLogin, kUserId,
              kLevel, kRealName, kDispatcherId, kPushToken, kPushPlatform}) {
            prefs.remove(key);
        }
    }
}
