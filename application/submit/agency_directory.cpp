/*
 * Turns agency replies into sorted lists and answers the lookups made on them. For a kind's
 * agencies, each county's reply goes through readCountyReply and then mergeCounty, which gathers
 * rows, centres and failures in a KindMerge. For the region-wide centres, addDirectoryReply
 * collects replies in a map the caller owns, and finishDirectory sorts that map once the replies
 * are in. The functions hold no state of their own, so the order of the calls decides which
 * duplicate row or spelling stays.
 */
#include "submit/agency_directory.h"

#include "backend/json_read.h"
#include "region/region_counties.h"

#include <QSet>
#include <algorithm>

using JsonRead::trim;

namespace {

// The first key whose value is present and not null, as trimmed text ("" when none).
QString textOfFirst(const Json& row, std::initializer_list<const char*> keys)
{
    return JsonRead::trimmedText(JsonRead::firstOf(row, keys));
}

int compareCodeUnits(const QString& a, const QString& b)
{
    // Compares by code unit and not by locale, so the order is the same whatever the user's
    // language settings.
    return a.compare(b, Qt::CaseSensitive);
}

void appendOnce(QStringList& list, const QString& name)
{
    // The comparison is exact, so "Adams" and "ADAMS" both stay. Callers that want them as one
    // must fold the case themselves.
    if (!name.isEmpty() && !list.contains(name)) {
        list.append(name);
    }
}

// A centre name of a "dispatch_centers" entry: the text itself, or an object's centre name.
QString centerName(const Json& entry)
{
    if (entry.is_string()) {
        return trim(JsonRead::textOrEmpty(&entry));
    }
    if (entry.is_object()) {
        return textOfFirst(entry, {"dispatch_center", "name"});
    }
    // An entry of another type gives an empty name, which the callers drop.
    return {};
}

// A reply that counts: a JSON object whose "success" is the flag true.
std::optional<Json> countedReply(int status, const QString& body, bool* badJson = nullptr)
{
    if (status < 200 || status > 299) {
        return std::nullopt;
    }
    const auto decoded = JsonRead::parse(trim(body));
    if (!decoded) {
        // The flag is set only when parsing fails. A caller that has already checked the status
        // can therefore tell broken JSON from a reply without a true "success".
        if (badJson) {
            *badJson = true;
        }
        return std::nullopt;
    }
    const auto* success = JsonRead::member(*decoded, "success");
    if (!decoded->is_object() || !success || !success->is_boolean() || !success->get<bool>()) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

Department Department::fromJson(const Json& row)
{
    Department d;
    d.name = textOfFirst(row, {"dept_name", "name"});
    d.code = textOfFirst(row, {"dept_code", "code"});
    d.county = textOfFirst(row, {"county_name", "county"});
    d.dispatchCenter = textOfFirst(row, {"dispatch_center", "dispatchCenter", "center_name"});
    // The id is what mergeCounty uses to recognise the same agency in several counties, so the
    // name stands in where a row has no code.
    d.id = d.code.isEmpty() ? d.name : d.code;
    return d;
}

QString AgencyDirectory::normalizeKind(const QString& kind)
{
    // The match is exact, with case: "Fire" is not "fire" and ends up as "ems".
    if (kind == kFire) {
        return kFire;
    }
    if (kind == kPolice) {
        return kPolice;
    }
    return kEms;
}

QString AgencyDirectory::normKey(const QString& text)
{
    return trim(text).toUpper();
}

bool AgencyDirectory::isAllCenters(const QString& name)
{
    const auto key = normKey(name);
    return key == u"ALL" || key == u"ALL DISPATCH CENTERS";
}

QStringList AgencyDirectory::countyScope(const QString& county, bool includeAdjacent)
{
    // The name is trimmed before the neighbours are looked up, because the table is searched by
    // exact name. The chosen county always comes first in the scope.
    const auto first = trim(county);
    if (first.isEmpty()) {
        return {};
    }
    QStringList candidates{first};
    if (includeAdjacent) {
        candidates += AdjacentCountiesZel::adjacentTo(first);
    }
    QStringList scope;
    for (const auto& name : candidates) {
        appendOnce(scope, trim(name));
    }
    return scope;
}

QueryParams AgencyDirectory::agencyQuery(const QString& kind, const QString& county,
                                         const std::optional<QString>& centerFilter)
{
    QueryParams q{{QStringLiteral("agency"), normalizeKind(kind)},
                  {QStringLiteral("county"), county}};
    // A blank filter is left out altogether, not sent as an empty value.
    if (centerFilter && !trim(*centerFilter).isEmpty()) {
        q.append({QStringLiteral("dispatch_center"), trim(*centerFilter)});
    }
    return q;
}

QueryParams AgencyDirectory::directoryQuery(const QString& kind)
{
    return {{QStringLiteral("agency"), normalizeKind(kind)},
            {QStringLiteral("centers_only"), QStringLiteral("1")}};
}

AgencyDirectory::CountyReply AgencyDirectory::readCountyReply(const QString& county, int status,
                                                              const QString& body)
{
    CountyReply out;
    // The status is tested here as well as in countedReply so that the failure can name it: county
    // "Adams" with status 500 gives "Adams (500)".
    if (status < 200 || status > 299) {
        out.failure = QStringLiteral("%1 (%2)").arg(county).arg(status);
        return out;
    }
    bool badJson = false;
    const auto reply = countedReply(status, body, &badJson);
    if (!reply) {
        out.failure =
            county + (badJson ? QStringLiteral(" (bad JSON)") : QStringLiteral(" (success=false)"));
        return out;
    }
    // From here the reply counts, even if both arrays are absent. A county without agencies is an
    // empty result and not a failure.
    out.counted = true;
    if (const auto* centers = JsonRead::member(*reply, "dispatch_centers");
        centers && centers->is_array()) {
        // Centres listed on their own come first, in the reply's order. Those named only by a
        // department row are added after them.
        for (const auto& entry : *centers) {
            appendOnce(out.centersSeen, centerName(entry));
        }
    }
    if (const auto* rows = JsonRead::member(*reply, "departments"); rows && rows->is_array()) {
        for (const auto& row : *rows) {
            // A row that is not an object is skipped without failing the rest of the county.
            if (!row.is_object()) {
                continue;
            }
            out.departments.append(Department::fromJson(row));
            appendOnce(out.centersSeen, trim(out.departments.last().dispatchCenter));
        }
    }
    return out;
}

void AgencyDirectory::mergeCounty(KindMerge& merge, const CountyReply& reply)
{
    // A failed county leaves only its failure text; what earlier counties brought stays in the
    // merge.
    if (!reply.counted) {
        merge.failures.append(reply.failure);
        return;
    }
    for (const auto& d : reply.departments) {
        // Replacing in place keeps one entry per id. If code "E1" arrives from Adams and then from
        // Brown, a single "E1" remains, with Brown's row.
        const auto at = std::find_if(merge.departments.begin(), merge.departments.end(),
                                     [&d](const Department& x) { return x.id == d.id; });
        if (at != merge.departments.end()) {
            *at = d;
        } else {
            merge.departments.append(d);
        }
    }
    for (const auto& name : reply.centersSeen) {
        appendOnce(merge.centersSeen, name);
    }
    // Sorting after each county keeps the merge in order however many replies have arrived. The
    // stable sort leaves equal entries in their existing order.
    std::stable_sort(merge.departments.begin(), merge.departments.end(), departmentLess);
}

std::optional<QString> AgencyDirectory::failureText(const QStringList& failures)
{
    if (failures.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Some counties failed: ") + failures.join(QStringLiteral(", "));
}

// The "ALL" test outranks the name: "Zion" in Adams sorts before "Abbey" in "ALL". Only between
// two rows on the same side of that test does the name decide, and then the county. Negative means
// a comes first.
int AgencyDirectory::departmentCompare(const Department& a, const Department& b)
{
    const bool aAll = normKey(a.county) == u"ALL";
    const bool bAll = normKey(b.county) == u"ALL";
    if (aAll != bAll) {
        return aAll ? 1 : -1;
    }
    if (const int byName = compareCodeUnits(a.name.toLower(), b.name.toLower()); byName != 0) {
        return byName;
    }
    return compareCodeUnits(a.county.toLower(), b.county.toLower());
}

bool AgencyDirectory::departmentLess(const Department& a, const Department& b)
{
    return departmentCompare(a, b) < 0;
}

int AgencyDirectory::nameSortAllLast(const QString& a, const QString& b)
{
    const bool aAll = normKey(a) == u"ALL";
    const bool bAll = normKey(b) == u"ALL";
    // When both or neither are "ALL" this test says nothing, and the text comparison decides.
    if (aAll != bAll) {
        return aAll ? 1 : -1;
    }
    return compareCodeUnits(a.toLower(), b.toLower());
}

QStringList AgencyDirectory::normalizeDispatchCenterList(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const auto& raw : names) {
        const auto name = trim(raw);
        // The set holds upper-cased names while the list keeps the text as given, so "Metro"
        // followed by "METRO" leaves "Metro".
        if (name.isEmpty() || seen.contains(name.toUpper())) {
            continue;
        }
        seen.insert(name.toUpper());
        out.append(name);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return nameSortAllLast(a, b) < 0; });
    return out;
}

QMap<QString, QStringList>
AgencyDirectory::centerCounties(const QList<const QList<Department>*>& lists)
{
    QMap<QString, QStringList> out;
    for (const auto* list : lists) {
        for (const auto& d : *list) {
            // The key has the form normKey gives, so a lookup has to pass the centre's name
            // through normKey first.
            const auto key = normKey(d.dispatchCenter);
            if (key.isEmpty()) {
                continue;
            }
            // The entry is made before its county is known to be usable, so a centre whose
            // agencies name no county still appears, with an empty list. The lists are passed as
            // pointers to spare copies, and none may be null.
            auto& counties = out[key];
            appendOnce(counties, trim(d.county));
        }
    }
    for (auto& counties : out) {
        std::stable_sort(counties.begin(), counties.end(), [](const QString& a, const QString& b) {
            return nameSortAllLast(a, b) < 0;
        });
    }
    return out;
}

void AgencyDirectory::addDirectoryReply(QMap<QString, QPair<QString, QStringList>>& byKey,
                                        int status, const QString& body)
{
    // No bad-JSON flag is passed, because a reply that does not count is dropped here without a
    // message.
    const auto reply = countedReply(status, body);
    if (!reply) {
        return;
    }
    const auto* centers = JsonRead::member(*reply, "dispatch_centers");
    if (!centers || !centers->is_array()) {
        return;
    }
    for (const auto& entry : *centers) {
        const auto name = centerName(entry);
        if (name.isEmpty()) {
            continue;
        }
        QStringList counties;
        if (entry.is_object()) {
            if (const auto* list = JsonRead::member(entry, "counties"); list && list->is_array()) {
                for (const auto& c : *list) {
                    appendOnce(counties, trim(JsonRead::textOrEmpty(&c)));
                }
            }
            // The single "county_name" is read only when the "counties" array gave nothing.
            if (counties.isEmpty()) {
                appendOnce(counties, JsonRead::trimmedText(JsonRead::member(entry, "county_name")));
            }
        }
        const auto key = name.toUpper();
        auto at = byKey.find(key);
        // The first reply to name a centre fixes its displayed spelling, and later ones only add
        // counties. "Metro" from one kind and "METRO" from the next share the key "METRO" and show
        // as "Metro".
        if (at == byKey.end()) {
            at = byKey.insert(key, {name, {}});
        }
        for (const auto& c : counties) {
            appendOnce(at->second, c);
        }
    }
}

AgencyDirectory::CenterDirectory
AgencyDirectory::finishDirectory(const QMap<QString, QPair<QString, QStringList>>& byKey)
{
    const auto byName = [](const QString& a, const QString& b) {
        return nameSortAllLast(a, b) < 0;
    };
    CenterDirectory out;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        out.names.append(it->first);
        // Sorting works on a copy, since the collected map is read-only here.
        auto counties = it->second;
        std::stable_sort(counties.begin(), counties.end(), byName);
        out.counties.insert(it.key(), counties);
    }
    // The map runs in key order, which would put "ALL" among the other names; this sort moves it
    // to the end.
    std::stable_sort(out.names.begin(), out.names.end(), byName);
    return out;
}

