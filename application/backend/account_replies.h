#pragma once

#include "backend/json_read.h"

#include <QList>
#include <optional>

// The backend's replies to the account's requests, read apart from the requests themselves.
namespace AccountReplies {

// Cuts a profile save's reply down to what the save answers for. The page merges the reply's
// user or profile map into the signed-in user; a profile save answers for the profile's own
// fields: an administration token, a level, rights or an identity in its reply are none of its
// business, and are not taken.
void keepProfileFields(Json& reply);
// The entries of the change log's reply, objects only, in order. Fails (AppError) for a reply
// that is no object or holds no list of entries.
QList<Json> changelogEntries(const std::optional<Json>& decoded);

} // namespace AccountReplies
