#pragma once

#include "backend/api_incidents.h"
#include "platform/http.h"

#include <optional>

// The backend's replies about incidents, read apart from the requests that fetch them. Each
// fails with the reply's own failure text, the token `t` kept out of it.
namespace IncidentReplies {

// The items of a last-24-hours reply (a list, or one under "incidents" or "data"), moved out of
// the document read from it: objects only, and one holding a number out of range is left out
// and counted. Fails for a refused or unreadable reply. Runs on whichever thread reads the reply.
Api::RecentItems recentItems(const HttpResponse& reply, const QString& t);
// The record of the incident endpoint's reply: its "incident" object, else the reply itself when
// it names an id; none for anything else.
std::optional<ZelIncident> incidentRecord(const HttpResponse& reply);
// Whether an update's reply says it was posted to the social page, and the posting's errors
// joined with " • ".
bool socialPosted(const Json& reply);
QString socialError(const Json& reply);
// What an update's reply says of the record `sent`: fails for a refused or unreadable reply,
// and with WrongIncidentError for a reply that carries another incident.
UpdateIncidentResult updateResult(const HttpResponse& reply, const ZelIncident& sent,
                                  const QString& t);

} // namespace IncidentReplies
