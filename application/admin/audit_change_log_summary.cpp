/*
 * Turns one raw audit log entry into the texts of its card, using plain strings and no widgets.
 * entryView reads the entry's members through s and i, which make a missing or unreadable member
 * an empty text or 0, so each line has its own fallback. The summary line is the server's own text
 * if there is one, otherwise detailsSummary tries several known shapes of the details in turn. In
 * that chain an empty string means "nothing to say here, try the next", so every helper returns
 * empty rather than a bare heading. The functions keep no state between calls.
 */
#include "admin/audit_change_log_summary.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;
using namespace JsonRead;

namespace AuditChangeLog {
namespace {
constexpr qsizetype kValueChars = 50;
constexpr qsizetype kJsonChars = 220;
constexpr qsizetype kMapItems = 6;
const QString kSep = u" \u2022 "_s;

// The limit counts the kept characters, not the dots: a 60-character text cut at 50 comes out 53
// long.
QString cut(const QString& text, qsizetype limit)
{
    return text.size() <= limit ? text : text.left(limit) + u"..."_s;
}

// Whole floats lose their decimal part, so 5.0 reads "5", while 5.5 keeps the reader's own text
// form.
QString numberText(const Json& value)
{
    if (value.is_number_integer()) {
        return textOrEmpty(&value);
    }
    const double d = value.get<double>();
    // The bound keeps the cast below within qint64, whose largest value is about 9.22e18; casting
    // a larger double would be undefined behaviour.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.2e18) {
        return QString::number(static_cast<qint64>(d));
    }
    return textOrEmpty(&value);
}

// A value inside a nested map or list, written the way the bracket form reads it.
QString plainText(const Json& value)
{
    if (value.is_null()) {
        return u"null"_s;
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? u"true"_s : u"false"_s;
    }
    if (value.is_number()) {
        return numberText(value);
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // Maps and lists recurse to any depth, so {"a":[1,true]} reads "{a: [1, true]}". Nested texts
    // stand without quotes and uncut; fmtValue trims and cuts the finished whole.
    QStringList parts;
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            parts << QString::fromStdString(key) + u": "_s + plainText(item);
        }
        return u'{' + parts.join(u", "_s) + u'}';
    }
    for (const auto& item : value) {
        parts << plainText(item);
    }
    return u'[' + parts.join(u", "_s) + u']';
}

QString keyList(const Json* list, const QString& lead)
{
    // The lead is added only when at least one item has text, so a missing, empty or all-blank
    // list gives an empty string and detailsSummary moves on.
    if (!list || !list->is_array() || list->empty()) {
        return {};
    }
    QStringList items;
    for (const auto& item : *list) {
        const QString text = trim(textOrEmpty(&item));
        if (!text.isEmpty()) {
            items << text;
        }
    }
    return items.isEmpty() ? QString() : lead + items.join(u", "_s);
}

// A level below 1 counts as unknown and adds nothing: level 3 gives "name (L3)", level 0 just the
// name.
QString withLevel(const QString& name, qint64 level)
{
    return level >= 1 ? name + u" (L"_s + QString::number(level) + u')' : name;
}

QString approvalFacts(const Json& d)
{
    // The approval action decides whether the details are an approval at all; without it the other
    // members are ignored, even if present.
    const QString action = s(member(d, "approval_action")).toLower();
    if (action.isEmpty()) {
        return {};
    }
    QStringList parts;
    // An id that is absent or does not parse reads as 0, so the test above zero also drops those.
    if (const qint64 id = i(member(d, "incident_id")); id > 0) {
        parts << u"Incident #"_s + QString::number(id);
    }
    if (const QString nic = s(member(d, "incident_nic")); !nic.isEmpty()) {
        parts << u"NIC "_s + nic;
    }
    if (const QString by = s(member(d, "approved_by_name")); !by.isEmpty()) {
        parts << withLevel(u"approved by "_s + by, i(member(d, "approved_by_level")));
    }
    if (const QString who = s(member(d, "submitted_by_name")); !who.isEmpty()) {
        parts << withLevel(u"submitter "_s + who, i(member(d, "submitted_by_level")));
    }
    const QString from = s(member(d, "from_status"));
    const QString to = s(member(d, "to_status"));
    // One known status is enough for the arrow. A missing start reads "pending" and a missing end
    // falls back to the lower-cased action, so action "Approved" with only from_status "open"
    // gives "open → approved".
    if (!from.isEmpty() || !to.isEmpty()) {
        parts << (from.isEmpty() ? u"pending"_s : from) + u" \u2192 "_s +
                     (to.isEmpty() ? action : to);
    }
    if (const QString reason = s(member(d, "reject_reason")); !reason.isEmpty()) {
        parts << u"reason: "_s + reason;
    }
    return parts.join(kSep);
}
} // namespace

QString s(const Json* value)
{
    return trim(textOrEmpty(value));
}

qint64 i(const Json* value)
{
    return parseIntText(s(value)).value_or(0);
}

QString fmtValue(const Json& value)
{
    // Flags read ON or OFF only at this level; inside a map or list plainText writes them as true
    // or false.
    if (value.is_boolean()) {
        return value.get<bool>() ? u"ON"_s : u"OFF"_s;
    }
    if (value.is_number()) {
        return numberText(value);
    }
    const QString text = trim(plainText(value));
    if (text.isEmpty()) {
        return u"\"\""_s;
    }
    return cut(text, kValueChars);
}

