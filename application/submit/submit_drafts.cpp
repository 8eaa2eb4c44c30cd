/*
 * Converts between the submit form and a server draft, in both directions. Loading runs read() to
 * get plain values, apply() to put them in the form, then adoptKeptAgencies() as agency lists
 * arrive. What the form cannot match stays in form.draft.kept; agencyKeys() and typeIdToSave()
 * merge it back into a saved payload, while unresolvedNotes() and leftOutOfSubmission() put it
 * into words for the user. The last part reads the drafts list and finds a draft whose save got no
 * answer. The functions hold no state of their own; everything lives in the form passed in.
 */
#include "submit/submit_drafts.h"

#include "backend/json_read_flags.h"
#include "scanner/scanner_attachment.h"
#include "submit/agency_selection.h"
#include "submit/submit_payload.h"

#include <cmath>

using namespace JsonRead;

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The payload's value for a key, else the draft's own; a null counts as missing.
const Json* payloadOrDraft(const Json& payload, const Json& draft, const char* key)
{
    if (const auto* v = firstOf(payload, {key})) {
        return v;
    }
    return firstOf(draft, {key});
}

// Keeps first-seen order and skips empty codes, so the lists built with it hold neither blanks nor
// repeats. The comparison is case-sensitive.
void appendOnce(QStringList& list, const QString& code)
{
    if (!code.isEmpty() && !list.contains(code)) {
        list.append(code);
    }
}

QString upperCode(const Json* value)
{
    return SubmitDrafts::strAny(value).toUpper();
}

// The key of a responding row: its code, else its department code.
QString rowCode(const Json& row)
{
    auto code = upperCode(member(row, "code"));
    return code.isEmpty() ? upperCode(member(row, "dept_code")) : code;
}

// A missing key or a value that is not an array gives an empty list. Codes are upper-cased before
// the duplicate check, so ["f1", "F1", ""] becomes just F1.
QStringList codeList(const Json& payload, const char* key)
{
    QStringList out;
    if (const auto* list = member(payload, key); list && list->is_array()) {
        for (const auto& item : *list) {
            appendOnce(out, upperCode(&item));
        }
    }
    return out;
}

// `base` (a list or nothing) followed by `extra`, each code once.
Json mergedCodes(const Json* base, const QStringList& extra)
{
    QStringList all;
    if (base && base->is_array()) {
        for (const auto& item : *base) {
            appendOnce(all, textOrEmpty(&item));
        }
    }
    for (const auto& c : extra) {
        appendOnce(all, c);
    }
    Json out = Json::array();
    for (const auto& c : all) {
        out.push_back(utf8(c));
    }
    return out;
}

// The payload is searched under both spellings, the draft itself only under the snake-case one.
// The fallback applies when neither yields a readable flag.
bool socialFlag(const Json& payload, const Json& draft, const char* snake, const char* camel,
                bool fallback)
{
    const Json* v = firstOf(payload, {snake, camel});
    if (!v) {
        v = firstOf(draft, {snake});
    }
    return SubmitDrafts::boolAny(v).value_or(fallback);
}

// Kind 0 is fire, 1 is police and anything else EMS. selectedOf() and the kindCodes array in
// adoptKeptAgencies() use the same numbering, so all three must change together.
QList<Department>* agenciesOf(SubmitForm::Agencies& a, int kind)
{
    return kind == 0 ? &a.fire.agencies : kind == 1 ? &a.police.agencies : &a.ems.agencies;
}

OrderedIdSet* selectedOf(SubmitForm::Agencies& a, int kind)
{
    return kind == 0 ? &a.fire.selectedIds : kind == 1 ? &a.police.selectedIds : &a.ems.selectedIds;
}

} // namespace

// ---- readers ----

std::optional<bool> SubmitDrafts::boolAny(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    return flagText(trim(textOrEmpty(value)), YesNo);
}

