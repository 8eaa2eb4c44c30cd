#include "backend/important_notices.h"

using namespace JsonRead;

ImportantNotice ImportantNotice::fromJson(const Json& j)
{
    return {
        .id = textOrEmpty(member(j, "id")),
        .title = textOrEmpty(member(j, "title")),
        .message = textOrEmpty(member(j, "message")),
        .severity = textOrEmpty(member(j, "severity")),
    };
}
