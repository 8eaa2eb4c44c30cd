/*
 * Turns the server's loosely shaped JSON into the choices and rows the filter screens work with,
 * and turns those choices back into ordered lists for a save. The two record readers skip an entry
 * they cannot use instead of failing, so one bad value does not cost the user the rest of the
 * filter. Row lists go through a per-item reader first, then lose unusable entries and are sorted
 * by name. No state is kept here: the caller owns each selection and passes it in.
 */
#include "account/preference_filters.h"

#include <algorithm>

namespace {
// Names that differ only in case count as equal, so the stable sorts that use this leave such rows
// in the order the server sent them.
bool lessByLowerName(const QString& a, const QString& b)
{
    return a.toLower() < b.toLower();
}
} // namespace

// A record without a usable map gives an empty selection, which means alerts for everything. A
// county whose codes all turn out blank is left out, so each county in the result has at least one
// code.
DepartmentSelection DepartmentFilter::fromRecord(const Json& record)
{
    DepartmentSelection selection;
    const Json* map = JsonRead::member(record, "county_departments");
    if (!map || !map->is_object()) {
        return selection;
    }
    for (auto it = map->begin(); it != map->end(); ++it) {
        const QString county = JsonRead::trim(QString::fromStdString(it.key()));
        if (county.isEmpty() || !it.value().is_array()) {
            continue;
        }
        QSet<QString> codes;
        for (const Json& element : it.value()) {
            // Trimming and upper-casing before the insert lets the set fold variants together:
            // "ab1" and " AB1" end up as the single code "AB1".
            const QString code = JsonRead::trim(JsonRead::textOrEmpty(&element)).toUpper();
            if (!code.isEmpty()) {
                codes.insert(code);
            }
        }
        if (!codes.isEmpty()) {
            selection[county] = codes;
        }
    }
    return selection;
}

int DepartmentFilter::totalSelected(const DepartmentSelection& selection)
{
    int total = 0;
    for (const auto& codes : selection) {
        total += int(codes.size());
    }
    return total;
}

int DepartmentFilter::countiesWithCodes(const DepartmentSelection& selection)
{
    return int(std::count_if(selection.cbegin(), selection.cend(),
                             [](const QSet<QString>& codes) { return !codes.isEmpty(); }));
}

void DepartmentFilter::setCounty(DepartmentSelection& selection, const QString& county,
                                 const QSet<QString>& codes)
{
    // Removing the key, not storing an empty set, keeps equal choices equal: a QMap holding an
    // empty county would differ from one without it.
    if (codes.isEmpty()) {
        selection.remove(county);
    } else {
        selection[county] = codes;
    }
}

QList<std::pair<QString, QStringList>>
DepartmentFilter::savePayload(const QStringList& counties, const DepartmentSelection& selection)
{
    // A QSet iterates in no dependable order, so the codes are sorted to make the same choice
    // produce the same list each time.
    const auto sorted = [](const QSet<QString>& codes) {
        QStringList list(codes.cbegin(), codes.cend());
        std::sort(list.begin(), list.end());
        return list;
    };
    QList<std::pair<QString, QStringList>> payload;
    for (const QString& county : counties) {
        // value() yields an empty set for a county that has no choice and does not add it to the
        // map. With counties A and B and a selection of B {2, 1} and C {7}, the payload is A [], B
        // [1, 2], then C [7] from the loop below.
        payload.append({county, sorted(selection.value(county))});
    }
    for (auto it = selection.cbegin(); it != selection.cend(); ++it) {
        if (!counties.contains(it.key()) && !it.value().isEmpty()) {
            payload.append({it.key(), sorted(it.value())});
        }
    }
    return payload;
}

std::optional<DeptRow> DeptRow::fromJson(const Json& map)
{
    const QString code =
        JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(map, {"dept_code", "code", "id"})));
    if (code.isEmpty()) {
        return std::nullopt;
    }
    QString name =
        JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(map, {"dept_name", "name"})));
    // The fallback to the code gives a nameless department something to show and sort by. The code
    // keeps the server's case here, while a selection read from a record holds upper-case codes,
    // so the two match only after upper-casing.
    return DeptRow{code, name.isEmpty() ? code : name};
}

QList<DeptRow> DeptRow::listFrom(const QList<Json>& maps)
{
    QList<DeptRow> rows;
    for (const Json& map : maps) {
        if (auto row = fromJson(map)) {
            rows.append(*row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const DeptRow& a, const DeptRow& b) {
        return lessByLowerName(a.name, b.name);
    });
    return rows;
}

QList<DeptRow> DeptRow::matching(const QList<DeptRow>& rows, const QString& search)
{
    // The search text is lowered once here and each name and code in the loop, which is what makes
    // the match ignore case.
    const QString needle = JsonRead::trim(search).toLower();
    if (needle.isEmpty()) {
        return rows;
    }
    QList<DeptRow> shown;
    for (const DeptRow& row : rows) {
        if (row.name.toLower().contains(needle) || row.code.toLower().contains(needle)) {
            shown.append(row);
        }
    }
    return shown;
}

IncidentTypeRow IncidentTypeRow::fromJson(const Json& map)
{
    IncidentTypeRow row;
    const QString idText =
        JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(map, {"id", "incident_type_id"})));
    // A missing or unreadable id becomes 0, which listFrom then drops along with negative ids and
    // nameless types.
    row.id = JsonRead::parseIntText(idText).value_or(0);
    row.name = JsonRead::trim(
        JsonRead::textOrEmpty(JsonRead::firstOf(map, {"type", "incident_type", "name"})));
    row.category =
        JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(map, {"cat", "category"})));
    return row;
}

QList<IncidentTypeRow> IncidentTypeRow::listFrom(const QList<Json>& maps)
{
    QList<IncidentTypeRow> rows;
    for (const Json& map : maps) {
        const IncidentTypeRow row = fromJson(map);
        if (row.id > 0 && !row.name.isEmpty()) {
            rows.append(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const IncidentTypeRow& a, const IncidentTypeRow& b) {
                         return lessByLowerName(a.name, b.name);
                     });
    return rows;
}

QSet<qint64> IncidentTypeFilter::fromRecord(const Json& record)
{
    QSet<qint64> ids;
    const Json* list = JsonRead::member(record, "incident_type_ids");
    if (!list || !list->is_array()) {
        return ids;
    }
    for (const Json& element : *list) {
        const auto id = JsonRead::parseIntText(JsonRead::trim(JsonRead::textOrEmpty(&element)));
        // Entries that are not whole numbers, or are 0 or below, are passed over; the rest of the
        // list still counts.
        if (id && *id > 0) {
            ids.insert(*id);
        }
    }
    return ids;
}

QList<qint64> IncidentTypeFilter::sortedIds(const QSet<qint64>& ids)
{
    QList<qint64> list(ids.cbegin(), ids.cend());
    std::sort(list.begin(), list.end());
    return list;
}