std::optional<double> SubmitDrafts::doubleAny(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    bool ok = false;
    const double d = trim(textOrEmpty(value)).toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QString SubmitDrafts::strAny(const Json* value)
{
    return trim(textOrEmpty(value));
}

// Returns 0 for anything that does not parse, so callers test ids with > 0 or < 1 rather than for
// presence.
qint64 SubmitDrafts::intAny(const Json* value)
{
    return parseIntText(trim(textOrEmpty(value))).value_or(0);
}

// ---- saving ----

qint64 SubmitDrafts::typeIdToSave(const SubmitForm& form)
{
    return form.types.selectedTypeId > 0 ? form.types.selectedTypeId : form.draft.kept.typeId;
}

Json SubmitDrafts::agencyKeys(const SubmitForm& form)
{
    // The codes the form resolves; the kept entries of a loaded draft follow them unchanged.
    Json out = SubmitPayload::agencyKeys(form);
    // Outside the home state kept codes, rows and the kept centre are not written;
    // unresolvedNotes() applies the same test to agencies so that it does not promise to save
    // them.
    if (!form.isHomeState()) {
        return out;
    }
    if (const auto centre = keptDispatchCenter(form); !centre.isEmpty()) {
        // In its place after the county keys, as the form would write a chosen centre.
        Json ordered = Json::object();
        // The centre goes in before the first key that is not a county key: county_name,
        // county_fips, dept_codes becomes county_name, county_fips, dispatch_center, dept_codes.
        // If there are only county keys, or none, placed stays false and the centre is added at
        // the end.
        bool placed = false;
        for (const auto& [key, value] : out.items()) {
            if (!placed && key != "county_name" && key != "county_fips") {
                ordered["dispatch_center"] = utf8(centre);
                placed = true;
            }
            ordered[key] = value;
        }
        if (!placed) {
            ordered["dispatch_center"] = utf8(centre);
        }
        out = std::move(ordered);
    }
    const auto& kept = form.draft.kept;
    // dept_codes lists departments of every kind, so the kept codes of the three kinds join it as
    // well. With deptCodes [A] and fireCodes [A, B], dept_codes gains A and B, and fire_dept_codes
    // gains A and B too.
    QStringList everyKept = kept.deptCodes;
    for (const auto* list : {&kept.fireCodes, &kept.policeCodes, &kept.emsCodes}) {
        for (const auto& c : *list) {
            appendOnce(everyKept, c);
        }
    }
    const auto merge = [&out](const char* key, const QStringList& extra) {
        const auto merged = mergedCodes(member(out, key), extra);
        // An empty merge adds no key, so a form without agencies does not gain empty arrays from
        // this step.
        if (!merged.empty()) {
            out[key] = merged;
        }
    };
    merge("dept_codes", everyKept);
    merge("fire_dept_codes", kept.fireCodes);
    merge("police_dept_codes", kept.policeCodes);
    merge("ems_agency_codes", kept.emsCodes);
    if (!kept.respondingRows.isEmpty()) {
        Json rows = Json::array();
        if (const auto* base = member(out, "responding_departments"); base && base->is_array()) {
            rows = *base;
        }
        // Kept rows go in verbatim after the form's own, with no duplicate check. This relies on
        // adoptKeptAgencies() having removed the rows of agencies it selected.
        for (const auto& row : kept.respondingRows) {
            rows.push_back(row);
        }
        out["responding_departments"] = rows;
    }
    return out;
}

// Each group of keys is written onto the same object in turn, so a later group overwrites an
// earlier one where names coincide. The type id comes from typeIdToSave() and may be 0 or a kept
// id that the loaded list lacks.
Json SubmitDrafts::buildPayload(const SubmitForm& form, const SubmitRules::Gates& gates,
                                const std::optional<QString>& resolvedAudioUrl)
{
    Json p = Json::object();
    SubmitPayload::putAddressAndText(p, form);
    p["incident_type_id"] = typeIdToSave(form);
    p["lat"] = form.map.lat;
    p["lon"] = form.map.lon;
    const auto region = agencyKeys(form);
    for (const auto& [key, value] : region.items()) {
        p[key] = value;
    }
    SubmitPayload::putSocialFlags(p, form.social, gates);
    const auto audio = scannerAttachmentPayload(form.audio.selectedCall, resolvedAudioUrl, true);
    for (const auto& [key, value] : audio.items()) {
        p[key] = value;
    }
    return p;
}

// Builds the full payload without a resolved audio URL, then removes the address, details text and
// coordinates, leaving the type, county, agency, social and recording choices. Erasing a key that
// is absent does nothing.
Json SubmitDrafts::picks(const SubmitForm& form, const SubmitRules::Gates& gates)
{
    Json p = buildPayload(form, gates, std::nullopt);
    for (const char* typed : {"street", "city", "state", "text", "lat", "lon"}) {
        p.erase(typed);
    }
    return p;
}

// ---- loading ----

SubmitDrafts::Rights SubmitDrafts::rightsFor(const Json& draft, int level, qint64 screenUserId)
{
    const qint64 owner = intAny(member(draft, "user_id"));
    const qint64 ownerLevel = intAny(member(draft, "owner_userlevel"));
    // A missing user_id reads as 0; requiring a positive owner keeps such a draft from matching a
    // screen user id of 0.
    const bool ownDraft = owner > 0 && owner == screenUserId;
    Rights r;
    if (const auto edit = boolAny(member(draft, "can_edit"))) {
        r.canEdit = *edit;
    } else if (level >= 3) {
        r.canEdit = true;
    } else {
        r.canEdit = ownDraft;
    }
    if (const auto submit = boolAny(member(draft, "can_submit"))) {
        r.canSubmit = *submit;
    } else if (level == 4 || level == 5) {
        r.canSubmit = true;
    } else if (level == 3) {
        r.canSubmit = ownDraft || ownerLevel >= 3;
    } else if (level == 2) {
        r.canSubmit = ownDraft;
    } else {
        r.canSubmit = false;
    }
    return r;
}

SubmitDrafts::Restored SubmitDrafts::read(const Json& draft)
{
    const auto* stored = member(draft, "payload");
    // Without a payload object the draft itself is read as the payload, so a flat draft goes
    // through the same code.
    const Json& p = stored && stored->is_object() ? *stored : draft;
    Restored r;
    r.typeId = intAny(member(p, "incident_type_id"));
    if (r.typeId < 1) {
        r.typeId = intAny(member(draft, "incident_type_id"));
    }
    r.street = strAny(payloadOrDraft(p, draft, "street"));
    r.city = strAny(payloadOrDraft(p, draft, "city"));
    r.state = strAny(payloadOrDraft(p, draft, "state"));
    const Json* details = firstOf(p, {"text", "details"});
    if (!details) {
        details = firstOf(draft, {"text", "details"});
    }
    r.details = strAny(details);
    r.countyName = strAny(payloadOrDraft(p, draft, "county_name"));
    r.countyFips = strAny(payloadOrDraft(p, draft, "county_fips"));
    r.dispatchCenter = strAny(payloadOrDraft(p, draft, "dispatch_center"));
    // Coordinates are taken from the payload alone, with no fallback to the draft's outer fields.
    // If either is missing, apply() leaves the map where it is.
    r.lat = doubleAny(member(p, "lat"));
    r.lon = doubleAny(member(p, "lon"));

    auto& s = r.social;
    s.socialOnly = socialFlag(p, draft, "social_only", "socialOnly", false);
    s.includeSocialMedia = socialFlag(p, draft, "post_to_facebook", "postToFacebook", true);
    s.postToOndrel = socialFlag(p, draft, "post_to_ondrel", "postToOndrel", false);
    s.postToVornOnly = socialFlag(p, draft, "post_to_vorn_only", "postToVornOnly", false);
    s.postToX = socialFlag(p, draft, "post_to_x", "postToX", false);
    s.postToVornX = socialFlag(p, draft, "post_to_vorn_x", "postToVornX", false);

    auto& k = r.agencies;
    // The id is kept next to the agencies because apply() may clear the form's selection;
    // typeIdToSave() then still finds it here.
    k.typeId = r.typeId;
    if (const auto* rows = member(p, "responding_departments"); rows && rows->is_array()) {
        for (const auto& row : *rows) {
            if (!row.is_object()) {
                continue;
            }
            const auto code = rowCode(row);
            if (code.isEmpty()) {
                continue;
            }
            // A code may occur in several rows, for instance one per role. wantedCodes lists it
            // once, while respondingRows keeps each row whole so that it can be saved back
            // unchanged. Rows without any code are skipped, as nothing could match them later.
            appendOnce(k.wantedCodes, code);
            k.respondingRows.append(row);
            auto role = strAny(member(row, "role"));
            if (role.isEmpty()) {
                role = strAny(member(row, "agency_role"));
            }
            k.roles.insert(code, role);
        }
    }
    k.deptCodes = codeList(p, "dept_codes");
    k.fireCodes = codeList(p, "fire_dept_codes");
    k.policeCodes = codeList(p, "police_dept_codes");
    k.emsCodes = codeList(p, "ems_agency_codes");
    // wantedCodes becomes the union of the rows and the four lists, rows first. Rows [F1] with
    // dept_codes [F1, P2] and ems_agency_codes [E3] give F1, P2, E3. The separate lists stay as
    // they were, because adoptKeptAgencies() needs to know under which kind a code was stored.
    for (const auto* list : {&k.deptCodes, &k.fireCodes, &k.policeCodes, &k.emsCodes}) {
        for (const auto& c : *list) {
            appendOnce(k.wantedCodes, c);
        }
    }
    r.call = scannerAttachmentFromDraft(p);
    if (r.call && !firstOf(p, {"summary"})) {
        // The call is read from the whole payload, whose "text" is the incident's details, not
        // the recording's summary; taking it would send the details back as the summary.
        r.call->summary.reset();
    }
    return r;
}

// Overwrites the form with the restored draft. Returns true when the draft had both coordinates
// and the map was moved to them; on false the map's position and zoom are unchanged.
bool SubmitDrafts::apply(SubmitForm& form, qint64 draftId, const Rights& rights, const Restored& r,
                         const SubmitRules::Gates& gates, const QString& homeStateCode)
{
    form.audio.selectedCall = r.call;
    form.draft.loadedId = draftId;
    form.draft.canEdit = rights.canEdit;
    form.draft.canSubmit = rights.canSubmit;
    form.draft.error.reset();
    form.draft.kept = r.agencies;

    // A type the loaded list lacks is not offered as chosen; the draft's id is kept for its save.
    const auto& types = form.types.types;
    const bool known = std::any_of(types.cbegin(), types.cend(),
                                   [&r](const IncidentType& t) { return t.id == r.typeId; });
    // An empty type list gives nothing to check against, so the draft's id is taken as it is. With
    // types 1 and 2 loaded, a draft of type 9 selects 0, and unresolvedNotes() then reports the
    // kept 9.
    form.types.selectedTypeId = types.isEmpty() || known ? r.typeId : 0;

    auto& l = form.location;
    l.street = r.street;
    l.city = r.city;
    l.state = r.state.isEmpty() ? homeStateCode : r.state.toUpper();
    // Restored carries no zip, so the old one is cleared along with its lock and the city
    // suggestions; otherwise they would remain beside the new address.
    l.zip.clear();
    l.zipLocked = false;
    l.citySuggestions.clear();
    l.cityQuery.clear();
    form.details = r.details;

    // The county is reset as a whole, but whether it follows the address is a setting of the form
    // and not part of the draft, so it is carried across the reset.
    const bool autoCounty = form.county.autoFromAddress;
    form.county = {};
    form.county.autoFromAddress = autoCounty;
    form.county.name = r.countyName;
    form.county.typeaheadValue = r.countyName;
    form.county.fips = r.countyFips;
    form.dispatchCenter = {};
    form.dispatchCenter.name = r.dispatchCenter;
    form.dispatchCenter.typeaheadValue = r.dispatchCenter;
    // Lists and selections start empty. The draft's agencies wait in draft.kept until
    // adoptKeptAgencies() finds them in the lists loaded afterwards.
    form.agencies = {};

    auto& s = form.social;
    // A social-only draft implies posting to social media, so that flag is raised even if the
    // draft stored it as off. The four flags below are restored only where the gates let this user
    // toggle them.
    s.includeSocialMedia = r.social.includeSocialMedia || r.social.socialOnly;
    s.socialOnly = r.social.socialOnly;
    s.postToVornOnly = gates.canToggleOndrel && r.social.postToVornOnly;
    s.postToOndrel = gates.canToggleOndrel && r.social.postToOndrel;
    s.postToX = gates.canToggleX && r.social.postToX;
    s.postToVornX = gates.canToggleX && r.social.postToVornX;

    if (r.lat && r.lon) {
        form.map.lat = *r.lat;
        form.map.lon = *r.lon;
        form.map.zoom = 15.0;
        return true;
    }
    return false;
}

namespace {

bool hasRole(const Json& row)
{
    return !SubmitDrafts::strAny(member(row, "role")).isEmpty() ||
           !SubmitDrafts::strAny(member(row, "agency_role")).isEmpty();
}

// Takes one stored responding row of the code out of the kept ones: for a fire department the
// row that carries a role, for the other kinds one without, else any of the code.
void takeOneRow(QList<Json>& rows, const QString& code, bool fire)
{
    int any = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rowCode(rows.at(i)) != code) {
            continue;
        }
        // The first row of the preferred sort is removed at once; the first other row of the code
        // is only remembered as a fallback. For rows [X without role, X with role], fire takes the
        // second and EMS the first. One row at most goes per call, leaving the rest for other
        // kinds still waiting.
        if (hasRole(rows.at(i)) == fire) {
            rows.removeAt(i);
            return;
        }
        if (any < 0) {
            any = i;
        }
    }
    if (any >= 0) {
        rows.removeAt(any);
    }
}

} // namespace

