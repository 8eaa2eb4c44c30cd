/*
 * Holds the rules for editing an incident: who may edit it, which type and departments it shows,
 * and how the form's values go back into the record before an update. Most of the functions keep
 * no state and work on the values passed in, while the coroutines at the end ask the backend for a
 * county and its departments. Departments flow from loadDepartments through findRecordRows, which
 * ties the record's own departments to listed rows. The ticks then go through departmentsChanged
 * and applyDepartments. Those two rely on the row ids that findRecordRows stored, so matching has
 * to come first. KeptEdits turns unsaved edits into JSON text and back.
 */
#include "incidents/edit_incident_model.h"

#include "backend/api_reference.h"
#include "incidents/feed_rules.h"
#include "platform/home_state.h"
#include "region/region_counties.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using JsonRead::firstOf;
using JsonRead::trim;
using JsonRead::trimmedText;

// Id and name stand in for each other, so a row with just one of them can still be ticked and
// shown. An object holding only "dept_code": "E1" gives id, name and code "E1". The code stays
// unset rather than empty when none was sent, and the county is the one the caller asked for, not
// one read from the object.
EditDept EditDept::fromJson(const Json& j, const QString& county)
{
    const QString rawId = trimmedText(firstOf(j, {"id", "dept_id", "deptId", "dept_code", "code"}));
    const QString name = trimmedText(firstOf(j, {"dept_name", "name", "dept", "deptname"}));
    const QString code = trimmedText(firstOf(j, {"dept_code", "code"}));
    EditDept row;
    row.id = rawId.isEmpty() ? name : rawId;
    row.name = name.isEmpty() ? rawId : name;
    if (!code.isEmpty()) {
        row.code = code;
    }
    row.county = county;
    return row;
}

