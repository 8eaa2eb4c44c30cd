/*
 * Keeps which fire, police and EMS agencies a form has selected, in what order they were picked
 * and which fire department is primary, then turns that into summaries and payload values. All of
 * it works on the SubmitForm passed in, and ids are turned into keys by normKey before orders or
 * roles are looked up. Adding or removing an agency changes the kind's id set first and then runs
 * pruneRoles, which numbers and prunes the pick order before it settles the primary, since
 * choosing a primary reads that order. Summaries and payloads go through selectedFrom, which pairs
 * the selected ids with the loaded agency lists.
 */
#include "submit/agency_selection.h"

#include "submit/agency_directory.h"
#include "submit/submit_rules.h"

#include <algorithm>

using AgencyDirectory::normKey;
using JsonRead::trim;

namespace {

bool isFire(const QString& kind)
{
    return AgencyDirectory::normalizeKind(kind) == AgencyDirectory::kFire;
}

// The key of every id in the set.
QStringList keysOf(const OrderedIdSet& ids)
{
    QStringList keys;
    for (const auto& id : ids) {
        keys.append(normKey(id));
    }
    return keys;
}

// A key with no stored role reads as primary, so callers that add a fire department beside an
// existing primary must store its role explicitly.
QString roleOfKey(const SubmitForm::Agencies& a, const QString& key)
{
    const auto it = a.fireRoles.constFind(key);
    return it == a.fireRoles.cend() ? AgencySelection::kPrimary
                                    : AgencySelection::normalizeRole(*it);
}

// The id stands in for an empty code. Upper case lets codes that differ only in case count as one
// in codesFromSelected.
QString codeOf(const Department& d)
{
    return trim(d.code.isEmpty() ? d.id : d.code).toUpper();
}

// Fire comes first with its primary at the head, then police, then EMS. An agency selected under
// two kinds appears twice here; codesFromSelected merges the codes, respondingRows keeps both
// rows.
QList<Department> joinedForSave(const SubmitForm::Agencies& a)
{
    return AgencySelection::fireForSave(a) + AgencySelection::selectedFrom(a, a.police) +
           AgencySelection::selectedFrom(a, a.ems);
}

Json textList(const QStringList& list)
{
    Json out = Json::array();
    for (const auto& t : list) {
        out.push_back(t.toStdString());
    }
    return out;
}

} // namespace

// A kind that normalizes to neither fire nor police lands on EMS, so there is no failure result to
// check for.
SubmitForm::AgencyKind& AgencySelection::kindOf(SubmitForm::Agencies& a, const QString& kind)
{
    const auto k = AgencyDirectory::normalizeKind(kind);
    return k == AgencyDirectory::kFire ? a.fire
                                       : (k == AgencyDirectory::kPolice ? a.police : a.ems);
}

const SubmitForm::AgencyKind& AgencySelection::kindOf(const SubmitForm::Agencies& a,
                                                      const QString& kind)
{
    // The cast only reaches the overload above, which picks a member and changes nothing; the
    // result goes back out as const.
    return kindOf(const_cast<SubmitForm::Agencies&>(a), kind);
}

// ---- selection order ----

void AgencySelection::noteSelection(SubmitForm::Agencies& a, const QString& id)
{
    const auto key = normKey(id);
    // An id that already has a number keeps it, so noting it again never moves it to the end of
    // the order.
    if (key.isEmpty() || a.selectionOrder.contains(key)) {
        return;
    }
    a.selectionOrder.insert(key, a.nextSelectionOrder++);
}

void AgencySelection::noteSelections(SubmitForm::Agencies& a, const QStringList& ids)
{
    for (const auto& id : ids) {
        noteSelection(a, id);
    }
}

