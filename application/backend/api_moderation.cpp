/*
 * Builds the calls for approving incidents, photos and audio, for locking an approval and for
 * reviewing transcriptions. The action calls check the token, then the id, then the action word,
 * and only then assemble a JSON body, in which optional values appear only when they carry
 * something. The lists and the transcription save hand their token to call as it came. Each
 * function returns the JSON from call unchanged, and a failed check reaches the caller as an
 * AppError when the task is awaited.
 */
#include "backend/api_moderation.h"

#include "platform/errors.h"

using namespace JsonRead;

namespace {

// Ids start at 1, so 0 and negative values count as missing. The caller supplies the text, so that
// the message names the id that was lacking.
void requireId(qint64 id, const QString& missingText)
{
    if (id < 1) {
        throw AppError(missingText);
    }
}

// Returns the cleaned form of the action, and that form, not the caller's, must go into the body:
// " Approve " passes the check and is sent as "approve". Anything outside the allowed list throws
// before a request exists.
QString checkedAction(const QString& action, const QStringList& allowed)
{
    const auto a = trim(action).toLower();
    if (!allowed.contains(a)) {
        throw AppError(QStringLiteral("Invalid action."));
    }
    return a;
}

// Shared by the incident, photo and audio decisions. Entries must be lower case, because
// checkedAction lowers the input before comparing and a capital letter here would never match.
const QStringList kDecisions = {QStringLiteral("approve"), QStringLiteral("reject")};

// A reason that is absent, empty or only blanks leaves the key out of the body; otherwise the
// trimmed text is sent. A rejection without a reason is therefore let through here.
void putReason(Json& body, const std::optional<QString>& reason)
{
    if (const auto r = trim(reason.value_or(QString())); !r.isEmpty()) {
        // toStdString gives UTF-8, the encoding the JSON library expects of its strings.
        body["reason"] = r.toStdString();
    }
}

} // namespace