bool AgencyDirectory::matchesSearch(const Department& d, const QString& query)
{
    const auto q = trim(query);
    // A blank search leaves the whole list showing.
    if (q.isEmpty()) {
        return true;
    }
    // Compared without building lower-cased copies: the sheet runs this over thousands of rows
    // per keystroke.
    return d.name.contains(q, Qt::CaseInsensitive) || d.code.contains(q, Qt::CaseInsensitive) ||
           d.county.contains(q, Qt::CaseInsensitive) ||
           d.dispatchCenter.contains(q, Qt::CaseInsensitive);
}

namespace {
// The first of the names equal to the text, else starting with it, else containing it.
std::optional<qsizetype> bestIndex(const QStringList& names, const QString& text)
{
    // The length is taken after trimming, so one letter with a blank behind it still matches
    // nothing.
    const auto q = trim(text).toLower();
    if (q.size() < 2) {
        return std::nullopt;
    }
    // The kind of match is the outer loop, so an equal name at the end of the list beats a prefix
    // at its start. A position is returned, not a name, so that agencies and centres can share the
    // search.
    for (const auto test : {0, 1, 2}) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto name = names[i].toLower();
            const bool hit =
                test == 0 ? name == q : (test == 1 ? name.startsWith(q) : name.contains(q));
            if (hit) {
                return i;
            }
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<Department> AgencyDirectory::bestAgencyMatch(const QList<Department>& list,
                                                           const QString& text)
{
    QStringList names;
    names.reserve(list.size());
    for (const auto& d : list) {
        names.append(d.name);
    }
    // Each agency adds exactly one name, so a position among the names is also the position in the
    // agency list.
    const auto at = bestIndex(names, text);
    return at ? std::optional<Department>(list[*at]) : std::nullopt;
}

std::optional<QString> AgencyDirectory::bestDispatchCenterMatch(const QStringList& names,
                                                                const QString& text)
{
    const auto at = bestIndex(names, text);
    return at ? std::optional<QString>(names[*at]) : std::nullopt;
}

QString AgencyDirectory::preferredCountyForDispatchCenter(const QStringList& centerCounties,
                                                          const QString& currentCounty)
{
    // An "ALL" entry gives way to real counties, then the county already on the form stays if the
    // centre serves it, and otherwise the first in sort order is taken. For "ALL", "Brown" and
    // "Adams", a current "brown" gives "Brown", and a current "Clark" gives "Adams".
    QStringList all;
    for (const auto& c : centerCounties) {
        appendOnce(all, trim(c));
    }
    if (all.isEmpty()) {
        return {};
    }
    QStringList candidates;
    for (const auto& c : all) {
        if (c.toUpper() != u"ALL") {
            candidates.append(c);
        }
    }
    // A centre listed only under "ALL" keeps that entry, which also guarantees that the final
    // first() has something to return.
    if (candidates.isEmpty()) {
        candidates = all;
    }
    const auto current = trim(currentCounty);
    if (!current.isEmpty()) {
        for (const auto& c : candidates) {
            if (c.compare(current, Qt::CaseInsensitive) == 0) {
                // The centre's own spelling is returned, not the one on the form.
                return c;
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return nameSortAllLast(a, b) < 0; });
    return candidates.first();
}