// Can be run again each time a list arrives: matched codes are selected and leave the kept data,
// unmatched ones wait for the next run. If F1 is stored under fire and EMS and only the fire list
// is loaded, fire is selected and F1 stays wanted. Once the EMS list holds it too, no kind waits
// for it and it is dropped from the kept data.
void SubmitDrafts::adoptKeptAgencies(SubmitForm& form)
{
    auto& kept = form.draft.kept;
    auto& a = form.agencies;
    // Each kind takes the codes the draft stored under it, whenever its own list arrives; a code
    // the draft stored under no kind (only among all codes or the responding rows) goes to the
    // kinds whose lists hold it when it is first found.
    QStringList* kindCodes[3] = {&kept.fireCodes, &kept.policeCodes, &kept.emsCodes};
    const auto storedUnderAKind = [&kindCodes](const QString& code) {
        return std::any_of(std::begin(kindCodes), std::end(kindCodes),
                           [&code](const QStringList* list) { return list->contains(code); });
    };
    QStringList adopted; // codes no kind waits for any more
    for (const auto& code : kept.wantedCodes) {
        // Settled before the kinds are tried, because the loop below removes codes from the kind
        // lists. Tested later, a code just taken by fire could pass for one stored under no kind
        // and be selected under police or EMS as well.
        const bool kindless = !storedUnderAKind(code);
        bool found = false;
        for (int kind = 0; kind < 3; ++kind) {
            if (!kindless && !kindCodes[kind]->contains(code)) {
                continue;
            }
            const auto* list = agenciesOf(a, kind);
            const auto it = std::find_if(list->cbegin(), list->cend(), [&code](const auto& d) {
                // Kept codes are trimmed and upper-case, so the list's id is brought to the same
                // form for the comparison. The selection below uses the id exactly as the list
                // spells it.
                return trim(d.id).toUpper() == code;
            });
            if (it == list->cend()) {
                continue;
            }
            found = true;
            auto* selected = selectedOf(a, kind);
            // An agency that is already selected is neither inserted nor noted a second time; its
            // kept entry is still settled below.
            if (!selected->contains(it->id)) {
                selected->insert(it->id);
                AgencySelection::noteSelection(a, it->id);
            }
            if (kind == 0 && kept.roles.contains(code)) {
                AgencySelection::restoreFireRoles(a, {{code, kept.roles.value(code)}});
            }
            if (!kindless) {
                kindCodes[kind]->removeAll(code);
                // The kept row of the agency now selected has to go, or the next save would append
                // it after the form's own rows. A code without a kind skips this, since all its
                // rows are removed at the end.
                takeOneRow(kept.respondingRows, code, kind == 0);
                if (kind == 0) {
                    kept.roles.remove(code);
                }
            }
        }
        // A code without a kind is done at its first match, in whichever lists held it. A code
        // with kinds is done only when the last kind has taken it.
        if ((kindless && found) || (!kindless && !storedUnderAKind(code))) {
            appendOnce(adopted, code);
        }
    }
    if (adopted.isEmpty()) {
        return;
    }
    // Removal waits until here because the loop above iterates over wantedCodes. The kind lists
    // need no pass: an adopted code has already left them or was never in them.
    for (auto* list : {&kept.wantedCodes, &kept.deptCodes}) {
        list->removeIf([&adopted](const QString& c) { return adopted.contains(c); });
    }
    kept.respondingRows.removeIf(
        [&adopted](const Json& row) { return adopted.contains(rowCode(row)); });
    for (const auto& c : adopted) {
        kept.roles.remove(c);
    }
}

