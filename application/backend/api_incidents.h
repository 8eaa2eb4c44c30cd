#pragma once

#include "backend/api.h"
#include "backend/zel_incident.h"

#include <functional>

namespace Api {

// The last 24 hours; without a token the list is the public one.
QCoro::Task<QList<Json>> fetchRecentIncidents(int limit, std::optional<QString> token);
// The same list handed to `read`, which runs where a large reply is read: on a worker thread,
// so that turning thousands of items into records costs the UI thread nothing. `read` must
// reach nothing but what it holds; what it throws fails the call.
QCoro::Task<void> fetchRecentIncidents(int limit, std::optional<QString> token,
                                       std::function<void(QList<Json>)> read);
// The incident endpoint, else a search of the last 24 hours.
QCoro::Task<ZelIncident> fetchIncidentById(qint64 incidentId, std::optional<QString> token);
QCoro::Task<UpdateIncidentResult> updateIncident(ZelIncident incident, QString token);
QCoro::Task<void> deleteIncident(qint64 incidentId, QString token);
QCoro::Task<Json> incidentErrorFlag(bool flagged, qint64 incidentId, QString token);
QCoro::Task<Json> uploadIncidentPhoto(QString filePath, qint64 incidentId, QString token);
QCoro::Task<Json> incidentPostToOndrel(qint64 incidentId, QString token);

} // namespace Api
