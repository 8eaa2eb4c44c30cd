#include "shell/boot_gate_logic.h"

#include "backend/api.h"
#include "backend/api_error.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "backend/nelvo_session_storage.h"
#include "backend/session_credentials.h"
#include "platform/credential_protector.h"
#include "platform/errors.h"
#include "platform/preference_store.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <functional>

using JsonRead::trim;

namespace {
// A failed preference write must not end the restore: the gate would then wait forever behind
// its progress page. The session in memory still holds, and the next start tries again.
void tryWrite(const char* what, const std::function<void()>& write)
{
    try {
        write();
    } catch (const std::exception& e) {
        qDebug().noquote()
            << QStringLiteral("[boot] %1 failed: %2").arg(QString::fromLatin1(what), fullText(e));
    }
}

void initAndRegisterPushIfLoggedIn()
{
    qDebug().noquote() << QStringLiteral("[push] Firebase unavailable; skipping push registration");
}

// A session lost to a damaged profile is named on the sign-in screen, once per kept file.
void reportSetAsidePreferences(const PreferenceStore& prefs, AppSession& session)
{
    static QSet<QString> reported;
    if (prefs.refusedLink()) {
        // Named once per run: the link stays until the next write replaces it.
        const QString key = QStringLiteral("link:") + prefs.filePath();
        if (!reported.contains(key)) {
            reported.insert(key);
            session.postSignOutNotice(QStringLiteral(
                "Your settings file is a link to another file, which was not followed: your "
                "settings start afresh. Please sign in again."));
        }
        return;
    }
    const auto& aside = prefs.setAsideFile();
    if (aside.isEmpty() || reported.contains(aside)) {
        return;
    }
    reported.insert(aside);
    session.postSignOutNotice(
        QStringLiteral("Your settings could not be read and were kept aside as \"%1\". "
                       "Please sign in again.")
            .arg(QFileInfo(aside).fileName()));
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The user record a stored value holds: a map, or (as older versions stored it) a text holding
// the map's JSON.
std::optional<Json> storedUserRecord(const Json& value)
{
    if (value.is_object()) {
        return value;
    }
    if (value.is_string()) {
        auto inner = JsonRead::parse(QString::fromStdString(value.get<std::string>()));
        if (inner && inner->is_object()) {
            return inner;
        }
    }
    return std::nullopt;
}
} // namespace

BootGateLogic::BootGateLogic(PreferenceStore& prefs, AppSession& session,
                             NelvoDeploymentStore& deployments, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_session(session), m_deployments(deployments)
{
}

QString BootGateLogic::welcomeGateSeenKeyForUser(qint64 userId)
{
    return welcomeGateSeenPrefix + QStringLiteral(".") + QString::number(userId);
}

bool BootGateLogic::shouldShowWelcomeGate(const ZelUser& user, const PreferenceStore& store)
{
    if (user.userlevel <= 1) {
        return true;
    }
    if (user.id < 1) {
        return false;
    }
    return !store.getBool(welcomeGateSeenKeyForUser(user.id)).value_or(false);
}

std::optional<ZelUser> BootGateLogic::coerceUser(const Json& value)
{
    if (const auto record = storedUserRecord(value)) {
        return ZelUser::fromJson(*record);
    }
    return std::nullopt;
}

BootGateLogic::Destination BootGateLogic::decide(bool needsInitialSelection,
                                                 const std::optional<ZelUser>& user,
                                                 bool showWelcomeGate)
{
    if (needsInitialSelection) {
        return Destination::DeploymentChoice;
    }
    if (!user || user->id < 1) {
        return Destination::SignIn;
    }
    return showWelcomeGate ? Destination::WelcomeGate : Destination::TabShell;
}

QCoro::Task<BootGateLogic::Restored> BootGateLogic::restoreSession(PreferenceStore& prefs,
                                                                   AppSession& session)
{
    Restored r;
    // Every save below renews the stored sign-in time; the welcome gate shows the one from
    // before this start.
    r.previousLoginAtMs = NelvoSessionStorage::readLoginAtMs(prefs);
    reportSetAsidePreferences(prefs, session);
    // Opening the stored session needs the credential key, which the keyring may first ask its
    // user for: fetched off the window's thread, which goes on meanwhile.
    QFuture<void> key = CredentialProtector::loadKey();
    co_await key;
    // Only what fails to open from here on concerns the stored session.
    CredentialProtector::takeOpenFailure();
    const bool unusableSession = NelvoSessionStorage::holdsUnreadableSession(prefs);
    const auto userJson = NelvoSessionStorage::readUserJson(prefs);
    const auto token = NelvoSessionStorage::readToken(prefs);
    bool told = false;
    if (const auto failure = CredentialProtector::takeOpenFailure()) {
        qDebug().noquote()
            << QStringLiteral("[boot] stored credentials unreadable: %1").arg(*failure);
        session.postSignOutNotice(*failure + QStringLiteral(" Please sign in again."));
        told = true;
    }

    std::optional<Json> storedRecord;
    if (userJson && !trim(*userJson).isEmpty()) {
        if (const auto decoded = JsonRead::parse(*userJson)) {
            storedRecord = storedUserRecord(*decoded);
        }
    }
    // A stored token or user record holding credentials that cannot go out in a header (a line
    // break, a megabyte) is refused whole, as a failed sign-in: the user signs in again.
    if ((!token.isEmpty() && !SessionCredentials::isPlainText(token)) ||
        (storedRecord && SessionCredentials::userProblem(*storedRecord))) {
        qDebug().noquote() << QStringLiteral("[boot] stored credentials unusable; signing out");
        tryWrite("clearing a stored sign-in that cannot be used",
                 [&] { NelvoSessionStorage::clearCurrentSession(prefs); });
        session.clear();
        if (!told) {
            session.postSignOutNotice(
                QStringLiteral("Your stored sign-in could not be read. Please sign in again."));
        }
        r.outcome = Outcome::SignedOut;
        co_return r;
    }

    std::optional<ZelUser> cached;
    if (userJson && !trim(*userJson).isEmpty()) {
        if (storedRecord) {
            cached = ZelUser::fromJson(*storedRecord);
        }
        if (!cached || cached->id < 1) {
            tryWrite("clearing an unusable stored user",
                     [&] { NelvoSessionStorage::clearCurrentSession(prefs); });
        }
    }

    if (!token.isEmpty()) {
        try {
            const auto server = co_await Api::fetchCurrentUser(token);
            const auto merged = ZelUser::mergeServerUser(server, cached);
            // A failed write here is no failed check: the server did confirm the user.
            tryWrite("saving the confirmed session",
                     [&] { NelvoSessionStorage::saveAuthenticatedUser(prefs, token, merged); });
            session.setUser(merged);
            session.setToken(token);
            initAndRegisterPushIfLoggedIn();
            r.outcome = Outcome::Confirmed;
            r.user = merged;
            r.showWelcomeGate = shouldShowWelcomeGate(merged, prefs);
            co_return r;
        } catch (const ApiUnauthorizedException&) {
            qDebug().noquote() << QStringLiteral("[boot] stored token rejected; signing out");
            tryWrite("clearing the rejected session",
                     [&] { NelvoSessionStorage::clearCurrentSession(prefs); });
            session.clear();
            cached.reset();
        } catch (const std::exception& e) {
            qDebug().noquote()
                << QStringLiteral("[boot] current-user check failed: %1").arg(fullText(e));
        }
        if (cached && cached->id > 0) {
            const auto user = *cached;
            session.setUser(user);
            session.setToken(token);
            tryWrite("saving the offline session",
                     [&] { NelvoSessionStorage::saveAuthenticatedUser(prefs, token, user); });
            initAndRegisterPushIfLoggedIn();
            r.outcome = Outcome::Offline;
            r.user = user;
            r.showWelcomeGate = shouldShowWelcomeGate(user, prefs);
            co_return r;
        }
    }

    if (const auto storedId = NelvoSessionStorage::readUserId(prefs); storedId && *storedId > 0) {
        Json map = Json::object();
        map["id"] = *storedId;
        map["login"] = NelvoSessionStorage::readLogin(prefs).toStdString();
        map["userlevel"] = NelvoSessionStorage::readUserLevel(prefs);
        map["realname"] = NelvoSessionStorage::readRealName(prefs).toStdString();
        if (const auto user = coerceUser(map); user && user->id > 0) {
            session.setUser(*user);
            const bool showWelcomeGate = shouldShowWelcomeGate(*user, prefs);
            session.setToken(nonEmpty(token));
            if (!token.isEmpty()) {
                tryWrite("saving the session of the older keys",
                         [&] { NelvoSessionStorage::saveAuthenticatedUser(prefs, token, *user); });
                initAndRegisterPushIfLoggedIn();
            } else {
                qDebug().noquote() << QStringLiteral("[push] legacy user but no QUARN_TOKEN");
            }
            r.outcome = Outcome::LegacyKeys;
            r.user = *user;
            r.showWelcomeGate = showWelcomeGate;
            co_return r;
        }
    }

    if (unusableSession && !told) {
        // Signed out by what was stored, not by the user: said as a kept-aside file is.
        qDebug().noquote() << QStringLiteral("[boot] stored sign-in unusable; signing out");
        session.postSignOutNotice(
            QStringLiteral("Your stored sign-in could not be read. Please sign in again."));
    }
    session.setUser(std::nullopt);
    r.outcome = Outcome::SignedOut;
    r.user.reset();
    r.showWelcomeGate = false;
    co_return r;
}

QCoro::Task<BootGateLogic::Decision> BootGateLogic::restore()
{
    QPointer<BootGateLogic> self(this);
    // The store outlives this object, which may be gone once the restore ends.
    NelvoDeploymentStore& deployments = m_deployments;
    const auto restored = co_await restoreSession(m_prefs, m_session);
    if (self) {
        m_user = restored.user;
        m_showWelcomeGate = restored.showWelcomeGate;
        m_outcome = restored.outcome;
        m_previousLoginAtMs = restored.previousLoginAtMs;
        m_loading = false;
        Q_EMIT restoreFinished();
    }
    Decision decision;
    decision.destination =
        decide(deployments.needsInitialSelection(), restored.user, restored.showWelcomeGate);
    decision.user = restored.user;
    co_return decision;
}

BootGateLogic::Destination BootGateLogic::destination() const
{
    return decide(m_deployments.needsInitialSelection(), m_user, m_showWelcomeGate);
}

void BootGateLogic::completeWelcomeGate()
{
    if (!m_user) {
        return;
    }
    // Subscribers see the welcome gate at every start, so their flag is never written.
    if (m_user->userlevel > 1 && m_user->id > 0) {
        m_prefs.setBool(welcomeGateSeenKeyForUser(m_user->id), true);
        m_prefs.flush();
    }
    m_showWelcomeGate = false;
}
