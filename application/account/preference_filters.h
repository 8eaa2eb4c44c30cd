#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The account's alert filters as the preference screens hold them, without widgets. An empty
// filter means "alert me for everything".

// County → chosen department codes (trimmed, upper case). A county with no code is never held.
using DepartmentSelection = QMap<QString, QSet<QString>>;

namespace DepartmentFilter {
// The "county_departments" map of a filter record.
DepartmentSelection fromRecord(const Json& record);
int totalSelected(const DepartmentSelection& selection);
int countiesWithCodes(const DepartmentSelection& selection);
// Sets a county's codes; an empty set removes the county.
void setCounty(DepartmentSelection& selection, const QString& county, const QSet<QString>& codes);
// What a save sends: every listed county in the list's order (an empty list when nothing is
// chosen there), codes in ascending character order; then the chosen counties the list does not
// name (a county the server stopped listing), so that a save never drops a choice silently.
QList<std::pair<QString, QStringList>> savePayload(const QStringList& counties,
                                                   const DepartmentSelection& selection);
} // namespace DepartmentFilter

// One department of a county in the picker.
struct DeptRow {
    QString code; // as the server gave it, trimmed
    QString name; // the code when the server gives no name

    // nullopt when the department has no code.
    static std::optional<DeptRow> fromJson(const Json& map);
    // Readable rows, sorted by name without regard to case.
    static QList<DeptRow> listFrom(const QList<Json>& maps);
    // The rows whose name or code contains the search text, in any case; all for a blank one.
    static QList<DeptRow> matching(const QList<DeptRow>& rows, const QString& search);

    bool operator==(const DeptRow&) const = default;
};

// One incident type of the type filter screen.
struct IncidentTypeRow {
    qint64 id = 0;
    QString name;
    QString category;

    static IncidentTypeRow fromJson(const Json& map);
    // The listable types (id above 0, a name), sorted by name without regard to case.
    static QList<IncidentTypeRow> listFrom(const QList<Json>& maps);

    bool operator==(const IncidentTypeRow&) const = default;
};

namespace IncidentTypeFilter {
// The "incident_type_ids" of a filter record: whole numbers above 0, without repeats.
QSet<qint64> fromRecord(const Json& record);
// The ids as a save sends them, ascending.
QList<qint64> sortedIds(const QSet<qint64>& ids);
} // namespace IncidentTypeFilter
