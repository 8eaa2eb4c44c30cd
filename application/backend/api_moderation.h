/*
 * Declares the calls behind the approval screens: pending incidents, photos, incident audio and
 * transcription reviews each have a call that lists entries and one that acts on them. Incidents
 * also have a lock call with its own actions. Arguments are taken by value, so a coroutine keeps
 * its own copies while suspended and a caller may pass temporaries.
 */
#pragma once

#include "backend/api.h"

namespace Api {

QCoro::Task<Json> incidentsPendingApproval(QString token);
// action: "approve" or "reject"; postToOndrel only when the approver may choose it.
QCoro::Task<Json> incidentApprovalAction(QString action, qint64 incidentId, QString token,
                                         std::optional<bool> postToOndrel = std::nullopt,
                                         std::optional<QString> reason = std::nullopt);
// action: "acquire", "heartbeat", "release" or "status".
QCoro::Task<Json> incidentApprovalLock(QString action, qint64 incidentId, QString token,
                                       std::optional<int> ttlSeconds = std::nullopt);
QCoro::Task<Json> photoApprovalsList(QString token);
// An absent incidentId or reason stays distinct from a zero id or an empty text; photoId is
// required.
QCoro::Task<Json> photoApprovalAction(QString action, std::optional<qint64> incidentId,
                                      qint64 photoId, bool postToFacebook,
                                      std::optional<QString> reason, QString token);
QCoro::Task<Json> incidentAudioApprovalsList(QString token);
QCoro::Task<Json> incidentAudioApprovalAction(QString action, qint64 approvalId,
                                              std::optional<qint64> candidateId,
                                              std::optional<QString> reason, QString token);
QCoro::Task<Json> transcriptionReviewList(QString token);
QCoro::Task<Json> transcriptionReviewSave(Json review, QString token);

} // namespace Api