// Drops the numbers of ids no longer selected. The keys of the three kinds are pooled, so a key
// held by two kinds keeps its number until both let it go. Numbers are not closed up: after picks
// 0, 1 and 2, dropping the second and picking it again gives it 3, which puts it last.
void AgencySelection::pruneOrder(SubmitForm::Agencies& a)
{
    const auto keep =
        keysOf(a.fire.selectedIds) + keysOf(a.police.selectedIds) + keysOf(a.ems.selectedIds);
    for (auto it = a.selectionOrder.begin(); it != a.selectionOrder.end();) {
        it = keep.contains(it.key()) ? std::next(it) : a.selectionOrder.erase(it);
    }
}

// Gives numbers to ids that entered the sets without noteSelection, in the order fire, police,
// EMS, then removes leftovers. Ids already numbered stay where they are.
void AgencySelection::syncOrder(SubmitForm::Agencies& a)
{
    noteSelections(a, a.fire.selectedIds.values());
    noteSelections(a, a.police.selectedIds.values());
    noteSelections(a, a.ems.selectedIds.values());
    pruneOrder(a);
}

int AgencySelection::orderFor(const SubmitForm::Agencies& a, const QString& id)
{
    return a.selectionOrder.value(normKey(id), kUnnotedOrder);
}

// Walks the loaded agencies rather than the ids, so a selected id whose agency is not in the list
// is left out of the result though it stays selected. Equal order numbers, such as two unnoted
// ids, fall back to departmentLess.
QList<Department> AgencySelection::selectedFrom(const SubmitForm::Agencies& a,
                                                const SubmitForm::AgencyKind& kind)
{
    QList<Department> out;
    for (const auto& d : kind.agencies) {
        if (kind.selectedIds.contains(d.id)) {
            out.append(d);
        }
    }
    std::stable_sort(out.begin(), out.end(), [&a](const Department& x, const Department& y) {
        const int ox = orderFor(a, x.id);
        const int oy = orderFor(a, y.id);
        return ox != oy ? ox < oy : AgencyDirectory::departmentLess(x, y);
    });
    return out;
}

QList<Department> AgencySelection::selectedOf(const SubmitForm::Agencies& a, const QString& kind)
{
    return selectedFrom(a, kindOf(a, kind));
}

// ---- fire roles ----

QString AgencySelection::normalizeRole(const QString& role)
{
    // Only these four spellings mean mutual aid; anything else, an empty role included, becomes
    // primary. Callers can therefore compare against just two values.
    const auto r = trim(role).toLower();
    if (r == u"mutual_aid" || r == u"mutual aid" || r == u"mutualaid" || r == u"mutual") {
        return kMutualAid;
    }
    return kPrimary;
}

QString AgencySelection::roleFor(const SubmitForm::Agencies& a, const Department& d)
{
    return roleOfKey(a, normKey(d.id));
}

// With several primaries the earliest picked one wins. Only agencies present in the loaded fire
// list are considered.
std::optional<QString> AgencySelection::currentPrimaryFireId(const SubmitForm::Agencies& a)
{
    for (const auto& d : selectedFrom(a, a.fire)) {
        if (roleFor(a, d) == kPrimary) {
            return d.id;
        }
    }
    return std::nullopt;
}

QString AgencySelection::defaultRoleForNewSelection(const SubmitForm::Agencies& a)
{
    return currentPrimaryFireId(a) ? kMutualAid : kPrimary;
}

