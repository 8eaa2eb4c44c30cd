#pragma once

#include "submit/submit_agency_controller.h"
#include "submit/submit_audio_controller.h"
#include "submit/submit_draft_controller.h"
#include "submit/submit_location_controller.h"
#include "submit/submit_send_controller.h"
#include "submit/submit_state.h"
#include "submit/submit_types_controller.h"

#include <QObject>
#include <memory>
#include <optional>

// The submit form's state and one controller per facet over it: location, county and map
// (location()), agencies and dispatch centre (agencies()), incident types and quick buttons
// (types()), dispatch audio (audio()), server drafts (drafts()) and the submission
// (submission()). This one starts them, holds the few fields that are no facet's own (details,
// social switches, block order), resets the form, and says after each change which facets it
// touched. Lives as long as its screen; after dispose() nothing that finishes later changes the
// form.
class SubmitController : public QObject {
    Q_OBJECT
public:
    using Deadlines = SubmitState::Deadlines;
    static constexpr std::chrono::milliseconds kTypeaheadDelay = SubmitState::kTypeaheadDelay;

    SubmitController(ZelUser user, SubmitEnv env, SubmitPrompts* prompts,
                     QObject* parent = nullptr);
    ~SubmitController() override;

    const SubmitForm& form() const { return m_state.form; }
    const ZelUser& user() const { return m_state.user; }
    void setDeadlines(Deadlines deadlines) { m_state.deadlines = deadlines; }

    // Start-up: local settings, incident types, the initial call.
    void start(const std::optional<ScannerCall>& initialCall);
    void dispose();
    bool isDisposed() const { return m_state.disposed; }

    // Level gates and the dispatcher id as the session says now.
    int sessionLevel() const { return m_state.sessionLevel(); }
    SubmitRules::Gates gates() const { return m_state.gates(); }
    qint64 dispatcherId() const { return m_state.dispatcherId(); }

    SubmitLocationController& location() { return *m_location; }
    SubmitAgencyController& agencies() { return *m_agencies; }
    SubmitTypesController& types() { return *m_types; }
    SubmitAudioController& audio() { return *m_audio; }
    SubmitDraftController& drafts() { return *m_drafts; }
    SubmitSendController& submission() { return *m_submission; }

    // ---- details, social, layout ----
    void setDetails(const QString& text);
    void setSocial(SubmitRules::SocialSwitch which, bool on);
    void setBlockOrder(const QStringList& order);

    // Whether a choice the user made (not one the program made itself) differs from the form as
    // started afresh, loaded from a draft or saved.
    bool picksChanged() const { return m_state.picksChanged(); }

    // A new form: every field empty, the home state, no draft.
    void resetForm();

Q_SIGNALS:
    // The facets (SubmitFacet bits) whose state changed.
    void changed(unsigned facets);
    // The map card moves its view to the form's point and zoom (a tap, a fix, a draft, a reset).
    void mapCameraMoveRequested();

private:
    QCoro::Task<> loadLocalSettings();

    SubmitState m_state;
    // After the state: they go before it.
    std::unique_ptr<SubmitLocationController> m_location;
    std::unique_ptr<SubmitAgencyController> m_agencies;
    std::unique_ptr<SubmitTypesController> m_types;
    std::unique_ptr<SubmitAudioController> m_audio;
    std::unique_ptr<SubmitDraftController> m_drafts;
    std::unique_ptr<SubmitSendController> m_submission;
};
