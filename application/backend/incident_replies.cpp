/*
 * Reads the replies to three incident requests: the recent list, a single record and an update.
 * The bodies are decoded first and then searched for the places where a record, a flag or an error
 * may stand. updateResult() joins these pieces, using socialPosted() and socialError() for the
 * posting, and settles whether the update counts as saved. The list and update readers throw on
 * failure, while incidentRecord() answers with nullopt.
 */
#include "backend/incident_replies.h"

#include "backend/json_read_flags.h"

using namespace JsonRead;

namespace IncidentReplies {
namespace {

bool is2xx(int status)
{
    return status >= 200 && status <= 299;
}

// The update reply counts numbers by their text: 1 is true, 1.0 is not.
bool updateFlag(const Json* value)
{
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Going through the text makes the number 1 read as "1" and pass, while 1.0 reads as "1.0",
    // which is no flag word.
    return boolish(trim(textOrEmpty(value)), YesNo | OkFlag);
}

// The pointer leads into the given document and lasts only as long as that does. A member of
// another type counts as absent.
const Json* objectAt(const Json& map, const char* key)
{
    const auto* v = member(map, key);
    return v && v->is_object() ? v : nullptr;
}

} // namespace

Api::RecentItems recentItems(const HttpResponse& reply, const QString& t)
{
    if (reply.status == 404) {
        Api::fail(QStringLiteral("404 Not Found: incidents_last24_filtered.php"));
    }
    const auto body = Api::bodyText(reply);
    if (reply.status != 200) {
        Api::failOnErrorPage(reply, body);
        Api::fail(Api::msgFrom(Api::decodeBestEffortJson(body), reply, body), t);
    }
    auto decoded = Api::decodeBestEffortJson(body);
    // The code below relies on Api::fail not returning, since it dereferences the decoded
    // document.
    if (!decoded) {
        Api::fail(QStringLiteral("Recent incidents returned non-JSON."));
    }
    const Json* list = decoded->is_array() ? &*decoded : nullptr;
    // A bare list is taken as it is. Otherwise "incidents" is tried before "data", and a key
    // holding something other than a list is passed over.
    for (const char* key : {"incidents", "data"}) {
        if (!list) {
            const auto* v = member(*decoded, key);
            list = v && v->is_array() ? v : nullptr;
        }
    }
    if (!list) {
        Api::fail(QStringLiteral("Unexpected recent-incidents response shape."));
    }
    // The document is ours and goes when this returns: its items are moved, not copied.
    QList<Json> out;
    out.reserve(qsizetype(list->size()));
    qsizetype unreadable = 0;
    // Casting const away is sound because the list lies inside the local, non-const document.
    for (Json& item : *const_cast<Json*>(list)) {
        if (!item.is_object()) {
            continue;
        }
        // A number out of range fails its own incident, not the list.
        if (holdsUnreadableNumber(item)) {
            ++unreadable;
            continue;
        }
        out.append(std::move(item));
    }
    if (unreadable > 0) {
        qWarning("[feed] %lld incident(s) of the reply hold a number out of range and are left out",
                 static_cast<long long>(unreadable));
    }
    // The count goes back with the items, so a shortened list can be told from a complete one.
    return {std::move(out), unreadable};
}

// Goes by the body alone, whatever the status.
std::optional<ZelIncident> incidentRecord(const HttpResponse& reply)
{
    const auto decoded = parse(trim(Api::bodyText(reply)));
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    if (const auto* incident = objectAt(*decoded, "incident")) {
        return ZelIncident::fromJson(*incident);
    }
    // A null id does not count, so a null "id" beside "incident_id" 7 still names a record.
    if (firstOf(*decoded, {"id", "incident_id"})) {
        return ZelIncident::fromJson(*decoded);
    }
    return std::nullopt;
}

// One true flag at any of the three depths is enough, and a false one does not end the search:
// "facebook_posted" 0 beside a nested "posted" of "ok" gives true.
bool socialPosted(const Json& reply)
{
    for (const char* key :
         {"social_comment_posted", "facebook_comment_posted", "facebook_posted", "socialPosted"}) {
        if (updateFlag(member(reply, key))) {
            return true;
        }
    }
    if (const auto* social = objectAt(reply, "social")) {
        for (const char* key : {"comment_posted", "facebook_comment_posted", "facebook_posted"}) {
            if (updateFlag(member(*social, key))) {
                return true;
            }
        }
        if (const auto* facebook = objectAt(*social, "facebook")) {
            if (updateFlag(member(*facebook, "posted"))) {
                return true;
            }
        }
    }
    return false;
}

QString socialError(const Json& reply)
{
    QStringList parts;
    parts << trim(textOrEmpty(firstOf(reply, {"social_error", "facebook_error"})));
    const auto* social = objectAt(reply, "social");
    parts << (social ? trim(textOrEmpty(member(*social, "error"))) : QString());
    const auto* facebook = social ? objectAt(*social, "facebook") : nullptr;
    parts << (facebook ? trim(textOrEmpty(member(*facebook, "error"))) : QString());
    // Levels without an error left empty entries, which must go before joining or stray bullets
    // would show. "Denied" at the top and "Expired" under "facebook" give "Denied • Expired".
    parts.removeAll(QString());
    return trim(parts.join(QStringLiteral(" • ")));
}

UpdateIncidentResult updateResult(const HttpResponse& reply, const ZelIncident& sent,
                                  const QString& t)
{
    const auto body = Api::bodyText(reply);
    const auto decoded = parse(trim(body));
    if (!decoded) {
        Api::failOnErrorPage(reply, body);
        Api::fail(QStringLiteral("Update returned non-JSON: ") + body, t);
    }
    if (!is2xx(reply.status)) {
        Api::fail(Api::msgFrom(decoded, reply, body), t);
    }
    if (!decoded->is_object()) {
        Api::fail(QStringLiteral("Update failed."), t);
    }
    const Json& map = *decoded;
    bool success = updateFlag(Api::successEntry(map));
    // Kept apart from the record under "data", because only a top-level incident can later
    // outweigh a false success flag.
    const auto* replied = objectAt(map, "incident");
    const Json* returned = replied;
    if (!returned) {
        if (const auto* data = objectAt(map, "data")) {
            returned = objectAt(*data, "incident");
        }
    }
    std::optional<ZelIncident> answered;
    if (returned) {
        answered = ZelIncident::fromJson(*returned);
        // A record without an id is the record sent, as when no incident comes back.
        if (answered->id == 0) {
            answered.reset();
        }
    }
    // Checked before the success flag is weighed, so a reply with another incident fails even when
    // it claims success.
    if (answered && answered->id != sent.id) {
        // Whether the update was saved, and to which incident, is unknown: the dispatcher looks
        // again before saving again, and the record sent on is never replaced by another.
        qWarning("[incident] the update of incident %lld was answered with another incident",
                 static_cast<long long>(sent.id));
        throw Api::WrongIncidentError(
            QStringLiteral("The server answered the update of incident #%1 with another "
                           "incident; open the incident again to see whether it was saved.")
                .arg(sent.id));
    }
    const bool answeredWithIt = answered.has_value();
    UpdateIncidentResult result{
        .incident = answered ? std::move(*answered) : sent,
        .socialPosted = socialPosted(map),
        .socialError = socialError(map),
    };
    // Some backends answer a saved update with success false but the saved incident.
    if (!success && replied && answeredWithIt) {
        success = true;
    }
    if (!success) {
        Api::fail(Api::errorOrMessage(map, QStringLiteral("Update failed.")), t);
    }
    return result;
}

} // namespace IncidentReplies
