#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The subscriber routing audit, read without widgets: the drop-down's incident choices and what
// the report shows of the server's dry-run answer.

// One entry of the recent-incident drop-down.
struct RecentIncidentChoice {
    qint64 id = 0;
    QString label;
    QString subtitle;

    bool operator==(const RecentIncidentChoice&) const = default;
};

namespace FilterReport {

// The choices of the recent incidents, in the server's order; items without an id of 1 or more
// are left out.
QList<RecentIncidentChoice> recentChoices(const QList<Json>& incidents);
// The selection after the choices were replaced: kept while still offered, else the first.
std::optional<qint64> keepSelection(std::optional<qint64> selected,
                                    const QList<RecentIncidentChoice>& choices);
// The choice with the id, or a blank one.
RecentIncidentChoice choiceFor(const QList<RecentIncidentChoice>& choices, qint64 id);

// "Y" for true, 1, "1" or "true" in any case; "N" for anything else, absent included.
QString yn(const Json* value);

// One user's line pair.
struct RowLine {
    QString who;      // "#12 kim"
    QString channels; // "email:Y push:N pager:Y"

    bool operator==(const RowLine&) const = default;
};

// What the report panel and the row panel read.
struct ReportView {
    QString incidentLine;                       // "Incident #77"
    QString typeCountyLine;                     // "Fire • Erie"
    QList<std::pair<QString, QString>> summary; // the eleven labelled counts, in order
    qsizetype rowCount = 0;                     // every entry of "rows", maps or not
    QList<RowLine> rows;                        // the map entries
};
ReportView reportView(const Json& report);

} // namespace FilterReport