QCoro::Task<Json> Api::incidentsPendingApproval(QString token)
{
    // Asks for up to 200 entries in a single request. The token is not checked in this function
    // but goes straight to call.
    Call spec{.file = QStringLiteral("incidents_pending_approval.php"),
              .label = QStringLiteral("Pending approvals"),
              .context = QStringLiteral("pending-approvals"),
              .query = {{QStringLiteral("limit"), QStringLiteral("200")}}};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<Json> Api::incidentApprovalAction(QString action, qint64 incidentId, QString token,
                                              std::optional<bool> postToOndrel,
                                              std::optional<QString> reason)
{
    const auto t = requireToken(token);
    requireId(incidentId, QStringLiteral("Missing incident id."));
    const auto a = checkedAction(action, kDecisions);
    Json body = Json::object();
    body["incident_id"] = incidentId;
    body["action"] = a.toStdString();
    putReason(body, reason);
    // Only approvers who may choose the partner page send the choice.
    if (postToOndrel) {
        // Sent as the number 1 or 0, unlike the photo decision's "post_to_facebook", which is a
        // JSON boolean. A choice of false still sends 0, which differs from no choice, where the
        // key is absent.
        body["post_to_ondrel"] = *postToOndrel ? 1 : 0;
    }
    Call spec{.file = QStringLiteral("incident_approval_action.php"),
              .label = QStringLiteral("Approval action"),
              .context = QStringLiteral("approval-action"),
              .body = body};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentApprovalLock(QString action, qint64 incidentId, QString token,
                                            std::optional<int> ttlSeconds)
{
    const auto t = requireToken(token);
    requireId(incidentId, QStringLiteral("Missing incident id."));
    // The lock has its own four words, so "approve" is refused here just as "acquire" is refused
    // by the decision calls.
    const auto a = checkedAction(action, {QStringLiteral("acquire"), QStringLiteral("heartbeat"),
                                          QStringLiteral("release"), QStringLiteral("status")});
    Json body = Json::object();
    body["incident_id"] = incidentId;
    body["action"] = a.toStdString();
    // An absent, zero or negative duration leaves the key out; 90 is sent as 90. The action plays
    // no part in this, so a duration given with "release" is sent too.
    if (ttlSeconds.value_or(0) > 0) {
        body["ttl_seconds"] = *ttlSeconds;
    }
    Call spec{.file = QStringLiteral("incident_approval_lock.php"),
              .label = QStringLiteral("Approval lock"),
              .context = QStringLiteral("approval-lock"),
              .body = body};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::photoApprovalsList(QString token)
{
    // Sets tokenInQuery, as the photo and audio calls all do; the incident approval and lock calls
    // leave it at its default.
    Call spec{.file = QStringLiteral("photo_approvals_list.php"),
              .label = QStringLiteral("Photo approvals"),
              .context = QStringLiteral("photo-approvals"),
              .tokenInQuery = true};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<Json> Api::photoApprovalAction(QString action, std::optional<qint64> incidentId,
                                           qint64 photoId, bool postToFacebook,
                                           std::optional<QString> reason, QString token)
{
    const auto t = requireToken(token);
    requireId(photoId, QStringLiteral("Missing photo id."));
    const auto a = checkedAction(action, kDecisions);
    Json body = Json::object();
    body["photo_id"] = photoId;
    body["action"] = a.toStdString();
    // Present in every request, also for a rejection, since the parameter is a plain bool with no
    // unset state.
    body["post_to_facebook"] = postToFacebook;
    // The photo id alone is mandatory. An incident id that is absent or not above 0 is left out
    // instead of failing the call, and past this test the optional is known to hold a value.
    if (incidentId.value_or(0) > 0) {
        body["incident_id"] = *incidentId;
    }
    putReason(body, reason);
    Call spec{.file = QStringLiteral("photo_approval_action.php"),
              .label = QStringLiteral("Photo approval action"),
              .context = QStringLiteral("photo-approval-action"),
              .body = body,
              .tokenInQuery = true};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentAudioApprovalsList(QString token)
{
    // The query limits the list to pending entries and sets no limit on their number.
    Call spec{.file = QStringLiteral("incident_audio_approvals_list.php"),
              .label = QStringLiteral("Audio approvals"),
              .context = QStringLiteral("audio-approvals"),
              .query = {{QStringLiteral("status"), QStringLiteral("pending")}},
              .tokenInQuery = true};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<Json> Api::incidentAudioApprovalAction(QString action, qint64 approvalId,
                                                   std::optional<qint64> candidateId,
                                                   std::optional<QString> reason, QString token)
{
    const auto t = requireToken(token);
    requireId(approvalId, QStringLiteral("Missing approval id."));
    const auto a = checkedAction(action, kDecisions);
    Json body = Json::object();
    body["approval_id"] = approvalId;
    body["action"] = a.toStdString();
    // Neither decision demands a candidate: without one above 0 the key is left out, and the body
    // names just the approval and the action.
    if (candidateId.value_or(0) > 0) {
        body["candidate_id"] = *candidateId;
    }
    putReason(body, reason);
    Call spec{.file = QStringLiteral("incident_audio_approval_action.php"),
              .label = QStringLiteral("Audio approval action"),
              .context = QStringLiteral("audio-approval-action"),
              .body = body,
              .tokenInQuery = true};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::transcriptionReviewList(QString token)
{
    // Asks for at most 150 entries and sends 2 as the hours value, both as query text. As
    // requireToken is not used here, the wording for a missing token travels in the Call. The
    // token and reply settings match those of transcriptionReviewSave, so a change to one usually
    // concerns the other.
    Call spec{.file = QStringLiteral("transcription_review_list.php"),
              .label = QStringLiteral("Transcription review"),
              .context = QStringLiteral("transcription review"),
              .query = {{QStringLiteral("limit"), QStringLiteral("150")},
                        {QStringLiteral("hours"), QStringLiteral("2")}},
              .stripBearer = true,
              .tokenInQuery = true,
              .missingTokenText = QStringLiteral("Missing user token."),
              .lenient = true,
              .lenientWithBody = false,
              .accept2xx = true,
              .success = SuccessTest::SuccessOnly,
              .failureText = QStringLiteral("Unable to load transcription review.")};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<Json> Api::transcriptionReviewSave(Json review, QString token)
{
    // The review becomes the body exactly as the caller built it, with no check of its shape or
    // ids here, so the caller must fill it in completely.
    Call spec{.file = QStringLiteral("transcription_review_save.php"),
              .label = QStringLiteral("Transcription review save"),
              .context = QStringLiteral("transcription review save"),
              .body = review,
              .stripBearer = true,
              .tokenInQuery = true,
              .missingTokenText = QStringLiteral("Missing user token."),
              .lenient = true,
              .lenientWithBody = false,
              .accept2xx = true,
              .success = SuccessTest::SuccessOnly,
              .failureText = QStringLiteral("Unable to save review.")};
    co_return co_await call(std::move(spec), token);
}