// Leaves one selected fire department as primary and makes the others mutual aid. The preferred id
// wins if it is selected, then the current primary, then the earliest picked one. For example,
// with A primary and B and C mutual aid, removing A makes B primary.
void AgencySelection::ensureSinglePrimaryFire(SubmitForm::Agencies& a,
                                              const std::optional<QString>& preferredPrimaryId)
{
    const auto fireKeys = keysOf(a.fire.selectedIds);
    // Roles of deselected departments go first, so that picking one again later does not bring
    // back its old role.
    for (auto it = a.fireRoles.begin(); it != a.fireRoles.end();) {
        it = fireKeys.contains(it.key()) ? std::next(it) : a.fireRoles.erase(it);
    }
    if (fireKeys.isEmpty()) {
        return;
    }
    QString primaryKey;
    if (preferredPrimaryId && !normKey(*preferredPrimaryId).isEmpty() &&
        fireKeys.contains(normKey(*preferredPrimaryId))) {
        primaryKey = normKey(*preferredPrimaryId);
    } else if (const auto current = currentPrimaryFireId(a)) {
        primaryKey = normKey(*current);
    } else {
        const auto resolved = selectedFrom(a, a.fire);
        // None of the selected ids is in the loaded list, so there is nothing to choose from; the
        // stored roles stay as they are instead of being overwritten.
        if (resolved.isEmpty()) {
            return;
        }
        primaryKey = normKey(resolved.first().id);
    }
    for (const auto& key : fireKeys) {
        a.fireRoles.insert(key, key == primaryKey ? kPrimary : kMutualAid);
    }
}

// Making a mutual aid department primary demotes the old primary. Toggling the primary hands the
// role to the first other selected id, which demotes this one: with A primary and B and C mutual
// aid, toggling A leaves B primary and A and C mutual aid.
void AgencySelection::toggleRole(SubmitForm::Agencies& a, const QString& id)
{
    const auto key = normKey(id);
    if (roleOfKey(a, key) == kMutualAid) {
        ensureSinglePrimaryFire(a, id);
        return;
    }
    for (const auto& other : a.fire.selectedIds) {
        if (normKey(other) != key) {
            ensureSinglePrimaryFire(a, other);
            return;
        }
    }
    // A lone fire department stays the primary one.
}

void AgencySelection::pruneRoles(SubmitForm::Agencies& a)
{
    syncOrder(a);
    ensureSinglePrimaryFire(a);
}

// The ids must already be selected, and storedRoles must be keyed by normKey. Two stored primaries
// both go in as primary; ensureSinglePrimaryFire is what reduces them to one.
void AgencySelection::restoreFireRoles(SubmitForm::Agencies& a,
                                       const QHash<QString, QString>& storedRoles)
{
    for (const auto& id : a.fire.selectedIds) {
        const auto key = normKey(id);
        if (const auto it = storedRoles.constFind(key);
            !key.isEmpty() && it != storedRoles.cend()) {
            a.fireRoles.insert(key, normalizeRole(*it));
        }
    }
}

// ---- what a sheet or typeahead does ----

void AgencySelection::select(SubmitForm::Agencies& a, const QString& kind, const QString& id)
{
    if (isFire(kind)) {
        // Worked out before the id joins the set: once inside without a role it would itself read
        // as primary and distort the answer.
        const auto role = defaultRoleForNewSelection(a);
        noteSelection(a, id);
        a.fire.selectedIds.insert(id);
        if (!a.fireRoles.contains(normKey(id))) {
            a.fireRoles.insert(normKey(id), role);
        }
    } else {
        noteSelection(a, id);
        kindOf(a, kind).selectedIds.insert(id);
    }
    pruneRoles(a);
}

void AgencySelection::deselect(SubmitForm::Agencies& a, const QString& kind, const QString& id)
{
    kindOf(a, kind).selectedIds.remove(id);
    if (isFire(kind)) {
        a.fireRoles.remove(normKey(id));
    }
    // If the primary was just removed, this passes the role on to the earliest picked department
    // that remains.
    pruneRoles(a);
}

void AgencySelection::clearKind(SubmitForm::Agencies& a, const QString& kind)
{
    auto& k = kindOf(a, kind);
    // Taken before the clear, because the role entries can only be found through the ids that are
    // about to go.
    const auto keys = keysOf(k.selectedIds);
    k.selectedIds.clear();
    pruneOrder(a);
    for (const auto& key : keys) {
        a.fireRoles.remove(key);
    }
}