namespace EditIncidentRules {

namespace {
QString entryCode(const Json& entry)
{
    return trimmedText(firstOf(entry, {"code", "dept_code"}));
}

QString entryName(const Json& entry)
{
    return trimmedText(firstOf(entry, {"name", "dept_name"}));
}
} // namespace

// Both sides of the name comparison are upper-cased, so the state's name matches in whatever case
// the record has it.
bool isHomeState(const std::optional<QString>& state)
{
    const QString text = trim(state.value_or(QString())).toUpper();
    return RegionCounties::isHomeState(text) || text == HomeState::name.toUpper();
}

// The order of the checks decides. Level 2 and up may edit even before an incident is loaded.
// Below that, a canEdit answer carried by the incident is final, whether yes or no, and the
// dispatcher and co-dispatcher ids count only when it carries none.
bool canEdit(const std::optional<ZelUser>& user, const std::optional<ZelIncident>& incident)
{
    if (!user) {
        return false;
    }
    if (user->userlevel >= 2) {
        return true;
    }
    if (!incident) {
        return false;
    }
    if (incident->canEdit) {
        return *incident->canEdit;
    }
    return incident->dispatcherId.value_or(0) == user->id ||
           incident->coDispatcher.value_or(0) == user->id;
}

// The levels are matched exactly, not as a minimum as in canEdit: 4 and 5 pass, 3 and 6 do not.
bool canPostToOndrel(const std::optional<ZelUser>& user, bool incidentLoaded)
{
    return user && incidentLoaded && (user->userlevel == 4 || user->userlevel == 5);
}

QString typeName(const Json& type)
{
    const QString name = trimmedText(JsonRead::member(type, "name"));
    return name.isEmpty() ? trimmedText(JsonRead::member(type, "type")) : name;
}

std::optional<qint64> typeId(const Json& type)
{
    const auto id = JsonRead::parseIntText(trimmedText(firstOf(type, {"id", "typeid", "type_id"})));
    // Ids below 1 count as no id, so an entry with id 0 can still be matched by name but never by
    // id.
    if (!id || *id < 1) {
        return std::nullopt;
    }
    return id;
}

// Matches the record's type name against the list, ignoring case, and takes the list's spelling
// along with its id. With "structure fire" in the record and "Structure Fire" with id 3 in the
// list, the choice is 3 and "Structure Fire".
TypeChoice initialTypeChoice(const QList<Json>& types, const QString& incidentType)
{
    TypeChoice choice;
    if (incidentType.isEmpty()) {
        return choice;
    }
    for (const Json& type : types) {
        const QString name = typeName(type);
        if (name.isEmpty() || name.compare(incidentType, Qt::CaseInsensitive) != 0) {
            continue;
        }
        choice.id = typeId(type);
        choice.name = name;
        return choice;
    }
    // A type the list does not have keeps the record's wording and gets no id, so opening the form
    // does not lose it.
    choice.name = incidentType;
    return choice;
}

// Without an id the placeholder is shown. An id that the list lacks, or whose entry has no name,
// keeps the previous name, so an empty list does not wipe the label.
QString nameForChoice(const QList<Json>& types, std::optional<qint64> id, const QString& previous)
{
    if (!id) {
        return typePlaceholder;
    }
    for (const Json& type : types) {
        // The id is known to be set here, so an entry without a usable id cannot match.
        if (typeId(type) == id) {
            const QString name = typeName(type);
            return name.isEmpty() ? previous : name;
        }
    }
    return previous;
}

// Address and narrative are overwritten even when blank, so the user can empty them. The type is
// different: a blank or placeholder choice leaves the record's type as it was.
void applyForm(ZelIncident& incident, const FormValues& form)
{
    incident.street = trim(form.street);
    incident.city = trim(form.city);
    incident.state = trim(form.state);
    incident.zipcode = trim(form.zip);
    const QString audio = trim(form.audioLink);
    // Only a link that is neither blank nor the one loaded is set on the incident; otherwise the
    // field is unset. audioLinkEmptied tells the blanked case apart so that saveMessage can
    // mention it.
    if (audio.isEmpty() || audio == form.loadedAudioUrl) {
        incident.audioUrl.reset();
    } else {
        incident.audioUrl = audio;
    }
    const QString type = trim(form.selectedTypeName);
    if (!type.isEmpty() && type != typePlaceholder) {
        incident.type = type;
    }
    incident.text = trim(form.narrative);
    const QString note = trim(form.updateNote);
    if (note.isEmpty()) {
        incident.updateText.reset();
    } else {
        incident.updateText = note;
    }
}

bool audioLinkEmptied(const FormValues& form)
{
    return trim(form.audioLink).isEmpty() && !form.loadedAudioUrl.isEmpty();
}

// Keeps one row per id, the last one given, in the place where the id first appeared. Ids 1, 2, 1
// give two rows, with the third row's data in the first place.
QList<EditDept> mergeAndSort(const QList<EditDept>& rows)
{
    QList<EditDept> merged;
    QHash<QString, qsizetype> at;
    for (const EditDept& row : rows) {
        if (const auto it = at.constFind(row.id); it != at.cend()) {
            merged[*it] = row;
        } else {
            // The stored positions hold because rows are only appended or replaced until the sort,
            // after which the hash is no longer used.
            at.insert(row.id, merged.size());
            merged.append(row);
        }
    }
    // Stable, so rows whose names differ only in case stay in the order they arrived.
    std::stable_sort(merged.begin(), merged.end(), [](const EditDept& a, const EditDept& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return merged;
}

// Returns the first row, in list order, that fits by code or by name, or -1. The entry's code is
// compared with the row's code and also with its id, since applyDepartments sends the id as the
// code for a row that has none. Empty codes and names are never compared, so two blanks do not
// match.
qsizetype matchRow(const QList<EditDept>& rows, const Json& entry)
{
    const QString code = entryCode(entry);
    const QString name = entryName(entry);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const EditDept& row = rows[i];
        if (!code.isEmpty() && (trim(row.code.value_or(QString())) == code || row.id == code)) {
            return i;
        }
        if (!name.isEmpty() && row.name.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// The structured list wins when it has entries. Otherwise the agency text is split at commas and
// each part is marked as coming from text: "Engine 1, , Ladder 2" gives two entries, the blank
// part being dropped.
QList<RecordDept> recordDepartments(const ZelIncident& incident)
{
    QList<RecordDept> record;
    if (incident.respondingDepartments && !incident.respondingDepartments->isEmpty()) {
        for (const Json& entry : *incident.respondingDepartments) {
            record.append(RecordDept{entry});
        }
        return record;
    }
    const QString agency = trim(incident.respondingAgency.value_or(QString()));
    for (const QString& rawPart : agency.split(u',')) {
        const QString part = trim(rawPart);
        if (part.isEmpty()) {
            continue;
        }
        Json entry = Json::object();
        entry["name"] = part.toStdString();
        record.append(RecordDept{entry, true});
    }
    return record;
}

// Stores the matching row's id in each record department and returns only the ids matched in this
// call. A department that already has a row is skipped, so calling again with a longer list does
// not report a row the user may have unticked since.
QSet<QString> findRecordRows(QList<RecordDept>& record, const QList<EditDept>& rows)
{
    QSet<QString> found;
    for (RecordDept& dept : record) {
        if (dept.rowId) {
            continue;
        }
        if (const qsizetype i = matchRow(rows, dept.entry); i >= 0) {
            dept.rowId = rows[i].id;
            found.insert(rows[i].id);
        }
    }
    return found;
}

namespace {
// The department of the record was taken off its row by the user.
bool untickedOnItsRow(const RecordDept& dept, const QSet<QString>& selectedIds)
{
    // A department without a row cannot count as unticked, since there was no box to take the tick
    // from.
    return dept.rowId && !selectedIds.contains(*dept.rowId);
}
} // namespace

// Tells whether the ticks differ from the record: after a clear, when a record department's row is
// unticked, or when a listed row is ticked that no record department stands on. Ticked ids without
// a listed row do not count as a change.
bool departmentsChanged(const DeptChoice& choice)
{
    if (choice.cleared) {
        return true;
    }
    QSet<QString> recordRows;
    for (const RecordDept& dept : choice.record) {
        if (untickedOnItsRow(dept, choice.selectedIds)) {
            return true;
        }
        if (dept.rowId) {
            recordRows.insert(*dept.rowId);
        }
    }
    for (const EditDept& row : choice.departments) {
        if (choice.selectedIds.contains(row.id) && !recordRows.contains(row.id)) {
            return true;
        }
    }
    return false;
}

// Writes the county and the department choice into the incident. Suppose the agency text "Engine
// 1, Mutual Aid" has only Engine 1 listed, as id 10, and the user also ticks Ladder 2, id 12,
// neither row having a code. The agency becomes "Engine 1, Ladder 2, Mutual Aid", and the list
// gets two entries with codes "10" and "12".
void applyDepartments(ZelIncident& incident, const DeptChoice& choice)
{
    const QString county = trim(choice.countyName);
    const QString fips = trim(choice.countyFips);
    incident.countyName = county.isEmpty() ? std::nullopt : std::optional<QString>(county);
    incident.countyFips = fips.isEmpty() ? std::nullopt : std::optional<QString>(fips);
    incident.clearDepartments.reset();

    if (choice.selectedIds.isEmpty()) {
        if (choice.cleared) {
            incident.respondingAgency = QString();
            incident.respondingDepartments = QList<Json>();
            incident.clearDepartments = true;
        } else {
            // Nothing ticked and nothing cleared: the update leaves the departments alone.
            incident.respondingDepartments.reset();
        }
        return;
    }
    if (!departmentsChanged(choice)) {
        // The record's own list goes back exactly as it came.
        return;
    }

    QStringList names;
    QList<Json> list;
    QSet<QString> sentRows;
    for (const EditDept& row : choice.departments) {
        const QString name = trim(row.name);
        if (!choice.selectedIds.contains(row.id) || name.isEmpty()) {
            continue;
        }
        names << name;
        sentRows.insert(row.id);
        // A department of the record goes back as the record holds it, so that what the row
        // does not carry (its role above all) is not lost; a ticked row ticked again after
        // "Clear" is still that department.
        bool asRecorded = false;
        // There is no break, so when several record entries stand on the same row, each of them
        // goes back.
        for (const RecordDept& dept : choice.record) {
            if (dept.rowId == row.id && !dept.fromText) {
                list.append(dept.entry);
                asRecorded = true;
            }
        }
        if (!asRecorded) {
            const QString code = trim(row.code.value_or(QString()));
            Json entry = Json::object();
            entry["name"] = name.toStdString();
            entry["code"] = (code.isEmpty() ? row.id : code).toStdString();
            list.append(entry);
        }
    }
    if (!choice.cleared) {
        // What no listed row stands for stays: the user could not untick it.
        for (const RecordDept& dept : choice.record) {
            // Skips what the loop above already sent and what the user unticked. A department
            // whose row is still ticked but no longer listed, as when neighbouring counties are
            // switched off, passes both tests and is kept.
            if ((dept.rowId && sentRows.contains(*dept.rowId)) ||
                untickedOnItsRow(dept, choice.selectedIds)) {
                continue;
            }
            // An entry split from the agency text has only a name, so it goes back into the agency
            // text and not into the structured list.
            if (!dept.fromText) {
                list.append(dept.entry);
            }
            if (const QString name = entryName(dept.entry); !name.isEmpty()) {
                names << name;
            }
        }
    }
    if (!names.isEmpty()) {
        incident.respondingAgency = names.join(u", "_s);
    }
    if (!list.isEmpty()) {
        incident.respondingDepartments = list;
    }
}

// Names follow the order of the rows, not of ticking, and a ticked id without a row in the list
// adds nothing.
QString selectedAgencyPreview(const QList<EditDept>& rows, const QSet<QString>& selectedIds)
{
    QStringList names;
    for (const EditDept& row : rows) {
        const QString name = trim(row.name);
        if (selectedIds.contains(row.id) && !name.isEmpty()) {
            names << name;
        }
    }
    return names.join(u", "_s);
}

// Finds the query anywhere in the name, code or county, ignoring case; a blank query leaves the
// list whole.
QList<EditDept> searchDepartments(const QList<EditDept>& rows, const QString& query)
{
    const QString q = trim(query).toLower();
    if (q.isEmpty()) {
        return rows;
    }
    QList<EditDept> out;
    for (const EditDept& row : rows) {
        if (row.name.toLower().contains(q) || row.code.value_or(QString()).toLower().contains(q) ||
            row.county.toLower().contains(q)) {
            out.append(row);
        }
    }
    return out;
}

QString deptSubtitle(const EditDept& row)
{
    QStringList parts;
    if (!row.county.isEmpty()) {
        parts << row.county;
    }
    if (!row.code.value_or(QString()).isEmpty()) {
        parts << *row.code;
    }
    return parts.join(u" \u2022 "_s);
}

// The result of the social post matters only when an update note went along. A post reported as
// done wins over an error text, and with neither the message says the status is unknown.
QString saveMessage(bool withUpdateNote, const UpdateIncidentResult& result, bool audioEmptied)
{
    QString message = u"Saved."_s;
    if (withUpdateNote) {
        const QString socialError = result.socialError.trimmed();
        if (result.socialPosted) {
            message = u"Saved. UPDATE posted to Facebook."_s;
        } else if (!socialError.isEmpty()) {
            message = u"Saved. Facebook update failed: "_s + socialError;
        } else {
            message = u"Saved. (Facebook status unknown)"_s;
        }
    }
    if (audioEmptied) {
        // The update cannot remove a link: saying only "Saved." would claim it did.
        message += u" The existing audio link was kept."_s;
    }
    // Runs over the finished message because the error text from the backend is part of it by
    // then.
    return FeedRules::withoutSecrets(message);
}

namespace {
// "Incident #501 (Structure Fire)", the type left out when the record has none.
QString incidentLabel(const ZelIncident& incident)
{
    const QString type = trim(incident.type.value_or(QString()));
    const QString label = u"Incident #"_s + QString::number(incident.id);
    return type.isEmpty() ? label : label + u" ("_s + type + u")"_s;
}
} // namespace

QString savedElsewhereText(const ZelIncident& incident, const QString& message)
{
    return incidentLabel(incident) + u": "_s + message;
}

QString notSavedElsewhereText(const ZelIncident& incident, const QString& reason)
{
    return FeedRules::withoutSecrets(incidentLabel(incident) + u" was not saved: "_s + reason);
}

namespace {
// A QSet has no fixed order, so the ids are sorted to give the same text for the same ticks.
Json idList(const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    Json list = Json::array();
    for (const QString& id : sorted) {
        list.push_back(id.toStdString());
    }
    return list;
}

QSet<QString> idSet(const Json* list)
{
    const QStringList ids = JsonRead::stringList(list);
    return QSet<QString>(ids.begin(), ids.end());
}
} // namespace

// Writes the form as typed, without trimming. The keys must stay the same as those fromText reads,
// and a missing type id is left out rather than written as a number.
QString KeptEdits::toText() const
{
    Json out = Json::object();
    out["street"] = form.street.toStdString();
    out["city"] = form.city.toStdString();
    out["state"] = form.state.toStdString();
    out["zip"] = form.zip.toStdString();
    out["narrative"] = form.narrative.toStdString();
    out["audio_link"] = form.audioLink.toStdString();
    out["update_note"] = form.updateNote.toStdString();
    out["type_name"] = form.selectedTypeName.toStdString();
    if (typeId) {
        out["type_id"] = *typeId;
    }
    out["ticked"] = idList(ticked);
    out["unticked"] = idList(unticked);
    out["cleared"] = cleared;
    out["adjacent"] = includeAdjacent;
    return JsonRead::dump(out);
}

// Gives nothing for text that is not a JSON object. An empty type name becomes the placeholder,
// which applyForm knows not to save as a type.
std::optional<KeptEdits> KeptEdits::fromText(const QString& text)
{
    const std::optional<Json> parsed = JsonRead::parse(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json& in = *parsed;
    const auto field = [&in](const char* key) {
        return JsonRead::textOrEmpty(JsonRead::member(in, key));
    };
    KeptEdits kept;
    kept.form.street = field("street");
    kept.form.city = field("city");
    kept.form.state = field("state");
    kept.form.zip = field("zip");
    kept.form.narrative = field("narrative");
    kept.form.audioLink = field("audio_link");
    kept.form.updateNote = field("update_note");
    kept.form.selectedTypeName = field("type_name");
    if (kept.form.selectedTypeName.isEmpty()) {
        kept.form.selectedTypeName = typePlaceholder;
    }
    kept.typeId = JsonRead::intOf(JsonRead::member(in, "type_id"));
    kept.ticked = idSet(JsonRead::member(in, "ticked"));
    kept.unticked = idSet(JsonRead::member(in, "unticked"));
    kept.cleared = JsonRead::boolish(JsonRead::member(in, "cleared"));
    kept.includeAdjacent = JsonRead::boolish(JsonRead::member(in, "adjacent"));
    return kept;
}

// The user's id is part of the key, so two users' edits of one incident stay apart: user 7 and
// incident 501 give "incident-edit/7/501".
QString keptEditsPlace(qint64 userId, qint64 incidentId)
{
    return u"incident-edit/%1/%2"_s.arg(userId).arg(incidentId);
}

QString savedLatePlace(qint64 incidentId)
{
    return u"incident-saved/%1"_s.arg(incidentId);
}

QString keptEditsWork(qint64 incidentId)
{
    return u"Incident #%1: your changes from a save that failed, kept for its Edit."_s.arg(
        incidentId);
}

// Cuts a ZIP+4 such as "12345-6789" to "12345". Shorter input comes back short, and resolveCounty
// then skips the lookup.
QString zipForLookup(const QString& zipField)
{
    return trim(zipField).left(5);
}

// The record's county name wins, and the ZIP is looked up only when that name is blank. The
// parameters are taken by value because a reference could dangle while the coroutine is suspended.
QCoro::Task<County> resolveCounty(ZelIncident incident, QString zipField)
{
    County county;
    county.name = trim(incident.countyName.value_or(QString()));
    county.fips = trim(incident.countyFips.value_or(QString()));
    const QString zip = zipForLookup(zipField);
    if (county.name.isEmpty() && zip.size() == 5) {
        const Json found = co_await Api::lookupCountyByZip(zip);
        county.name = trimmedText(JsonRead::member(found, "county_name"));
        // The lookup replaces the code together with the name, so a code left in the record is not
        // paired with a county from another source.
        county.fips = trimmedText(JsonRead::member(found, "fips"));
    }
    co_return county;
}

// Loads the county's departments and, if asked, those of its neighbours, one request after
// another. A failure for the county itself reaches the caller, since no list is useful without it.
QCoro::Task<QList<EditDept>> loadDepartments(QString county, bool includeAdjacent)
{
    QList<EditDept> rows;
    const QList<Json> own = co_await Api::fetchDepartmentsForCounty(county);
    for (const Json& item : own) {
        rows.append(EditDept::fromJson(item, county));
    }
    if (includeAdjacent) {
        const QStringList neighbours = AdjacentCountiesZel::adjacentTo(county);
        for (const QString& neighbour : neighbours) {
            QList<Json> theirs;
            try {
                theirs = co_await Api::fetchDepartmentsForCounty(neighbour);
            } catch (const std::exception&) {
                // One neighbour out of reach leaves only its own departments out.
                continue;
            }
            for (const Json& item : theirs) {
                rows.append(EditDept::fromJson(item, neighbour));
            }
        }
    }
    // Neighbours come after the county's own rows, so for an id found in both, the merge keeps the
    // neighbour's row and county.
    co_return mergeAndSort(rows);
}

} // namespace EditIncidentRules
