/*
 * Turns the body of the stats endpoint into the record the dashboard shows, and sorts incident
 * types into four summary buckets. decodeBody() goes through the JSON section by section, building
 * list rows with each row type's from() and reading counts with intish(), so a malformed part
 * costs only itself. It reports no errors; failureOf() parses the same body separately to find out
 * whether the reply is a failure. Nothing here keeps state between calls.
 */
#include "incidents/dashboard_stats.h"

#include "backend/api.h"
#include "backend/json_read_flags.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using JsonRead::member;

namespace DashboardStats {

// The sign is taken off first, then the base is chosen and the digits converted: "-0x1F" becomes
// "1F" in base 16, so 31, and returns -31.
std::optional<qint64> parseLooseInteger(const QString& text)
{
    QString t = JsonRead::trim(text);
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = t.front() == u'-';
        t.remove(0, 1);
    }
    if (t.isEmpty()) {
        return std::nullopt;
    }
    int base = 10;
    // A bare "0x" is too short for this, stays decimal and is rejected at the "x".
    if (t.size() > 2 && t.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    for (const QChar c : t) {
        // isDigit() also accepts the digits of other scripts; the limit of 128 keeps to ASCII.
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        // Checked by hand because toLongLong() would accept a sign of its own, letting "--5"
        // through as 5.
        if (!digit && !hex) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 magnitude = t.toLongLong(&ok, base);
    // Fails on overflow. Since the magnitude must fit a qint64 by itself, the negation below
    // cannot overflow, and the lowest qint64 value is rejected too.
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

qint64 intish(const Json* value)
{
    if (!value || value->is_null()) {
        return 0;
    }
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            // Values above the qint64 maximum are clamped to it; a plain cast would turn them
            // negative.
            const auto u = value->get<std::uint64_t>();
            return u > std::uint64_t(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : qint64(u);
        }
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        // 12.9 gives 12 and -12.9 gives -12. The limit below lies just under 2^63, beyond which
        // the cast would be undefined.
        const double d = std::trunc(value->get<double>());
        // Out-of-range and not-a-number values have no integer to give.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
            return 0;
        }
        return qint64(d);
    }
    return parseLooseInteger(JsonRead::textOrEmpty(value)).value_or(0);
}

qint64 intish(const Json& value)
{
    return intish(&value);
}

// The first matching test wins, so the order decides types that fit several buckets: "Structure
// fire with injury" is Fire, not EMS. Blank or unknown types end in Other.
QString bucketForType(const QString& type)
{
    const QString t = JsonRead::trim(type).toLower();
    auto any = [&t](std::initializer_list<const char16_t*> fragments) {
        for (const char16_t* f : fragments) {
            if (t.contains(QStringView(f))) {
                return true;
            }
        }
        return false;
    };
    if (any({u"mva", u"mvc", u"vehicle"})) {
        return mva;
    }
    // "car" also occurs inside "carbon" and "cardiac", so those are held back here: "Carbon
    // monoxide" goes on to Fire and "Cardiac arrest" to EMS, while "Car fire" is MVA.
    if (t.contains(u"car"_s) && !t.contains(u"carbon"_s) && !t.contains(u"cardiac"_s)) {
        return mva;
    }
    if (any({u"rollover", u"crash", u"accident"})) {
        return mva;
    }
    if (any({u"fire", u"structure", u"smoke", u"explosion", u"carbon", u"chimney"})) {
        return fire;
    }
    if (any({u"ems", u"medical", u"injury", u"overdose", u"cardiac", u"stroke", u"breathing",
             u"unconscious"})) {
        return ems;
    }
    return other;
}

QMap<QString, qint64> bucketCounts(const QList<DashboardResponse::ByType>& byType)
{
    // Seeded with zeros so that buckets without incidents are present too. "Vehicle fire" with 3
    // and "Crash" with 2 give MVA 5 and the rest 0.
    QMap<QString, qint64> counts{{mva, 0}, {fire, 0}, {ems, 0}, {other, 0}};
    for (const auto& row : byType) {
        counts[bucketForType(row.type)] += row.count;
    }
    return counts;
}

} // namespace DashboardStats

namespace {
// Keeps the list's order and drops entries that are not objects or that from() rejects. The
// pointer is dereferenced unchecked, so callers test it with isList() first.
template <typename Row> QList<Row> rowsOf(const Json* list)
{
    QList<Row> rows;
    for (const Json& item : *list) {
        if (!item.is_object()) {
            continue;
        }
        if (auto row = Row::from(item)) {
            rows.append(std::move(*row));
        }
    }
    return rows;
}

bool isList(const Json* value)
{
    return value && value->is_array();
}
} // namespace

