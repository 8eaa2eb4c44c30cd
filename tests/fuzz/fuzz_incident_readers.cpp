// The incident area's readers of the backend's replies: feed records and their shown lines, chat
// messages and the answer to a sent one, the dashboard's statistics, and the Edit screen's types
// and departments.
#include "backend/zel_incident.h"
#include "fuzz_support.h"
#include "incidents/chat_models.h"
#include "incidents/dashboard_stats.h"
#include "incidents/edit_incident_model.h"
#include "incidents/feed_rules.h"
#include "incidents/recent_incident.h"

namespace {
void readAll(const Json& object)
{
    const auto recent = RecentIncident::fromJson(object);
    (void)recent.responderLines();
    (void)recent.latLon();
    (void)recent.navQuery();
    (void)recent.sortKey();
    (void)recent.latestUpdatePreview();
    (void)recent.timeShort();
    (void)recent.dispatcherPublicLabel();
    (void)recent.dispatcherPrivateLabel();
    (void)recent.approverLabel();

    (void)ChatMessage::fromJson(object).displayName();
    // A fetch's messages as the room reads them: the unreadable ones taken out first.
    Json reply = object;
    (void)ChatModels::dropUnreadableMessages(reply);
    (void)ChatModels::readMessages(reply);

    (void)EditIncidentRules::typeName(object);
    (void)EditIncidentRules::typeId(object);
    const auto incident = ZelIncident::fromJson(object);
    auto record = EditIncidentRules::recordDepartments(incident);
    (void)FeedRules::fromZelIncident(incident);

    const auto items = listOf(object);
    (void)FeedRules::feedFromReply(items);
    const auto choice = EditIncidentRules::initialTypeChoice(items, recent.type);
    (void)EditIncidentRules::nameForChoice(items, choice.id, choice.name);
    QList<EditDept> rows;
    for (const auto& item : items) {
        rows.append(EditDept::fromJson(item, QStringLiteral("Erie")));
    }
    rows = EditIncidentRules::mergeAndSort(rows);
    (void)EditIncidentRules::findRecordRows(record, rows);
    for (const auto& item : items) {
        (void)EditIncidentRules::matchRow(rows, item);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    const QString text = fuzzText(data, size);
    // The statistics are read from the body's text, whatever it holds.
    (void)DashboardResponse::decodeBody(text);
    (void)DashboardResponse::failureOf(text);
    (void)ChatModels::sendRefusal(text);
    readEveryRecord(text, readAll);
    return 0;
}