QStringList SubmitDrafts::unresolvedNotes(const SubmitForm& form)
{
    QStringList notes;
    const auto& kept = form.draft.kept;
    // Choosing any type silences this note, because typeIdToSave() then no longer uses the kept
    // id.
    if (kept.typeId > 0 && form.types.selectedTypeId <= 0) {
        notes.append(QStringLiteral("Incident type #%1 of this draft is not in the loaded type "
                                    "list. It is saved back with the draft; choose a type "
                                    "before submitting.")
                         .arg(kept.typeId));
    }
    if (!kept.wantedCodes.isEmpty() && form.isHomeState()) {
        notes.append(QStringLiteral("Agencies of this draft not found in the loaded lists: %1. "
                                    "They are kept and saved back with the draft.")
                         .arg(kept.wantedCodes.join(QStringLiteral(", "))));
    }
    if (!keptDispatchCenter(form).isEmpty()) {
        notes.append(QStringLiteral("Dispatch center of this draft not found in the county's "
                                    "lists: %1. It is kept and saved back with the draft.")
                         .arg(kept.dispatchCenter));
    }
    return notes;
}

// An empty result means there is no kept centre to deal with. Saving, the notice and the question
// before submitting all ask here, so they agree on when the draft's centre still counts.
QString SubmitDrafts::keptDispatchCenter(const SubmitForm& form)
{
    // A centre chosen in the form replaces the draft's own.
    if (!form.isHomeState() || AgencySelection::effectiveDispatchCenterFilter(form)) {
        return {};
    }
    return trim(form.draft.kept.dispatchCenter);
}

