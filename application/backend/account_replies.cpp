/*
 * Cuts the user and profile maps of a reply down in place to a fixed list of fields, and takes the
 * change log's entries from a decoded reply or throws.
 */
#include "backend/account_replies.h"

#include "backend/api_support.h"
#include "platform/errors.h"

namespace AccountReplies {

void keepProfileFields(Json& reply)
{
    for (const char* key : {"user", "profile"}) {
        const auto it = reply.find(key);
        if (it == reply.end() || !it->is_object()) {
            continue;
        }
        // Copying listed names into a new map drops a field the server adds later until it is
        // listed here.
        Json kept = Json::object();
        for (const char* field :
             {"realname", "real_name", "email", "pageremail", "cell_phone", "cellphone"}) {
            if (const auto value = it->find(field); value != it->end()) {
                kept[field] = *value;
            }
        }
        *it = std::move(kept);
    }
}

QList<Json> changelogEntries(const std::optional<Json>& decoded)
{
    // Throws for an absent or non-object reply; an empty entries array passes.
    const auto map = Api::asMap(decoded, QStringLiteral("changelog"));
    const auto* entries = JsonRead::member(map, "entries");
    if (!entries || !entries->is_array()) {
        throw AppError(QStringLiteral("Invalid changelog response."));
    }
    return Api::Support::objectsOf(entries);
}

} // namespace AccountReplies
