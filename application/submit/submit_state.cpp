/*
 * Holds what the parts of the submit form share: the form, the session and scheduler behind it,
 * and the prompts. After a change to the form notify() first brings the baseline of picks up to
 * date and then emits changed() with the facets touched; picksChanged() compares the form with
 * that baseline. The message helpers speak only while alive() holds and prompts is set. Endpoint
 * addresses and preference keys are built here as well.
 */
#include "submit/submit_state.h"

#include "backend/api.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/home_state.h"
#include "platform/redact.h"
#include "submit/submit_drafts.h"

#include <QDebug>

// ---- endpoints ----

QString SubmitEndpoints::apiBase()
{
    return Api::apiBase();
}

QString SubmitEndpoints::submitIncidentUrl()
{
    return apiBase() + QStringLiteral("/incident_submit.php");
}

QString SubmitEndpoints::incidentTypesUrl()
{
    return apiBase() + QStringLiteral("/incident_types.php");
}

QString SubmitEndpoints::citySuggestionsUrl()
{
    return apiBase() + QStringLiteral("/city_suggestions.php");
}

QString SubmitEndpoints::listAgenciesUrl()
{
    return apiBase() + QStringLiteral("/agency_departments.php");
}

std::optional<Json> SubmitEndpoints::decodeReply(const HttpResponse& reply, QString* text)
{
    QString body;
    // A reply whose text() throws is still read, as UTF-8 with invalid bytes replaced, so the
    // caller gets some wording even from a badly encoded answer.
    try {
        body = reply.text();
    } catch (const AppError&) {
        body = QString::fromUtf8(reply.body);
    }
    if (text) {
        *text = body;
    }
    return JsonRead::parse(JsonRead::trim(body));
}

// ---- preferences ----

PrefKey<bool> SubmitPrefs::autoCounty(qint64 userId)
{
    // The user id is part of the key, so accounts sharing a device keep separate settings: user 42
    // gets submit_auto_county_42.
    return {QStringLiteral("submit_auto_county_%1").arg(userId), false};
}

PrefKey<QString> SubmitPrefs::quickButtons(qint64 userId)
{
    return {QStringLiteral("submit_quick_buttons_%1").arg(userId), QString()};
}

PrefKey<bool> SubmitPrefs::quickButtonsUnsynced(qint64 userId)
{
    return {QStringLiteral("submit_quick_buttons_unsynced_%1").arg(userId), false};
}

PrefKey<QStringList> SubmitPrefs::blockOrder(qint64 userId)
{
    return {QStringLiteral("submit_block_order_%1").arg(userId), QStringList()};
}

// ---- the shared state ----

SubmitState::SubmitState(ZelUser user, SubmitEnv env, SubmitPrompts* prompts)
    : user(std::move(user)), env(std::move(env)), prompts(prompts)
{
    form.location.state = HomeState::code;
    // Taken after the home state is set, so that the baseline describes the finished initial form.
    m_loadedPicks = currentPicks();
}

void SubmitState::notify(unsigned facets)
{
    if (!alive()) {
        return;
    }
    // Without a pick of the user's the baseline follows the form. Once m_userPicked is set the
    // baseline stays put: a change from A to B counts until the form is back at A, where the flag
    // drops.
    if (Json now = currentPicks(); !m_userPicked || now == m_loadedPicks) {
        // No pick of the user's stands: whatever the program chose is the form as loaded.
        m_userPicked = false;
        m_loadedPicks = std::move(now);
    }
    Q_EMIT changed(facets);
}

Json SubmitState::currentPicks() const
{
    Json picks = SubmitDrafts::picks(form, gates());
    // Which agencies the lists offer is the user's choice too, though no draft stores it.
    picks["agency_scope"] = {form.agencies.includeOtherDispatchCenters,
                             form.agencies.includeAdjacentCounties};
    return picks;
}

bool SubmitState::picksChanged() const
{
    return m_userPicked && currentPicks() != m_loadedPicks;
}

void SubmitState::toast(const QString& text) const
{
    if (alive() && prompts) {
        prompts->toast(text);
    }
}

void SubmitState::fail(const QString& text) const
{
    if (alive() && prompts) {
        prompts->fail(text);
    }
}

void SubmitState::tell(const QString& of, const QString& text, bool stays) const
{
    if (alive() && prompts) {
        prompts->tellOutcome(of, text, stays);
    }
}

QString SubmitState::token() const
{
    return env.session.bearerToken();
}

QString SubmitState::withoutSecrets(const AppSession& session, const QString& text)
{
    const auto t = session.bearerToken();
    // An empty token is left out of the list, so redactSecrets() is not given an empty string to
    // look for.
    return redactSecrets(text, t.isEmpty() ? QStringList{} : QStringList{t});
}

int SubmitState::sessionLevel() const
{
    const auto& u = env.session.user();
    // Having no user counts as level 1, for which gatesFor() opens no gate.
    return u ? u->userlevel : 1;
}

qint64 SubmitState::sessionUserId() const
{
    const auto& u = env.session.user();
    return u ? u->id : 0;
}

SubmitRules::Gates SubmitState::gates() const
{
    return SubmitRules::gatesFor(sessionLevel(), sessionUserId());
}

qint64 SubmitState::dispatcherId() const
{
    // The first positive id wins: the session's user, then the session's dispatcher id. The user
    // given at construction comes last and is returned unchecked, which is why submit() still
    // tests for a value above 0.
    if (sessionUserId() > 0) {
        return sessionUserId();
    }
    if (env.session.dispatcherId() > 0) {
        return env.session.dispatcherId();
    }
    return user.id;
}

ScheduledHandle SubmitState::after(std::chrono::milliseconds delay, QObject* context,
                                   std::function<void()> fn) const
{
    return env.scheduler.after(delay, context, std::move(fn));
}

void SubmitState::settleWhenTypingPauses(ScheduledHandle& pending, QObject* context,
                                         std::function<void()> settle) const
{
    // Each call replaces the pending one, so settle runs once kTypeaheadDelay has passed without
    // another call.
    pending.reset();
    pending = after(kTypeaheadDelay, context, std::move(settle));
}

void SubmitState::logPrefFailure(const std::exception& e)
{
    qWarning("[submit prefs] %s", qUtf8Printable(displayText(e)));
}