// An empty result means there is nothing to ask the user. Otherwise the parts are joined with
// semicolons, as in "agencies F1, P2; dispatch center North". A kept type is not mentioned here;
// unresolvedNotes() covers it.
QString SubmitDrafts::leftOutOfSubmission(const SubmitForm& form)
{
    if (!form.isHomeState()) {
        return {};
    }
    QStringList parts;
    const auto& kept = form.draft.kept;
    if (!kept.wantedCodes.isEmpty()) {
        parts.append(
            QStringLiteral("agencies %1").arg(kept.wantedCodes.join(QStringLiteral(", "))));
    }
    if (const auto centre = keptDispatchCenter(form); !centre.isEmpty()) {
        parts.append(QStringLiteral("dispatch center %1").arg(centre));
    }
    if (parts.isEmpty()) {
        return {};
    }
    return QStringLiteral("These entries of the loaded draft were not found in the loaded lists "
                          "and are not sent with the incident: %1. Submit without them?")
        .arg(parts.join(QStringLiteral("; ")));
}

// Clears the kept type id too, so typeIdToSave() returns 0 afterwards unless a type is selected.
// The draft stays loaded, and its next save no longer contains these entries.
void SubmitDrafts::dropKept(SubmitForm& form)
{
    form.draft.kept = {};
}

