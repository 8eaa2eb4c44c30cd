/*
 * Builds the shared form state first, hands it by reference to one controller per facet, and
 * relays the state's signals as its own. Changes are written into m_state.form and then announced
 * through notify() with the bits of the touched facets. start() is a separate step after
 * construction that brings in the stored settings, the incident types and the initial call.
 * dispose() marks the state as finished, which work that ends later checks before it touches the
 * form.
 */
#include "submit/submit_controller.h"

#include "platform/detached.h"
#include "submit/submit_agency_controller.h"
#include "submit/submit_audio_controller.h"
#include "submit/submit_draft_controller.h"
#include "submit/submit_location_controller.h"
#include "submit/submit_send_controller.h"
#include "submit/submit_types_controller.h"

// The facet controllers keep references to m_state, which is declared before them and so is built
// first and destroyed last. Those given *this receive a hub whose later members do not exist yet,
// so their constructors must not call into it.
SubmitController::SubmitController(ZelUser user, SubmitEnv env, SubmitPrompts* prompts,
                                   QObject* parent)
    : QObject(parent), m_state(std::move(user), std::move(env), prompts),
      m_location(std::make_unique<SubmitLocationController>(m_state, *this)),
      m_agencies(std::make_unique<SubmitAgencyController>(m_state, *this)),
      m_types(std::make_unique<SubmitTypesController>(m_state)),
      m_audio(std::make_unique<SubmitAudioController>(m_state)),
      m_drafts(std::make_unique<SubmitDraftController>(m_state, *this)),
      m_submission(std::make_unique<SubmitSendController>(m_state, *this))
{
    connect(&m_state, &SubmitState::changed, this, &SubmitController::changed);
    connect(&m_state, &SubmitState::mapCameraMoveRequested, this,
            &SubmitController::mapCameraMoveRequested);
}

SubmitController::~SubmitController()
{
    dispose();
}

// The destructor calls this again after an explicit call, so every step here has to stand being
// repeated.
void SubmitController::dispose()
{
    m_state.disposed = true;
    m_location->cancelTimers();
    m_agencies->cancelTimers();
}

void SubmitController::start(const std::optional<ScannerCall>& initialCall)
{
    // The stored buttons are in place before the incident types can arrive, so the defaults
    // built from the types never stand in for a set the user saved.
    Detached::run(loadLocalSettings(), "[submit prefs]");
    Detached::run(m_types->loadIncidentTypes(), "[submit types]");
    m_state.form.audio.selectedCall = initialCall;
    m_state.notify(SubmitFacet::Audio);
    m_location->scheduleMapUpdate(true);
}

// There is no co_await in here and a QCoro task runs at once until it first suspends, so the
// settings are in the form before start() asks for the types.
QCoro::Task<> SubmitController::loadLocalSettings()
{
    const auto id = m_state.user.id;
    const bool autoCounty = m_state.read(SubmitPrefs::autoCounty(id));
    const auto buttons = QuickButtons::decodeLocal(m_state.read(SubmitPrefs::quickButtons(id)));
    const auto order = m_state.read(SubmitPrefs::blockOrder(id));
    if (!m_state.alive()) {
        co_return;
    }
    auto& f = m_state.form;
    f.county.autoFromAddress = autoCounty;
    // An empty stored set leaves the form's present buttons in place.
    if (!buttons.isEmpty()) {
        f.types.quickButtons = QuickButtons::normalize(buttons);
    }
    f.blockOrder = SubmitRules::normalizeBlockOrder(order);
    m_state.notify(SubmitFacet::County | SubmitFacet::Types | SubmitFacet::Layout);
}

// ---- details, social, layout ----

void SubmitController::setDetails(const QString& text)
{
    m_state.form.details = text;
}

void SubmitController::setSocial(SubmitRules::SocialSwitch which, bool on)
{
    m_state.notePick();
    m_state.form.social = SubmitRules::applySocialSwitch(m_state.form.social, which, on);
    m_state.notify(SubmitFacet::Social);
}

void SubmitController::setBlockOrder(const QStringList& order)
{
    m_state.form.blockOrder = SubmitRules::normalizeBlockOrder(order);
    m_state.notify(SubmitFacet::Layout);
    m_state.write(SubmitPrefs::blockOrder(m_state.user.id),
                  SubmitRules::normalizeBlockOrder(order));
    m_state.toast(QStringLiteral("Submit layout updated."));
}

// ---- a new form ----

void SubmitController::resetForm()
{
    if (!m_state.alive()) {
        return;
    }
    auto& f = m_state.form;
    m_location->reset();
    f.details.clear();
    f.types.selectedTypeId = 0;
    f.social = {};
    f.audio.selectedCall.reset();
    // The next save belongs to a new form and must not be matched with an unanswered save of this
    // one.
    m_drafts->forgetUnansweredSave();
    f.draft = {};
    f.outcomeUnknown = false;
    // Comes after the fields are emptied, so that the empty form becomes the state picksChanged()
    // compares with.
    m_state.takePicksAsLoaded();
    m_state.notify(unsigned(SubmitFacet::All));
    Q_EMIT mapCameraMoveRequested();
}