DashboardResponse::Compare DashboardResponse::Compare::from(const Json& object)
{
    Compare compare;
    const Json* value = member(object, "today_prev_month_same_time");
    // Absent and null leave the value unset, which keeps "no comparison" distinct from a count of
    // 0.
    if (value && !value->is_null()) {
        compare.todayPrevMonthSameTime = DashboardStats::intish(value);
    }
    return compare;
}

std::optional<DashboardResponse::TopDispatcher>
DashboardResponse::TopDispatcher::from(const Json& object)
{
    TopDispatcher row;
    row.name = JsonRead::textOrEmpty(member(object, "name"));
    // Trimming serves only this test; the name is stored as it was sent.
    if (JsonRead::trim(row.name).isEmpty()) {
        return std::nullopt;
    }
    row.incidents = DashboardStats::intish(member(object, "incidents"));
    row.userLevel = DashboardStats::intish(
        JsonRead::firstOf(object, {"userlevel", "user_level", "level", "dispatcher_userlevel"}));
    // Reduced to trimmed lower-case text first, so "YES " and "yes" reach boolish() as the same
    // word.
    const QString premium =
        JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(
                           object, {"premium_dispatcher", "premium_dispatcher_flag",
                                    "is_premium_dispatcher", "premiumDispatcher"})))
            .toLower();
    row.premium = JsonRead::boolish(premium, JsonRead::YesNo);
    return row;
}

std::optional<DashboardResponse::ByType> DashboardResponse::ByType::from(const Json& object)
{
    ByType row;
    row.type = JsonRead::textOrEmpty(member(object, "type"));
    if (JsonRead::trim(row.type).isEmpty()) {
        return std::nullopt;
    }
    row.count = DashboardStats::intish(member(object, "count"));
    return row;
}

DashboardResponse DashboardResponse::decodeBody(const QString& body)
{
    DashboardResponse response;
    const auto parsed = JsonRead::parse(body);
    if (!parsed || !parsed->is_object()) {
        return response;
    }
    const Json& root = *parsed;
    response.generatedAt =
        JsonRead::textOrEmpty(JsonRead::firstOf(root, {"generated_at", "generatedAt"}));
    if (const Json* today = member(root, "today"); today && today->is_object()) {
        response.today.incidentCount = DashboardStats::intish(member(*today, "incident_count"));
    }
    if (const Json* mtd = member(root, "mtd"); mtd && mtd->is_object()) {
        response.mtd.start = JsonRead::textOrEmpty(member(*mtd, "start"));
        response.mtd.incidentCount = DashboardStats::intish(member(*mtd, "incident_count"));
        if (const Json* list = member(*mtd, "top_dispatchers"); isList(list)) {
            response.topDispatchers = rowsOf<TopDispatcher>(list);
        }
        if (const Json* list = member(*mtd, "by_type"); isList(list)) {
            response.byType = rowsOf<ByType>(list);
        }
    }
    if (const Json* compare = member(root, "compare"); compare && compare->is_object()) {
        response.compare = Compare::from(*compare);
    }
    // The lists inside "mtd" were read first and take precedence. The top-level one is used only
    // when they produced no rows, which includes a nested list whose entries were all dropped.
    if (const Json* list = member(root, "top_dispatchers");
        response.topDispatchers.isEmpty() && isList(list)) {
        response.topDispatchers = rowsOf<TopDispatcher>(list);
    }
    if (const Json* list = member(root, "by_type"); response.byType.isEmpty() && isList(list)) {
        response.byType = rowsOf<ByType>(list);
    }
    return response;
}

std::optional<QString> DashboardResponse::failureOf(const QString& body)
{
    const auto parsed = JsonRead::parse(body);
    if (!parsed) {
        return u"Dashboard stats returned non-JSON."_s;
    }
    if (!parsed->is_object()) {
        return u"Unexpected dashboard stats response."_s;
    }
    const Json* success = Api::successEntry(*parsed);
    // A missing or null flag counts as success, so a stats object need not carry one.
    if (!success || success->is_null() || Api::boolish(success)) {
        return std::nullopt;
    }
    // A failure with blank text gets the fixed sentence, so the caller has something to show.
    const QString text = Api::errorOrMessage(*parsed, QString());
    return JsonRead::trim(text).isEmpty() ? u"Dashboard stats failed."_s : text;
}
