/*
 * Saves, loads and deletes server drafts of the submit form, one request at a time under the
 * form's busy mark. Each operation checks that it may run, marks the draft busy, waits for the
 * server and, after each wait, confirms that this object and the form are still in use. Save and
 * delete share finishDraftRequest(), which resets the whole form through the hub on success. A new
 * draft whose save got no clear answer is remembered, and the next save looks for it in the drafts
 * list before sending.
 */
#include "submit/submit_draft_controller.h"

#include "backend/api_drafts.h"
#include "platform/errors.h"
#include "platform/home_state.h"
#include "scanner/scanner_api.h"
#include "submit/address_rules.h"
#include "submit/agency_selection.h"
#include "submit/submit_controller.h"
#include "submit/submit_drafts.h"
#include "submit/submit_payload.h"

#include <QPointer>

using JsonRead::trim;

namespace {

const QString kLevelsOnly = QStringLiteral("Drafts are available for levels 2-5.");
const QString kMissingToken =
    QStringLiteral("Missing login token. Please log out and log back in.");

} // namespace

// Only stores the references: SubmitController creates this object while it is still being built
// itself, so the hub cannot be used yet.
SubmitDraftController::SubmitDraftController(SubmitState& state, SubmitController& hub)
    : m_s(state), m_hub(hub)
{
}

// The checks run from the broadest to the narrowest, and a save refused by one of them leaves the
// form unchanged. A call while another draft request is running is dropped without a message.
QCoro::Task<> SubmitDraftController::saveDraft()
{
    QPointer<SubmitDraftController> self(this);
    if (!m_s.alive()) {
        co_return;
    }
    if (!m_s.gates().canUseDrafts) {
        m_s.tell(SubmitState::draftOutcome, kLevelsOnly);
        co_return;
    }
    auto& d = m_s.form.draft;
    if (d.busy) {
        co_return;
    }
    if (d.loadedId && !d.canEdit) {
        m_s.tell(SubmitState::draftOutcome,
                 QStringLiteral("This draft is read-only for your account level."));
        co_return;
    }
    // Read once and used for both the list request and the save, so the two go out under the same
    // login.
    const auto token = m_s.token();
    if (token.isEmpty()) {
        m_s.tell(SubmitState::draftOutcome, kMissingToken);
        co_return;
    }
    m_s.form.location.state = AddressRules::normalizeState(m_s.form.location.state);
    // Goes up before anything is awaited; saveDraft(), loadDraftById() and deleteLoadedDraft() all
    // return while it is set.
    d.busy = true;
    d.error.reset();
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions | SubmitFacet::Location);

    // Stays without a value when no recording is selected, which is distinct from a recording
    // whose address was resolved.
    std::optional<QString> audio;
    if (m_s.form.audio.selectedCall) {
        audio = ScannerApi::resolveAudioUri(m_s.form.audio.selectedCall->audioUrl);
    }
    // Taken from the form before any wait, so the lookup below compares, and the request sends,
    // the form as it was when the save began.
    const auto payload = SubmitDrafts::buildPayload(m_s.form, m_s.gates(), audio);
    auto id = d.loadedId;
    if (!id && m_unansweredDraftSave) {
        // The last save of this form got no answer and may have created the draft: the drafts
        // list says whether it did, so that this save updates it instead of making another.
        try {
            const auto list = co_await Api::incidentDraftList(token);
            if (!self || !m_s.alive()) {
                co_return;
            }
            // A match turns this save into an update: if the earlier attempt turns out to be draft
            // 57, id becomes 57 and no new draft is recorded below. Without a match the save makes
            // a new one.
            id = SubmitDrafts::findUnansweredSave(SubmitDrafts::summariesFromReply(list),
                                                  *m_unansweredDraftSave, m_s.user.id);
        } catch (const std::exception& e) {
            if (!self || !m_s.alive()) {
                co_return;
            }
            m_s.form.draft.error = QStringLiteral("Unable to save draft: ") +
                                   m_s.withoutSecrets(displayText(e)) +
                                   QStringLiteral(" The drafts list could not be checked for the "
                                                  "earlier save, so nothing was sent.");
            m_s.tell(SubmitState::draftOutcome, *m_s.form.draft.error, true);
            // Nothing was sent, so finishDraftRequest() does not run and the mark is released
            // here. The unanswered save stays recorded, and the next attempt checks the list
            // again.
            m_s.form.draft.busy = false;
            m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
            co_return;
        }
    }
    m_newDraftSaving.reset();
    // Remembers what is being sent only for a new draft, since only that can leave behind a draft
    // whose id is unknown here.
    if (!id) {
        m_newDraftSaving = payload;
    }
    auto request = Api::incidentDraftSave(id, payload, token);
    co_await finishDraftRequest(std::move(request), QStringLiteral("Draft saved."),
                                QStringLiteral("Unable to save draft: "), true);
}

