#pragma once

#include "submit/submit_state.h"

#include <QObject>

class SubmitController;

// The submission: the checks and questions before sending, the account check, the record sent,
// the answers to a conflict, and the call attached afterwards. Its outcome reaches the user also
// when they left the screen while the request was out.
class SubmitSendController : public QObject {
    Q_OBJECT
public:
    SubmitSendController(SubmitState& state, SubmitController& hub);

    QCoro::Task<> submit(bool force = false, bool noAudioAcknowledged = false);

private:
    // False when the screen was closed while the check ran (nothing of it may be read then).
    QCoro::Task<bool> verifyIdentityOrThrow();
    using Elsewhere = std::function<void(const QString&)>;
    QCoro::Task<> performSubmit(qint64 dispatcherId, bool force, bool noAudioAcknowledged,
                                bool addressDeclined, Elsewhere elsewhere);
    void applyAddressRecommendation(const Json& recommendation);

    SubmitState& m_s;
    SubmitController& m_hub;
};
