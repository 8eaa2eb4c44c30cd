#pragma once

#include "incidents/recent_incident.h"
#include "ui/card_painter.h"

// What one feed card shows: the record and the viewer's rights at the time it was built.
struct IncidentCardRow {
    RecentIncident incident;
    bool canUseChat = false;
    bool canEdit = false;
    bool canDelete = false;
    bool canNav = false;
    bool privateLabel = false;

    bool operator==(const IncidentCardRow&) const = default;
};

// The feed card as it is painted: header (category icons, title with its NIC, audio pill, time),
// location, text, latest update, responders, then the dispatcher and the actions the viewer has.
namespace RecentCard {
inline const QString editAction = QStringLiteral("edit");
inline const QString deleteAction = QStringLiteral("delete");
inline const QString navigateAction = QStringLiteral("navigate");

QString keyOf(const IncidentCardRow& row);
PaintedCard cardOf(const IncidentCardRow& row);
// A hash of everything the card shows, so that a refresh of thousands of rows compares one
// number per row instead of every text.
size_t fingerprintOf(const IncidentCardRow& row);
} // namespace RecentCard