// ---- the drafts list ----

SubmitDrafts::IncidentDraftSummary SubmitDrafts::IncidentDraftSummary::fromJson(const Json& o)
{
    // A missing or null flag is false, and a value that is not a boolean counts only when its text
    // is exactly "1"; the text "true" gives false. Unlike in rightsFor(), no user level fills in
    // for a missing flag.
    const auto flag = [&o](const char* key) {
        const auto* v = member(o, key);
        if (!v || v->is_null()) {
            return false;
        }
        if (v->is_boolean()) {
            return v->get<bool>();
        }
        return trim(textOrEmpty(v)) == u"1";
    };
    IncidentDraftSummary s;
    s.id = intAny(member(o, "id"));
    s.userId = intAny(member(o, "user_id"));
    s.title = strAny(member(o, "title"));
    s.incidentType = strAny(firstOf(o, {"incident_type", "type"}));
    s.street = strAny(member(o, "street"));
    s.city = strAny(member(o, "city"));
    s.state = strAny(member(o, "state"));
    s.zipcode = strAny(member(o, "zipcode"));
    s.updatedAt = strAny(firstOf(o, {"updated_at", "updatedAt"}));
    s.ownerUsername = strAny(firstOf(o, {"owner_username", "ownerUsername"}));
    s.ownerRealname = strAny(firstOf(o, {"owner_realname", "ownerRealname", "realname"}));
    s.canEdit = flag("can_edit");
    s.canSubmit = flag("can_submit");
    return s;
}