void AgencySelection::clearAllSelections(SubmitForm::Agencies& a)
{
    a.fire.selectedIds.clear();
    a.police.selectedIds.clear();
    a.ems.selectedIds.clear();
    a.selectionOrder.clear();
    // Numbering can restart at 0 because selectionOrder was emptied just above, so no older number
    // is left to clash with.
    a.nextSelectionOrder = 0;
}

// ---- summaries ----

QList<Department> AgencySelection::primaryFire(const SubmitForm::Agencies& a,
                                               const QList<Department>& list)
{
    QList<Department> out;
    std::copy_if(list.cbegin(), list.cend(), std::back_inserter(out),
                 [&a](const Department& d) { return roleFor(a, d) == kPrimary; });
    return out;
}

QList<Department> AgencySelection::mutualAidFire(const SubmitForm::Agencies& a,
                                                 const QList<Department>& list)
{
    QList<Department> out;
    std::copy_if(list.cbegin(), list.cend(), std::back_inserter(out),
                 [&a](const Department& d) { return roleFor(a, d) == kMutualAid; });
    return out;
}

// Shows up to three names and counts the rest: five names give the first three followed by " + 2
// more". Blank names are neither shown nor counted.
QString AgencySelection::summarizeNames(const QList<Department>& list)
{
    QStringList names;
    for (const auto& d : list) {
        if (const auto n = trim(d.name); !n.isEmpty()) {
            names.append(n);
        }
    }
    if (names.size() <= 3) {
        return names.join(QStringLiteral(", "));
    }
    return names.mid(0, 3).join(QStringLiteral(", ")) +
           QStringLiteral(" + %1 more").arg(names.size() - 3);
}

QList<QPair<QString, QString>> AgencySelection::summaryRows(const SubmitForm::Agencies& a)
{
    const auto fire = selectedFrom(a, a.fire);
    const QList<QPair<QString, QString>> all = {
        {QStringLiteral("Primary"), summarizeNames(primaryFire(a, fire))},
        {QStringLiteral("Mutual Aid"), summarizeNames(mutualAidFire(a, fire))},
        {QStringLiteral("Police"), summarizeNames(selectedFrom(a, a.police))},
        {QStringLiteral("EMS"), summarizeNames(selectedFrom(a, a.ems))},
    };
    QList<QPair<QString, QString>> out;
    // Groups without a name to show get no row, so the result may be empty.
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(out),
                 [](const QPair<QString, QString>& row) { return !row.second.isEmpty(); });
    return out;
}

namespace {
QStringList selectedNames(const SubmitForm::Agencies& a, const QString& kind)
{
    QStringList names;
    for (const auto& d : AgencySelection::selectedOf(a, kind)) {
        names.append(d.name);
    }
    return names;
}
} // namespace

QString AgencySelection::buttonHint(const SubmitForm::Agencies& a, const QString& kind)
{
    const auto k = AgencyDirectory::normalizeKind(kind);
    // The count comes from the selected ids and the names from the loaded agencies, so the count
    // can exceed the number of names while some ids have no agency in the list.
    return SubmitRules::agencyBlockTitle(k, int(kindOf(a, k).selectedIds.size()),
                                         selectedNames(a, k));
}

QString AgencySelection::buttonSummary(const SubmitForm::Agencies& a, const QString& kind)
{
    return SubmitRules::agencyBlockSubtitle(selectedNames(a, kind));
}

// ---- values sent ----

std::optional<QString> AgencySelection::effectiveDispatchCenterFilter(const SubmitForm& form)
{
    const auto name = trim(form.dispatchCenter.name);
    if (name.isEmpty() || AgencyDirectory::isAllCenters(name)) {
        return std::nullopt;
    }
    return name;
}

// Narrows the agency choice only. Including other centres lifts this filter, while payloadKeys
// still sends the chosen centre through effectiveDispatchCenterFilter.
std::optional<QString> AgencySelection::agencyDispatchCenterFilter(const SubmitForm& form)
{
    if (form.agencies.includeOtherDispatchCenters) {
        return std::nullopt;
    }
    return effectiveDispatchCenterFilter(form);
}

