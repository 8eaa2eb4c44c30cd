#pragma once

#include "backend/api.h"

namespace Api {

// A draft id above 0 saves over that draft; none saves a new one.
QCoro::Task<Json> incidentDraftSave(std::optional<qint64> draftId, Json payload, QString token);
QCoro::Task<Json> incidentDraftGet(qint64 draftId, QString token);
QCoro::Task<Json> incidentDraftDelete(qint64 draftId, QString token);
QCoro::Task<Json> incidentDraftList(QString token);
QCoro::Task<Json> incidentDraftDeleteAll(QString token);

} // namespace Api
