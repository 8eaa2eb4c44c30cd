#include "admin/filter_report_models.h"

#include "backend/json_read_flags.h"

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace JsonRead;

namespace FilterReport {
namespace {
const QString kSep = u" \u2022 "_s;

QString text(const Json* value)
{
    return trim(textOrEmpty(value));
}

// The result refers either into report or to fallback, so both must outlive it; reportView()
// passes a static empty object for that reason.
const Json& objectOr(const Json& report, const char* key, const Json& fallback)
{
    const Json* v = member(report, key);
    return v && v->is_object() ? *v : fallback;
}

struct SummaryKey {
    const char* key;
    const char16_t* label;
};
// The order here is the order on the panel. The page builds a fixed number of grid rows, so a new
// entry also needs a higher kSummaryRows there.
constexpr std::array<SummaryKey, 11> kSummary{{
    {"users_total", u"Users evaluated"},
    {"users_with_match", u"Users matched"},
    {"email_targets", u"Email targets"},
    {"push_targets", u"Push targets"},
    {"pager_targets", u"Pager targets"},
    {"blocked_by_filters", u"Blocked by filters"},
    {"blocked_send_email_toggle", u"Blocked: email toggle"},
    {"blocked_send_pager_toggle", u"Blocked: pager toggle"},
    {"blocked_quiet_push", u"Blocked: quiet push"},
    {"blocked_quiet_email", u"Blocked: quiet email"},
    {"blocked_quiet_pager", u"Blocked: quiet pager"},
}};
} // namespace

QList<RecentIncidentChoice> recentChoices(const QList<Json>& incidents)
{
    QList<RecentIncidentChoice> out;
    for (const Json& item : incidents) {
        const Json* idValue = member(item, "id");
        // "incident_id" is read only when "id" is absent or null. An "id" of 0 or of unreadable
        // text does not fall back; it becomes 0 and the item is skipped.
        if (!idValue || idValue->is_null()) {
            idValue = member(item, "incident_id");
        }
        const qint64 id = parseIntText(text(idValue)).value_or(0);
        if (id < 1) {
            continue;
        }
        const QString idText = QString::number(id);
        QString type = text(member(item, "type"));
        if (type.isEmpty()) {
            type = u"Incident"_s;
        }
        QString city = text(member(item, "city"));
        if (city.isEmpty()) {
            city = u"Unknown City"_s;
        }
        QString nic = text(member(item, "nic"));
        if (nic.isEmpty()) {
            nic = u'#' + idText;
        }
        const QString time = text(member(item, "time"));
        RecentIncidentChoice choice;
        choice.id = id;
        // An item with type "Fire", id 77 and nothing else gives "Fire • Unknown City • #77" with
        // the subtitle "Incident ID 77"; a time of "14:05" turns the subtitle into "14:05 • ID
        // 77".
        choice.label = type + kSep + city + kSep + nic;
        choice.subtitle =
            time.isEmpty() ? u"Incident ID "_s + idText : time + u" \u2022 ID "_s + idText;
        out << choice;
    }
    return out;
}

std::optional<qint64> keepSelection(std::optional<qint64> selected,
                                    const QList<RecentIncidentChoice>& choices)
{
    if (selected) {
        for (const auto& c : choices) {
            if (c.id == *selected) {
                return selected;
            }
        }
    }
    if (choices.isEmpty()) {
        return std::nullopt;
    }
    return choices.first().id;
}

RecentIncidentChoice choiceFor(const QList<RecentIncidentChoice>& choices, qint64 id)
{
    for (const auto& c : choices) {
        if (c.id == id) {
            return c;
        }
    }
    return {};
}

QString yn(const Json* value)
{
    bool yes = false;
    if (value && value->is_boolean()) {
        yes = value->get<bool>();
    } else if (value && value->is_number()) {
        // Only exactly 1 counts as yes, so 2 gives "N".
        yes = value->get<double>() == 1.0;
    } else if (value && value->is_string()) {
        const QString t = QString::fromStdString(value->get<std::string>());
        yes = JsonRead::boolish(t, JsonRead::PlainFlag);
    }
    return yes ? u"Y"_s : u"N"_s;
}

ReportView reportView(const Json& report)
{
    static const Json empty = Json::object();
    const Json& incident = objectOr(report, "incident", empty);
    const Json& summary = objectOr(report, "summary", empty);

    ReportView v;
    const auto id = textForm(member(incident, "id"));
    v.incidentLine = u"Incident #"_s + (id ? *id : u"-"_s);
    v.typeCountyLine =
        text(member(incident, "type")) + kSep + text(member(incident, "county_name"));
    for (const auto& s : kSummary) {
        const auto value = textForm(member(summary, s.key));
        // A count the server left out reads "0", just like a real zero.
        v.summary.append({QString::fromUtf16(s.label), value ? *value : u"0"_s});
    }
    const Json* rows = member(report, "rows");
    if (rows && rows->is_array()) {
        // Taken before the loop skips entries that are not objects, so it can be larger than
        // rows.size().
        v.rowCount = qsizetype(rows->size());
        v.rows.reserve(v.rowCount);
        for (const Json& row : *rows) {
            if (!row.is_object()) {
                continue;
            }
            const auto userId = textForm(member(row, "user_id"));
            RowLine line;
            line.who =
                u'#' + (userId ? *userId : u"0"_s) + u' ' + textOrEmpty(member(row, "login"));
            line.channels = u"email:"_s + yn(member(row, "allow_email")) + u" push:"_s +
                            yn(member(row, "allow_push")) + u" pager:"_s +
                            yn(member(row, "allow_pager"));
            v.rows << line;
        }
    }
    return v;
}

} // namespace FilterReport