QString prettyKey(const QString& key)
{
    QString words = key;
    words.replace(u'_', u' ');
    return trim(words);
}

QString mapSummary(const Json& map, const QString& label)
{
    if (!map.is_object()) {
        return {};
    }
    // Holds pointers into the map instead of copies of its values, so the map must stay alive and
    // unchanged until the line is built.
    std::vector<std::pair<QString, const Json*>> entries;
    for (const auto& [key, value] : map.items()) {
        entries.emplace_back(QString::fromStdString(key), &value);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList items;
    for (const auto& [key, value] : entries) {
        if (value->is_null()) {
            continue;
        }
        const QString formatted = fmtValue(*value);
        // Compares the formatted text, so blank strings and the literal text "null" are left out
        // as well. False and 0 stay, as "OFF" and "0".
        if (formatted == u"null"_s || formatted == u"\"\""_s) {
            continue;
        }
        items << prettyKey(key) + u'=' + formatted;
    }
    if (items.isEmpty()) {
        return {};
    }
    QString line = label + u": "_s + items.mid(0, kMapItems).join(u", "_s);
    // Only entries that survived the filter are counted: nine keys with one null show six and then
    // " +2 more".
    if (items.size() > kMapItems) {
        line += u" +"_s + QString::number(items.size() - kMapItems) + u" more"_s;
    }
    return line;
}

QString detailsSummary(const Json* details)
{
    if (!details || details->is_null()) {
        return {};
    }
    const Json& d = *details;
    if (d.is_object()) {
        if (QString facts = approvalFacts(d); !facts.isEmpty()) {
            return facts;
        }
        // A map that is present but yields no line, for instance one holding only nulls, does not
        // end the search; the later shapes still get their turn.
        if (const Json* updated = member(d, "updated"); updated && updated->is_object()) {
            if (QString line = mapSummary(*updated, u"Updated"_s); !line.isEmpty()) {
                return line;
            }
        }
        if (const Json* saved = member(d, "saved"); saved && saved->is_object()) {
            if (QString line = mapSummary(*saved, u"Saved"_s); !line.isEmpty()) {
                return line;
            }
        }
        // Gathers the flat saved_ members into a map of their own, so that mapSummary can format
        // them. The six characters dropped are the prefix: "saved_radius" becomes "radius".
        Json prefixed = Json::object();
        for (const auto& [key, value] : d.items()) {
            if (key.starts_with("saved_")) {
                prefixed[key.substr(6)] = value;
            }
        }
        if (!prefixed.empty()) {
            if (QString line = mapSummary(prefixed, u"Saved"_s); !line.isEmpty()) {
                return line;
            }
        }
        if (QString line = keyList(member(d, "provided_keys"), u"Keys: "_s); !line.isEmpty()) {
            return line;
        }
        if (QString line = keyList(member(d, "requested_keys"), u"Fields: "_s); !line.isEmpty()) {
            return line;
        }
    }
    // Reached by details that are not an object and by objects that matched no shape above.
    // Dumping throws when a string is not valid UTF-8; the entry then simply has no summary.
    try {
        return cut(QString::fromStdString(d.dump()), kJsonChars);
    } catch (const std::exception&) {
        return {};
    }
}

EntryView entryView(const Json& entry)
{
    EntryView v;
    v.label = s(member(entry, "action_display"));
    if (v.label.isEmpty()) {
        v.label = s(member(entry, "action"));
    }
    if (v.label.isEmpty()) {
        v.label = u"change"_s;
    }
    v.createdAt = s(member(entry, "created_at"));

    const Json* details = member(entry, "details");
    QString actor = s(member(entry, "actor_name"));
    // The details may be absent or not an object, so both are checked before they are searched for
    // the approver's name.
    if (actor.isEmpty() && details && details->is_object()) {
        actor = s(member(*details, "approved_by_name"));
    }
    if (actor.isEmpty()) {
        actor = u"User #"_s + QString::number(i(member(entry, "actor_user_id")));
    }
    v.byLine =
        u"By "_s + actor + u" (L"_s + QString::number(i(member(entry, "actor_level"))) + u')';

    const QString target = s(member(entry, "target_name"));
    const qint64 targetId = i(member(entry, "target_user_id"));
    // A name wins over the id; with neither, the line shows a dash, since ids below 1 mean no
    // target user.
    if (!target.isEmpty()) {
        v.targetLine = u"Target: "_s + target;
    } else if (targetId < 1) {
        v.targetLine = u"Target: \u2014"_s;
    } else {
        v.targetLine = u"Target user: #"_s + QString::number(targetId);
    }

    const QString entityId = s(member(entry, "entity_id"));
    v.entityLine = u"Entity: "_s + s(member(entry, "entity_type"));
    if (!entityId.isEmpty()) {
        v.entityLine += kSep + entityId;
    }

    v.summaryLine = s(member(entry, "summary"));
    // The details are worked through only when the server sent no summary of its own.
    if (v.summaryLine.isEmpty()) {
        v.summaryLine = detailsSummary(details);
    }
    return v;
}

} // namespace AuditChangeLog
