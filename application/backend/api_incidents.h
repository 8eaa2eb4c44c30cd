#pragma once

#include "backend/api.h"
#include "backend/zel_incident.h"
#include "platform/errors.h"

#include <functional>

namespace Api {

// The server answered with the record of another incident than the one asked for or saved (a
// cache that ignores the query, say): nothing of it may be shown or saved in its place.
class WrongIncidentError : public AppError {
public:
    using AppError::AppError;
};

// The items of a last-24-hours reply, and how many of its incidents were left out because a
// value in them could not be read (a number out of range).
struct RecentItems {
    QList<Json> items;
    qsizetype unreadable = 0;
};

// The last 24 hours; without a token the list is the public one.
QCoro::Task<QList<Json>> fetchRecentIncidents(int limit, std::optional<QString> token);
// The same list handed to `read`, which runs where a large reply is read: on a worker thread,
// so that turning thousands of items into records costs the UI thread nothing. `read` must
// reach nothing but what it holds; what it throws fails the call.
QCoro::Task<void> fetchRecentIncidents(int limit, std::optional<QString> token,
                                       std::function<void(RecentItems)> read);
// The incident endpoint, else a search of the last 24 hours. A record of another incident is
// refused with WrongIncidentError.
QCoro::Task<ZelIncident> fetchIncidentById(qint64 incidentId, std::optional<QString> token);
// A reply that carries the record of another incident fails with WrongIncidentError.
QCoro::Task<UpdateIncidentResult> updateIncident(ZelIncident incident, QString token);
QCoro::Task<void> deleteIncident(qint64 incidentId, QString token);
QCoro::Task<Json> incidentErrorFlag(bool flagged, qint64 incidentId, QString token);
QCoro::Task<Json> uploadIncidentPhoto(QString filePath, qint64 incidentId, QString token);
QCoro::Task<Json> incidentPostToOndrel(qint64 incidentId, QString token);

} // namespace Api