// Replaces the form with a stored draft in stages: fetch, ask whether the typed words may go,
// apply, then load the county's agency lists. The busy mark holds over all of them.
QCoro::Task<> SubmitDraftController::loadDraftById(qint64 draftId)
{
    QPointer<SubmitDraftController> self(this);
    if (!m_s.alive()) {
        co_return;
    }
    if (!m_s.gates().canUseDrafts) {
        m_s.tell(SubmitState::draftOutcome, kLevelsOnly);
        co_return;
    }
    if (draftId <= 0 || m_s.form.draft.busy) {
        co_return;
    }
    const auto token = m_s.token();
    if (token.isEmpty()) {
        m_s.tell(SubmitState::draftOutcome, kMissingToken);
        co_return;
    }
    m_s.form.draft.busy = true;
    m_s.form.draft.error.reset();
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
    try {
        // Everything from here on can throw into the one handler below, which reports the error
        // and falls through to the shared release of the busy mark.
        const auto reply = co_await Api::incidentDraftGet(draftId, token);
        if (!self || !m_s.alive()) {
            co_return;
        }
        const auto* stored = JsonRead::member(reply, "draft");
        if (!stored || !stored->is_object()) {
            throw AppError(QStringLiteral("Draft payload missing."));
        }
        const Json draft = *stored;
        // Typed into while the draft was on its way: the draft takes the form's place only once
        // those words may go.
        const bool replace = co_await m_s.prompts->mayReplaceForm(draftId);
        // The question is a wait of its own, during which the screen can close, so the check after
        // the fetch does not cover it.
        if (!self || !m_s.alive()) {
            co_return;
        }
        // A refusal leaves the fields, the previous draft id and the record of an unanswered save
        // untouched, because all of these are replaced only further down.
        if (!replace) {
            m_s.form.draft.busy = false;
            m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
            m_s.toast(QStringLiteral("Draft #%1 was not loaded; the form keeps what you typed.")
                          .arg(draftId));
            co_return;
        }
        const auto rights = SubmitDrafts::rightsFor(draft, m_s.sessionLevel(), m_s.user.id);
        const auto restored = SubmitDrafts::read(draft);
        auto& location = m_hub.location();
        // Must precede apply(): pending location work belongs to the old form and could otherwise
        // overwrite the draft's values.
        location.dropPending();
        m_unansweredDraftSave.reset();
        const bool hasPoint =
            SubmitDrafts::apply(m_s.form, draftId, rights, restored, m_s.gates(), HomeState::code);
        // Follows apply(), so that the draft's own choices count as the starting point and
        // picksChanged() reports only what the user changes afterwards.
        m_s.takePicksAsLoaded();
        // Keeps save and delete out while the agency lists load, even if apply() wrote the draft
        // state anew.
        m_s.form.draft.busy = true;
        m_s.notify(unsigned(SubmitFacet::All));
        // A draft with a stored point only needs the view moved there; without one, a map update
        // is scheduled.
        if (hasPoint) {
            Q_EMIT m_s.mapCameraMoveRequested();
        } else {
            location.scheduleMapUpdate(true);
        }
        // The draft's county has no agency lists yet: load them. Each list that arrives hands
        // over the kept codes it holds (adoptKeptDraftAgencies); codes no list holds stay kept.
        adoptKeptDraftAgencies();
        co_await m_hub.agencies().fetchAllAgenciesForCountyName(m_s.form.county.name);
        if (!self || !m_s.alive()) {
            co_return;
        }
        // If the form was reset while the lists loaded, loadedId no longer equals draftId, and
        // these roles must not go into the new form.
        if (m_s.form.draft.loadedId == draftId) {
            // The police and EMS lists arrive after the fire list and their pruning picks one
            // primary; the draft's fire departments respond as the draft stored them.
            AgencySelection::restoreFireRoles(m_s.form.agencies, restored.agencies.roles);
            m_s.notify(SubmitFacet::Agencies);
        }
        m_hub.location().scheduleCityTypeaheadAutoselect();
        m_s.tell(SubmitState::draftOutcome, rights.canEdit
                                                ? QStringLiteral("Draft loaded.")
                                                : QStringLiteral("Draft loaded (read-only)."));
    } catch (const std::exception& e) {
        if (!self || !m_s.alive()) {
            co_return;
        }
        m_s.form.draft.error =
            QStringLiteral("Unable to load draft: ") + m_s.withoutSecrets(displayText(e));
        m_s.tell(SubmitState::draftOutcome, *m_s.form.draft.error, true);
    }
    // Reached after success and after a reported error. A draft that was loaded read-only is
    // released as well; canEdit is what stops its saving.
    m_s.form.draft.busy = false;
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
}