QString SubmitDrafts::IncidentDraftSummary::displayTitle() const
{
    if (!trim(title).isEmpty()) {
        return title;
    }
    if (!trim(incidentType).isEmpty()) {
        return incidentType;
    }
    return QStringLiteral("Untitled Draft");
}

QString SubmitDrafts::IncidentDraftSummary::displayAddress() const
{
    QStringList cityState;
    for (const auto& part : {city, state}) {
        if (!part.isEmpty()) {
            cityState.append(part);
        }
    }
    auto tail = cityState.join(QStringLiteral(", "));
    if (!trim(zipcode).isEmpty()) {
        // The outer trim removes the leading space when there is a zip but neither city nor state.
        // With all parts present the result reads like "5 Main St, Troy, NY 12180".
        tail = trim(tail + u' ' + zipcode);
    }
    QStringList parts;
    if (!trim(street).isEmpty()) {
        parts.append(street);
    }
    if (!tail.isEmpty()) {
        parts.append(tail);
    }
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
}

// Prefers the real name, then the username, then the id, as in "User #7". An id below 1 means the
// owner is unknown and gives a dash.
QString SubmitDrafts::IncidentDraftSummary::ownerDisplay() const
{
    if (!trim(ownerRealname).isEmpty()) {
        return ownerRealname;
    }
    if (!trim(ownerUsername).isEmpty()) {
        return ownerUsername;
    }
    if (userId >= 1) {
        return QStringLiteral("User #%1").arg(userId);
    }
    return QStringLiteral("—");
}

// A reply without a drafts array gives an empty list, the same as a reply with no drafts, so a
// caller that must tell them apart has to check the reply itself. Entries that are not objects are
// skipped.
QList<SubmitDrafts::IncidentDraftSummary> SubmitDrafts::summariesFromReply(const Json& reply)
{
    QList<IncidentDraftSummary> out;
    if (const auto* list = member(reply, "drafts"); list && list->is_array()) {
        for (const auto& item : *list) {
            if (item.is_object()) {
                out.append(IncidentDraftSummary::fromJson(item));
            }
        }
    }
    return out;
}

// Looks for the draft that a save without an answer may have created, comparing street, city and
// state while ignoring case and outer spaces. Details and type are not compared, and two blank
// fields count as equal.
std::optional<qint64> SubmitDrafts::findUnansweredSave(const QList<IncidentDraftSummary>& drafts,
                                                       const Json& payload, qint64 userId)
{
    const auto same = [](const QString& a, const Json* b) {
        return trim(a).compare(strAny(b), Qt::CaseInsensitive) == 0;
    };
    std::optional<qint64> found;
    for (const auto& d : drafts) {
        // Drafts of other users are passed over, but one whose reply names no owner (user id 0)
        // remains a candidate.
        if (d.id <= 0 || (d.userId > 0 && d.userId != userId)) {
            continue;
        }
        if (same(d.street, member(payload, "street")) && same(d.city, member(payload, "city")) &&
            same(d.state, member(payload, "state")) && (!found || d.id > *found)) {
            found = d.id;
        }
    }
    return found;
}
