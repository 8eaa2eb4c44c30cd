// The submit controller's server drafts: save, load after the first frame, delete.
#include "backend/api_drafts.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/home_state.h"
#include "platform/redact.h"
#include "scanner/scanner_api.h"
#include "submit/address_rules.h"
#include "submit/agency_selection.h"
#include "submit/submit_controller.h"
#include "submit/submit_drafts.h"
#include "submit/submit_payload.h"

using JsonRead::trim;

namespace {

// Reads the session at each call. A missing token and one of blanks only both come back empty,
// which the callers treat as not being logged in.
QString draftToken()
{
    const auto& t = AppSession::I().token();
    return t ? trim(*t) : QString();
}

// The error's full text with the session token taken out.
QString failureText(const std::exception& e)
{
    const auto token = draftToken();
    return redactSecrets(fullText(e), token.isEmpty() ? QStringList{} : QStringList{token});
}

const QString kLevelsOnly = QStringLiteral("Drafts are available for levels 2-5.");
const QString kMissingToken =
    QStringLiteral("Missing login token. Please log out and log back in.");

} // namespace

// Checks everything that can refuse the save before it marks the draft busy, then sends either an
// update of the loaded draft or a new one. finishDraftRequest() handles the answer and releases
// the busy mark.
QCoro::Task<> SubmitController::saveDraft()
{
    // The controller can be destroyed during a co_await. After each wait self is tested before
    // alive(), since alive() is itself a call on this object.
    QPointer<SubmitController> self(this);
    const auto toast = [this](const QString& text) {
        if (alive() && m_prompts) {
            m_prompts->toast(text);
        }
    };
    if (!alive()) {
        co_return;
    }
    if (!gates().canUseDrafts) {
        toast(kLevelsOnly);
        co_return;
    }
    auto& d = m_form.draft;
    if (d.busy) {
        co_return;
    }
    // canEdit counts only for a loaded draft; a form without a draft id may be saved as a new one.
    if (d.loadedId && !d.canEdit) {
        toast(QStringLiteral("This draft is read-only for your account level."));
        co_return;
    }
    const auto token = draftToken();
    if (token.isEmpty()) {
        toast(kMissingToken);
        co_return;
    }
    // Normalized in the form itself, not just in the payload, so the location facet is announced
    // below as well.
    m_form.location.state = AddressRules::normalizeState(m_form.location.state);
    // Set before the first co_await, so that a second save, load or delete started meanwhile
    // returns at its own busy check.
    d.busy = true;
    d.error.reset();
    notify(SubmitFacet::Draft | SubmitFacet::Actions | SubmitFacet::Location);

    std::optional<QString> audio;
    if (m_form.audio.selectedCall) {
        audio = ScannerApi::resolveAudioUri(m_form.audio.selectedCall->audioUrl);
    }
    // The payload is fixed here, before the drafts list may be awaited; what the user changes
    // during that wait is not part of this save.
    const auto payload = SubmitDrafts::buildPayload(m_form, gates(), audio);
    // With a loaded draft 42 the request carries 42 and updates it; with no id it asks for a new
    // draft.
    auto id = d.loadedId;
    if (!id && m_unansweredDraftSave) {
        // The last save of this form got no answer and may have created the draft: the drafts
        // list says whether it did, so that this save updates it instead of making another.
        try {
            const auto list = co_await Api::incidentDraftList(token);
            if (!self || !alive()) {
                co_return;
            }
            id = SubmitDrafts::findUnansweredSave(SubmitDrafts::summariesFromReply(list),
                                                  *m_unansweredDraftSave, m_user.id);
        } catch (const std::exception& e) {
            if (!self || !alive()) {
                co_return;
            }
            // Without the list it is unknown whether the earlier save made a draft, and sending
            // now could make a second one. This path returns before finishDraftRequest(), so it
            // has to release the busy mark itself.
            m_form.draft.error = QStringLiteral("Unable to save draft: ") + failureText(e) +
                                 QStringLiteral(" The drafts list could not be checked for the "
                                                "earlier save, so nothing was sent.");
            toast(*m_form.draft.error);
            m_form.draft.busy = false;
            notify(SubmitFacet::Draft | SubmitFacet::Actions);
            co_return;
        }
    }
    // Filled only when a new draft is being made. finishDraftRequest() keeps it for the next save
    // if no answer comes; an update needs no such record because its id is known.
    m_newDraftSaving.reset();
    if (!id) {
        m_newDraftSaving = payload;
    }
    auto request = Api::incidentDraftSave(id, payload, token);
    co_await finishDraftRequest(std::move(request), QStringLiteral("Draft saved."),
                                QStringLiteral("Unable to save draft: "), true);
}

