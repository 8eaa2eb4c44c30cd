#pragma once

#include "backend/json_read.h"
#include "submit/submit_form.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// Which agencies respond, in which order they were chosen, which fire department leads and
// which come as mutual aid, and the agency values the submission and the drafts send. Works on
// the form's agency state; no widget, no request.
namespace AgencySelection {

inline const QString kPrimary = QStringLiteral("primary");
inline const QString kMutualAid = QStringLiteral("mutual_aid");
// The order number of an agency that was never noted: after every noted one.
inline constexpr int kUnnotedOrder = 1 << 30;

// A kind's state by its text ("fire", "police", anything else EMS).
SubmitForm::AgencyKind& kindOf(SubmitForm::Agencies& a, const QString& kind);
const SubmitForm::AgencyKind& kindOf(const SubmitForm::Agencies& a, const QString& kind);

// ---- selection order ----
void noteSelection(SubmitForm::Agencies& a, const QString& id);
void noteSelections(SubmitForm::Agencies& a, const QStringList& ids);
void pruneOrder(SubmitForm::Agencies& a);
void syncOrder(SubmitForm::Agencies& a);
int orderFor(const SubmitForm::Agencies& a, const QString& id);

// The loaded agencies whose id is selected, in selection order.
QList<Department> selectedFrom(const SubmitForm::Agencies& a, const SubmitForm::AgencyKind& kind);
QList<Department> selectedOf(const SubmitForm::Agencies& a, const QString& kind);

// ---- fire roles ----
// "mutual_aid" for the mutual-aid spellings, "primary" for anything else.
QString normalizeRole(const QString& role);
QString roleFor(const SubmitForm::Agencies& a, const Department& d);
std::optional<QString> currentPrimaryFireId(const SubmitForm::Agencies& a);
QString defaultRoleForNewSelection(const SubmitForm::Agencies& a);
void ensureSinglePrimaryFire(SubmitForm::Agencies& a,
                             const std::optional<QString>& preferredPrimaryId = std::nullopt);
void toggleRole(SubmitForm::Agencies& a, const QString& id);
void pruneRoles(SubmitForm::Agencies& a);
// Gives each chosen fire department the role stored for it (keyed by upper-case code), as it was
// stored: a lone mutual-aid department or two primaries stay so until the dispatcher changes the
// choice or a list is loaded again. Departments without a stored role keep theirs.
void restoreFireRoles(SubmitForm::Agencies& a, const QHash<QString, QString>& storedRoles);

// ---- what a sheet or typeahead does ----
void select(SubmitForm::Agencies& a, const QString& kind, const QString& id);
void deselect(SubmitForm::Agencies& a, const QString& kind, const QString& id);
void clearKind(SubmitForm::Agencies& a, const QString& kind);
// Empties the three sets and the order (a new centre or scope starts over).
void clearAllSelections(SubmitForm::Agencies& a);

// ---- summaries ----
QList<Department> primaryFire(const SubmitForm::Agencies& a, const QList<Department>& list);
QList<Department> mutualAidFire(const SubmitForm::Agencies& a, const QList<Department>& list);
// Up to three names, then " + n more".
QString summarizeNames(const QList<Department>& list);
// ("Primary", …), ("Mutual Aid", …), ("Police", …), ("EMS", …), the empty ones left out.
QList<QPair<QString, QString>> summaryRows(const SubmitForm::Agencies& a);
// A kind's button: its hint and the names under it (two names, then " + n more").
QString buttonHint(const SubmitForm::Agencies& a, const QString& kind);
QString buttonSummary(const SubmitForm::Agencies& a, const QString& kind);

// ---- values sent ----
// The chosen centre, unless blank or one of the "all centres" names.
std::optional<QString> effectiveDispatchCenterFilter(const SubmitForm& form);
// The centre the agency requests filter by: none while other centres are included.
std::optional<QString> agencyDispatchCenterFilter(const SubmitForm& form);
QList<Department> fireForSave(const SubmitForm::Agencies& a);
QStringList codesFromSelected(const QList<Department>& list);
QStringList deptCodes(const SubmitForm& form);
Json respondingRows(const SubmitForm& form);
// The county and agency keys of a submission and of a draft: one builder for both. Empty
// outside the home state; each key only when it has a value.
Json payloadKeys(const SubmitForm& form);

// The agency whose county and centre fill an empty county or centre: the first chosen fire
// department, else police agency, else EMS agency.
std::optional<Department> firstSelectedForDefaults(const SubmitForm::Agencies& a);

} // namespace AgencySelection
