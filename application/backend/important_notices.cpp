/*
 * Turns the service's reply into notice records, reading every field leniently as text.
 */
#include "backend/important_notices.h"

#include "backend/api_support.h"

ImportantNotice ImportantNotice::fromJson(const Json& object)
{
    ImportantNotice notice;
    notice.id = JsonRead::textOrEmpty(JsonRead::member(object, "id"));
    notice.title = JsonRead::textOrEmpty(JsonRead::member(object, "title"));
    notice.message = JsonRead::textOrEmpty(JsonRead::member(object, "message"));
    notice.severity = JsonRead::textOrEmpty(JsonRead::member(object, "severity"));
    return notice;
}

QList<ImportantNotice> ImportantNotice::listFromReply(const Json& reply)
{
    using JsonRead::member;
    const Json* items = nullptr;
    // The first list found wins, even an empty one: with an empty "notices" at the top, the one
    // inside "data" is not looked at.
    if (reply.is_array()) {
        items = &reply;
    } else if (const auto* notices = member(reply, "notices"); notices && notices->is_array()) {
        items = notices;
    } else if (const auto* data = member(reply, "data"); data && data->is_object()) {
        if (const auto* nested = member(*data, "notices"); nested && nested->is_array()) {
            items = nested;
        }
    }
    // The pointer is still null here when no shape matched.
    return Api::Support::recordsOf<ImportantNotice>(items);
}