// Needs a loaded draft with a positive id. The form stays filled until the server confirms, so a
// failed delete loses nothing the user sees.
QCoro::Task<> SubmitDraftController::deleteLoadedDraft()
{
    auto& d = m_s.form.draft;
    if (!m_s.alive() || !d.loadedId || *d.loadedId <= 0 || d.busy) {
        co_return;
    }
    const auto token = m_s.token();
    if (token.isEmpty()) {
        m_s.tell(SubmitState::draftOutcome, kMissingToken);
        co_return;
    }
    const qint64 id = *d.loadedId;
    d.busy = true;
    d.error.reset();
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
    auto request = Api::incidentDraftDelete(id, token);
    co_await finishDraftRequest(std::move(request), QStringLiteral("Draft deleted."),
                                QStringLiteral("Unable to delete draft: "));
}

// Awaits the save or delete and settles the form. The strings are copied into the coroutine
// because the caller's temporaries may be gone when it resumes.
QCoro::Task<> SubmitDraftController::finishDraftRequest(QCoro::Task<Json> request, QString doneText,
                                                        QString failurePrefix, bool save)
{
    QPointer<SubmitDraftController> self(this);
    try {
        co_await std::move(request);
        if (!self || !m_s.alive()) {
            co_return;
        }
        m_s.form.draft = {};
        m_s.tell(SubmitState::draftOutcome, doneText);
        // Also clears the record of an unanswered save, through forgetUnansweredSave(), so the
        // next form starts without it.
        m_hub.resetForm();
    } catch (const std::exception& e) {
        if (!self || !m_s.alive()) {
            co_return;
        }
        if (save && SubmitPayload::mayHaveReachedServer(e)) {
            // The server may hold the draft already: saying it failed invites a second copy.
            m_s.form.draft.error =
                SubmitPayload::draftMayBeSavedText(m_s.withoutSecrets(displayText(e)));
            // Holds a value only if the save was to make a new draft. The next saveDraft() then
            // searches the drafts list for this payload before it sends anything.
            if (m_newDraftSaving) {
                m_unansweredDraftSave = m_newDraftSaving;
            }
        } else {
            m_s.form.draft.error = failurePrefix + m_s.withoutSecrets(displayText(e));
        }
        m_s.tell(SubmitState::draftOutcome, *m_s.form.draft.error, true);
    }
    m_s.form.draft.busy = false;
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Actions);
}

// Counts as a choice of the user, so the pick is noted before the entries go.
void SubmitDraftController::dropKeptDraftEntries()
{
    m_s.notePick();
    SubmitDrafts::dropKept(m_s.form);
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Types | SubmitFacet::Agencies);
}

// Called once a draft is applied and again as agency lists arrive. It can be repeated freely: with
// no wanted codes left it returns without announcing a change.
void SubmitDraftController::adoptKeptDraftAgencies()
{
    if (m_s.form.draft.kept.wantedCodes.isEmpty()) {
        return;
    }
    SubmitDrafts::adoptKeptAgencies(m_s.form);
    m_s.notify(SubmitFacet::Draft | SubmitFacet::Agencies);
}
