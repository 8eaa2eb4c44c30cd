#pragma once

#include "submit/submit_state.h"

#include <QObject>

class SubmitController;

// The form's server drafts: save, load after the first frame, delete, and what a loaded draft
// held that the form could not match.
class SubmitDraftController : public QObject {
    Q_OBJECT
public:
    SubmitDraftController(SubmitState& state, SubmitController& hub);

    QCoro::Task<> saveDraft();
    QCoro::Task<> loadDraftById(qint64 draftId);
    QCoro::Task<> deleteLoadedDraft();
    // Forgets what a loaded draft held that the form could not match.
    void dropKeptDraftEntries();
    // Once the county's agency lists are in: selects the kept draft codes they hold.
    void adoptKeptDraftAgencies();
    // A new form: a draft an unanswered save may have made stays a draft of its own.
    void forgetUnansweredSave() { m_unansweredDraftSave.reset(); }

private:
    // A draft save or delete once sent: on success the form starts afresh with doneText shown;
    // a failure is kept on the draft and shown after failurePrefix.
    // A save without an answer may have reached the server: it is reported so, and when it was
    // a new draft's, the next save of the form looks for it among the drafts first.
    QCoro::Task<> finishDraftRequest(QCoro::Task<Json> request, QString doneText,
                                     QString failurePrefix, bool save = false);

    SubmitState& m_s;
    SubmitController& m_hub;
    // The payload of the new draft whose save is out, and of one whose save got no answer (the
    // server may hold that draft already).
    std::optional<Json> m_newDraftSaving;
    std::optional<Json> m_unansweredDraftSave;
};
