#pragma once

#include "backend/api.h"
#include "backend/important_notices.h"

namespace Api {

// ---- agency directory ----
// kind: "fire", "police" or "ems".
QCoro::Task<QList<Json>> adminFetchAgencies(QString kind, QString county, QString token);
QCoro::Task<void> adminSaveAgency(QString kind, Json fields, QString token);
QCoro::Task<void> adminDeleteAgency(QString kind, qint64 agencyId, QString token);

// ---- important notices ----
// The notices after the change. None means the change was made but the list it left could not
// be read: the caller keeps what it shows and offers a refresh; it is never a failure, since
// the administrator would then make the change twice.
QCoro::Task<std::optional<QList<ImportantNotice>>>
adminAddNotice(QString adminToken, QString title, QString message, QString severity, QString type,
               std::optional<QString> expiresAt = std::nullopt);
QCoro::Task<std::optional<QList<ImportantNotice>>> adminDeleteNotice(QString adminToken,
                                                                     QString noticeId);
// The list after an add or delete: the reply's own list, else the list read anew, else none.
QCoro::Task<std::optional<QList<ImportantNotice>>> noticesAfterAction(Json body,
                                                                      QString adminToken);
QCoro::Task<std::optional<QList<ImportantNotice>>> adminNoticesAction(QString adminToken,
                                                                      Json body);

// ---- change log, filter audit, dashboard statistics ----
QCoro::Task<QList<Json>> adminFetchChangeLog(QString token);
// A dry run on the server: no alert is sent. maxRows is clamped to 1..5000.
QCoro::Task<Json> fetchSubscriberFilterAudit(qint64 incidentId, bool includeRows, int maxRows,
                                             QString token);
// The body text as received; the dashboard decodes it.
QCoro::Task<QString> getAdminDashboardStatsRaw(QString token);

} // namespace Api