// Fetches a draft and puts it in the form's place, then loads the agency lists of its county. The
// draft stays busy through both waits, so no save or delete can start on a half-restored form.
QCoro::Task<> SubmitController::loadDraftById(qint64 draftId)
{
    QPointer<SubmitController> self(this);
    const auto toast = [this](const QString& text) {
        if (alive() && m_prompts) {
            m_prompts->toast(text);
        }
    };
    if (!alive()) {
        co_return;
    }
    if (!gates().canUseDrafts) {
        toast(kLevelsOnly);
        co_return;
    }
    if (draftId <= 0 || m_form.draft.busy) {
        co_return;
    }
    const auto token = draftToken();
    if (token.isEmpty()) {
        toast(kMissingToken);
        co_return;
    }
    m_form.draft.busy = true;
    m_form.draft.error.reset();
    notify(SubmitFacet::Draft | SubmitFacet::Actions);
    try {
        const auto reply = co_await Api::incidentDraftGet(draftId, token);
        if (!self || !alive()) {
            co_return;
        }
        const auto* stored = JsonRead::member(reply, "draft");
        if (!stored || !stored->is_object()) {
            // Thrown into the handler below, so that a reply without a draft object ends like a
            // failed request, with an error text and the busy mark released.
            throw AppError(QStringLiteral("Draft payload missing."));
        }
        const Json draft = *stored;
        // Rights and contents are worked out before the form is touched; an error up to this point
        // leaves the user's fields as they were.
        const auto rights = SubmitDrafts::rightsFor(draft, sessionLevel(), m_user.id);
        const auto restored = SubmitDrafts::read(draft);
        // These timers were started for the old form's texts and could otherwise fire over the
        // draft's values. The held home values and the unanswered save belong to the old form too.
        m_cityTypeaheadTimer.reset();
        m_countyTypeaheadTimer.reset();
        m_countyLookupTimer.reset();
        m_heldHomeValues.reset();
        m_unansweredDraftSave.reset();
        const bool hasPoint =
            SubmitDrafts::apply(m_form, draftId, rights, restored, gates(), HomeState::code);
        // Set again after apply() because the agency lists are still to come, whatever apply()
        // left in the draft state.
        m_form.draft.busy = true;
        notify(unsigned(SubmitFacet::All));
        if (hasPoint) {
            Q_EMIT mapCameraMoveRequested();
        } else {
            scheduleMapUpdate(true);
        }
        // The draft's county has no agency lists yet: load them. Each list that arrives hands
        // over the kept codes it holds (adoptKeptDraftAgencies); codes no list holds stay kept.
        adoptKeptDraftAgencies();
        co_await fetchAllAgenciesForCountyName(m_form.county.name);
        if (!self || !alive()) {
            co_return;
        }
        // The form may have been reset during the wait. An empty loadedId never equals draftId, so
        // the roles go back only into the draft they came from.
        if (m_form.draft.loadedId == draftId) {
            // The police and EMS lists arrive after the fire list and their pruning picks one
            // primary; the draft's fire departments respond as the draft stored them.
            AgencySelection::restoreFireRoles(m_form.agencies, restored.agencies.roles);
            notify(SubmitFacet::Agencies);
        }
        scheduleCityTypeaheadAutoselect();
        toast(rights.canEdit ? QStringLiteral("Draft loaded.")
                             : QStringLiteral("Draft loaded (read-only)."));
    } catch (const std::exception& e) {
        if (!self || !alive()) {
            co_return;
        }
        m_form.draft.error = QStringLiteral("Unable to load draft: ") + failureText(e);
        toast(*m_form.draft.error);
    }
    // Success and failure both end here. The early returns after a wait skip it because the form
    // may no longer be touched.
    m_form.draft.busy = false;
    notify(SubmitFacet::Draft | SubmitFacet::Actions);
}

// Deletes the draft the form holds. With no draft loaded, an id of zero or less, or another
// request running, it returns without a message.
QCoro::Task<> SubmitController::deleteLoadedDraft()
{
    const auto toast = [this](const QString& text) {
        if (alive() && m_prompts) {
            m_prompts->toast(text);
        }
    };
    auto& d = m_form.draft;
    if (!alive() || !d.loadedId || *d.loadedId <= 0 || d.busy) {
        co_return;
    }
    const auto token = draftToken();
    if (token.isEmpty()) {
        toast(kMissingToken);
        co_return;
    }
    // Copied out, so that the request does not depend on the draft state, which is replaced when
    // the answer arrives.
    const qint64 id = *d.loadedId;
    d.busy = true;
    d.error.reset();
    notify(SubmitFacet::Draft | SubmitFacet::Actions);
    auto request = Api::incidentDraftDelete(id, token);
    co_await finishDraftRequest(std::move(request), QStringLiteral("Draft deleted."),
                                QStringLiteral("Unable to delete draft: "));
}

// Shared end of save and delete: success empties the form, failure keeps it and shows the reason.
// The texts are taken by value because they must outlive the suspension at co_await.
QCoro::Task<> SubmitController::finishDraftRequest(QCoro::Task<Json> request, QString doneText,
                                                   QString failurePrefix, bool save)
{
    QPointer<SubmitController> self(this);
    try {
        co_await std::move(request);
        if (!self || !alive()) {
            co_return;
        }
        m_form.draft = {};
        if (m_prompts) {
            m_prompts->toast(doneText);
        }
        resetForm();
    } catch (const std::exception& e) {
        if (!self || !alive()) {
            co_return;
        }
        if (save && SubmitPayload::mayHaveReachedServer(e)) {
            // The server may hold the draft already: saying it failed invites a second copy.
            m_form.draft.error = SubmitPayload::draftMayBeSavedText(failureText(e));
            // Empty when an existing draft was updated: repeating that save goes to the same id
            // and cannot make a second draft.
            if (m_newDraftSaving) {
                m_unansweredDraftSave = m_newDraftSaving;
            }
        } else {
            m_form.draft.error = failurePrefix + failureText(e);
        }
        if (m_prompts) {
            m_prompts->toast(*m_form.draft.error);
        }
    }
    m_form.draft.busy = false;
    notify(SubmitFacet::Draft | SubmitFacet::Actions);
}

// Announces types and agencies along with the draft, since kept entries can concern either.
void SubmitController::dropKeptDraftEntries()
{
    SubmitDrafts::dropKept(m_form);
    notify(SubmitFacet::Draft | SubmitFacet::Types | SubmitFacet::Agencies);
}

void SubmitController::adoptKeptDraftAgencies()
{
    // With no wanted codes left nothing is announced, so a list that arrives later causes no
    // needless refresh.
    if (m_form.draft.kept.wantedCodes.isEmpty()) {
        return;
    }
    SubmitDrafts::adoptKeptAgencies(m_form);
    notify(SubmitFacet::Draft | SubmitFacet::Agencies);
}