// Puts the primary ahead of pick order: with A picked first as mutual aid, B second as primary and
// C third as mutual aid, the result is B, A, C.
QList<Department> AgencySelection::fireForSave(const SubmitForm::Agencies& a)
{
    auto list = selectedFrom(a, a.fire);
    std::stable_sort(list.begin(), list.end(), [&a](const Department& x, const Department& y) {
        const auto rx = roleFor(a, x);
        const auto ry = roleFor(a, y);
        if (rx != ry) {
            return rx == kPrimary;
        }
        const int ox = orderFor(a, x.id);
        const int oy = orderFor(a, y.id);
        return ox != oy ? ox < oy : AgencyDirectory::departmentLess(x, y);
    });
    return list;
}

QStringList AgencySelection::codesFromSelected(const QList<Department>& list)
{
    QStringList codes;
    for (const auto& d : list) {
        const auto code = codeOf(d);
        // The first occurrence decides the position, so the primary-first order of the input
        // carries over to the codes.
        if (!code.isEmpty() && !codes.contains(code)) {
            codes.append(code);
        }
    }
    return codes;
}

QStringList AgencySelection::deptCodes(const SubmitForm& form)
{
    if (!form.isHomeState()) {
        return {};
    }
    return codesFromSelected(joinedForSave(form.agencies));
}

Json AgencySelection::respondingRows(const SubmitForm& form)
{
    Json rows = Json::array();
    const auto& a = form.agencies;
    for (const auto& d : joinedForSave(a)) {
        const auto code = codeOf(d);
        const auto name = trim(d.name);
        // A row needs a code or a name; with either one present it is sent, the other possibly
        // empty.
        if (code.isEmpty() && name.isEmpty()) {
            continue;
        }
        Json row = Json::object();
        row["code"] = code.toStdString();
        row["name"] = name.toStdString();
        if (a.fire.selectedIds.contains(d.id)) {
            row["role"] = roleFor(a, d).toStdString();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Outside the home state the object is empty. Otherwise a key appears only when it has a value, so
// a missing key means nothing was chosen and no empty strings or arrays are sent.
Json AgencySelection::payloadKeys(const SubmitForm& form)
{
    Json out = Json::object();
    if (!form.isHomeState()) {
        return out;
    }
    const auto putText = [&out](const char* key, const QString& value) {
        if (const auto v = trim(value); !v.isEmpty()) {
            out[key] = v.toStdString();
        }
    };
    const auto putList = [&out](const char* key, const QStringList& list) {
        if (!list.isEmpty()) {
            out[key] = textList(list);
        }
    };
    const auto& a = form.agencies;
    putText("county_name", form.county.name);
    putText("county_fips", form.county.fips);
    putText("dispatch_center", effectiveDispatchCenterFilter(form).value_or(QString()));
    putList("dept_codes", deptCodes(form));
    putList("fire_dept_codes", codesFromSelected(fireForSave(a)));
    putList("police_dept_codes", codesFromSelected(selectedFrom(a, a.police)));
    putList("ems_agency_codes", codesFromSelected(selectedFrom(a, a.ems)));
    if (auto rows = respondingRows(form); !rows.empty()) {
        out["responding_departments"] = std::move(rows);
    }
    return out;
}

// Tries fire, then police, then EMS, and moves on when a kind has no selected agency in its loaded
// list. Within a kind the earliest pick is returned, which for fire need not be the primary.
std::optional<Department> AgencySelection::firstSelectedForDefaults(const SubmitForm::Agencies& a)
{
    for (const auto* kind : {&a.fire, &a.police, &a.ems}) {
        const auto list = selectedFrom(a, *kind);
        if (!list.isEmpty()) {
            return list.first();
        }
    }
    return std::nullopt;
}
