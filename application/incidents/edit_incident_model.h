#pragma once

#include "backend/json_read.h"
#include "backend/zel_incident.h"
#include "backend/zel_user.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The rules of the screen that edits a published incident, kept free of widgets: who may edit,
// how the form and the responding departments are written into the update, and how the
// incident's county and the departments on offer are found.

// A department as the edit screen offers it.
struct EditDept {
    QString id;
    QString name;
    std::optional<QString> code{};
    QString county; // the county whose list the row came from

    // One object of a county's department list, asked for that county.
    static EditDept fromJson(const Json& j, const QString& county);
    bool operator==(const EditDept&) const = default;
};

namespace EditIncidentRules {

inline const QString typePlaceholder = QStringLiteral("Select incident type\u2026");
inline const QString noCountyText = QStringLiteral("Could not determine county for this incident.");

// The incident's state, trimmed and upper-cased, is the home state's code or its full name.
bool isHomeState(const std::optional<QString>& state);
bool canEdit(const std::optional<ZelUser>& user, const std::optional<ZelIncident>& incident);
bool canPostToOndrel(const std::optional<ZelUser>& user, bool incidentLoaded);

// An incident type of the type list: its name ("name", else "type", trimmed) and its id ("id",
// else "typeid", else "type_id"; none below 1).
QString typeName(const Json& type);
std::optional<qint64> typeId(const Json& type);

struct TypeChoice {
    std::optional<qint64> id{};
    QString name = typePlaceholder;
};
// The choice the picker starts with for an incident's type: the first listed type of that name
// (ignoring case), else the incident's own type text, so that a type missing from the list
// survives a save.
TypeChoice initialTypeChoice(const QList<Json>& types, const QString& incidentType);
// The name shown after the picker chose `id` (none: the placeholder); the previous name when the
// chosen type has no name.
QString nameForChoice(const QList<Json>& types, std::optional<qint64> id, const QString& previous);

// What the form holds when the user saves.
struct FormValues {
    QString street;
    QString city;
    QString state;
    QString zip;
    QString narrative;
    QString audioLink;
    QString updateNote;
    QString selectedTypeName = typePlaceholder;
    QString loadedAudioUrl; // the audio link as it was loaded, trimmed

    bool operator==(const FormValues&) const = default;
};
// Writes the form into the incident. The audio link goes out only when it was changed to a
// non-empty link; the backend keeps the stored link when none is sent.
void applyForm(ZelIncident& incident, const FormValues& form);
// The field was emptied although the incident had a link, which the save cannot remove.
bool audioLinkEmptied(const FormValues& form);

// Rows merged by id (a later row replaces an earlier one in its place), then sorted by name
// ignoring case.
QList<EditDept> mergeAndSort(const QList<EditDept>& rows);
// The index of the first row an entry of the incident's responding departments stands for: by
// code (its "code", else "dept_code") against the row's code or id, or by name ("name", else
// "dept_name") ignoring case; -1 when none.
qsizetype matchRow(const QList<EditDept>& rows, const Json& entry);
// A department the incident's record holds: an entry of its responding departments as it came,
// or, for a record that names its departments only in the responding agency text, one name of
// that text. The first listed row found for it is where the user keeps or removes it.
struct RecordDept {
    Json entry;            // as the record holds it; {"name": …} for a name of the text
    bool fromText = false; // a name of the responding agency text
    std::optional<QString> rowId{};
};
// The record's departments: its list, else the names of its responding agency text.
QList<RecordDept> recordDepartments(const ZelIncident& incident);
// Gives the record's departments that had no row yet the first of these rows that stands for
// them, and returns the ids of those rows, which come ticked. A department found once keeps its
// row, so that a later list neither ticks it again nor moves it.
QSet<QString> findRecordRows(QList<RecordDept>& record, const QList<EditDept>& rows);

// The county and department part of the edit screen at save time.
struct DeptChoice {
    QString countyName;
    QString countyFips;
    QList<EditDept> departments;
    QSet<QString> selectedIds;
    QList<RecordDept> record;
    bool cleared = false;
};
// The user cleared the list, unticked a department of the record on its row, or ticked a listed
// row that stands for none of them.
bool departmentsChanged(const DeptChoice& choice);
// Writes the county and, when the user changed them, the responding departments into the
// incident. A department of the record goes back as it came (its role with it) unless the user
// unticked its row or cleared the list; one that no listed row stands for (a county that is not
// loaded, a renamed agency, a name of the agency text) stays.
void applyDepartments(ZelIncident& incident, const DeptChoice& choice);
// The names of the ticked rows, in list order, joined with ", ".
QString selectedAgencyPreview(const QList<EditDept>& rows, const QSet<QString>& selectedIds);
// The rows whose name, code or county contains the query, ignoring case; all for a blank query.
QList<EditDept> searchDepartments(const QList<EditDept>& rows, const QString& query);
// The row's county and code joined with " • ", each only when not empty.
QString deptSubtitle(const EditDept& row);

// What the snack bar says after a successful save.
QString saveMessage(bool withUpdateNote, const UpdateIncidentResult& result, bool audioEmptied);
// What a save that ended after its screen was left tells the user wherever they are: which
// incident, and how it went.
QString savedElsewhereText(const ZelIncident& incident, const QString& message);
QString notSavedElsewhereText(const ZelIncident& incident, const QString& reason);

// The edits of a save that failed after its screen was left, kept (as text, in the program's
// outbox) until that incident's edit screen opens again and puts them back into its form.
struct KeptEdits {
    FormValues form;
    std::optional<qint64> typeId{};
    QSet<QString> ticked;   // the ticked department rows
    QSet<QString> unticked; // rows of the record's departments the user unticked
    bool cleared = false;
    bool includeAdjacent = false;

    QString toText() const;
    // None for a text that is not one.
    static std::optional<KeptEdits> fromText(const QString& text);
    bool operator==(const KeptEdits&) const = default;
};
// Where the failed edits of one user to one incident wait: one place per incident and user, so
// that a later failure replaces them and another account never gets them.
QString keptEditsPlace(qint64 userId, qint64 incidentId);
// Where a save that succeeded after its screen was left tells an open detail page of the
// incident to read the record again.
QString savedLatePlace(qint64 incidentId);
// How the questions before quitting and logging out name failed edits kept for an incident.
QString keptEditsWork(qint64 incidentId);

struct County {
    QString name;
    QString fips;
};
// The ZIP field as the county lookup takes it: trimmed, its first five characters.
QString zipForLookup(const QString& zipField);
// The incident's own county, else the county of its five-character ZIP; an empty name when
// neither gives one. Lookup failures propagate.
QCoro::Task<County> resolveCounty(ZelIncident incident, QString zipField);
// The departments of the county and, when asked, of its neighbours in the table's order, merged
// and sorted. A neighbour whose request fails is left out; the county's own failure propagates.
QCoro::Task<QList<EditDept>> loadDepartments(QString county, bool includeAdjacent);

} // namespace EditIncidentRules
