#include "backend/important_notices.h"

using namespace JsonRead;

ImportantNotice ImportantNotice::fromJson(const Json& object)
{
    ImportantNotice n;
    n.id = textOrEmpty(member(object, "id"));
    n.title = textOrEmpty(member(object, "title"));
    n.message = textOrEmpty(member(object, "message"));
    n.severity = textOrEmpty(member(object, "severity"));
    return n;
}
