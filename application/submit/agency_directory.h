#pragma once

#include "backend/api.h"
#include "submit/submit_form.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The agency directory of the submit screen without a request or a widget: the county scope,
// the query of each directory request, reading its replies, merging a kind's counties, the
// sort orders, the dispatch-centre directory and the matching the pickers and typeaheads use.
// The controller sends the requests and applies what these functions make of the replies.
namespace AgencyDirectory {

inline const QString kFire = QStringLiteral("fire");
inline const QString kPolice = QStringLiteral("police");
inline const QString kEms = QStringLiteral("ems");
// Every kind in the order the loads and the payload take them.
inline const QStringList kKinds = {kFire, kPolice, kEms};

// "fire", "police", anything else "ems".
QString normalizeKind(const QString& kind);

// Trimmed and upper-cased: how centre names are compared and agency ids become role and order
// keys.
QString normKey(const QString& text);

// Whether a centre name stands for every centre ("ALL", "ALL DISPATCH CENTERS").
bool isAllCenters(const QString& name);

// The county alone, or with its neighbours in the table's order; trimmed, blanks and exact
// repeats dropped.
QStringList countyScope(const QString& county, bool includeAdjacent);

// Query of one kind's agencies in one county; the centre filter only when not blank.
QueryParams agencyQuery(const QString& kind, const QString& county,
                        const std::optional<QString>& centerFilter);
// Query of one kind's dispatch centres across the region (no county).
QueryParams directoryQuery(const QString& kind);

// What one county's reply gives a kind's load.
struct CountyReply {
    bool counted = false;
    QString failure; // "<county> (500)", "<county> (bad JSON)", "<county> (success=false)"
    QList<Department> departments;
    QStringList centersSeen; // in the order first seen, no exact repeats
};
// status and body text as received; the JSON is parsed here (bounded).
CountyReply readCountyReply(const QString& county, int status, const QString& body);

// The counties of a kind merged by id (a later county's row replaces an earlier one's) and
// sorted; the centres seen joined without exact repeats.
struct KindMerge {
    QList<Department> departments;
    QStringList centersSeen;
    QStringList failures;
};
void mergeCounty(KindMerge& merge, const CountyReply& reply);
// "Some counties failed: a (500), b (bad JSON)", or nullopt.
std::optional<QString> failureText(const QStringList& failures);

// Sort orders: an "ALL" county or name after every other, then lower-cased code units.
bool departmentLess(const Department& a, const Department& b);
int departmentCompare(const Department& a, const Department& b);
int nameSortAllLast(const QString& a, const QString& b);
// Trimmed, blanks dropped, case-insensitive repeats dropped (the first stays), sorted.
QStringList normalizeDispatchCenterList(const QStringList& names);

// The counties each centre serves, from the agencies now loaded: upper-cased centre name to
// its counties sorted.
QMap<QString, QStringList> centerCounties(const QList<const QList<Department>*>& lists);

// The region-wide directory built from the kinds' replies (a failed kind adds nothing).
struct CenterDirectory {
    QStringList names;
    QMap<QString, QStringList> counties;
};
// Adds one kind's counted reply; replies that do not count are ignored.
void addDirectoryReply(QMap<QString, QPair<QString, QStringList>>& byKey, int status,
                       const QString& body);
CenterDirectory finishDirectory(const QMap<QString, QPair<QString, QStringList>>& byKey);

// The agencies a sheet's search leaves: name, code, county or centre containing the text.
bool matchesSearch(const Department& d, const QString& query);
// The typeahead's choice: equal name, else prefix, else substring; none under 2 characters.
std::optional<Department> bestAgencyMatch(const QList<Department>& list, const QString& text);
std::optional<QString> bestDispatchCenterMatch(const QStringList& names, const QString& text);

// The county a chosen centre moves the form to ("" keeps the county).
QString preferredCountyForDispatchCenter(const QStringList& centerCounties,
                                         const QString& currentCounty);

} // namespace AgencyDirectory
