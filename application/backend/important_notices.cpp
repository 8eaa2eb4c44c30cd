#include "backend/important_notices.h"

ImportantNotice ImportantNotice::fromJson(const Json& object)
{
    ImportantNotice notice;
    notice.id = JsonRead::textOrEmpty(JsonRead::member(object, "id"));
    notice.title = JsonRead::textOrEmpty(JsonRead::member(object, "title"));
    notice.message = JsonRead::textOrEmpty(JsonRead::member(object, "message"));
    notice.severity = JsonRead::textOrEmpty(JsonRead::member(object, "severity"));
    return notice;
}
