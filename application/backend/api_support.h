#pragma once

// What the endpoint definitions share and the screens never need: success tests, list readers
// and the token checks. Included by the api*.cpp files and the backend's reply readers only.
#include "backend/api.h"

#include <QList>
#include <QString>

namespace Api::Support {

// The JSON literal true; 1, "true" and "yes" are not.
inline bool isTrue(const Json* value)
{
    return value && value->is_boolean() && value->get<bool>();
}

// A JSON true in "success" or, failing that, in "ok".
inline bool strictSuccess(const Json& map)
{
    return isTrue(JsonRead::member(map, "success")) || isTrue(JsonRead::member(map, "ok"));
}

// The failure text of an unaccepted status: the reply's "error" (or "message" when "error" is
// null), else the status in words, else (a 2xx the call does not accept) the call's own text.
// The JSON itself is never the text.
inline QString statusFailureText(const Json& decoded, const HttpResponse& reply,
                                 const QString& fallback)
{
    const auto* v = JsonRead::firstOf(decoded, {"error", "message"});
    const auto text = v ? JsonRead::textOrEmpty(v).trimmed() : QString();
    if (!text.isEmpty()) {
        return text;
    }
    return reply.status / 100 != 2 ? statusSentence(reply.status) : fallback;
}

// The objects of a list, in order; anything that is not a list gives none.
inline QList<Json> objectsOf(const Json* list)
{
    QList<Json> out;
    if (list && list->is_array()) {
        for (const auto& item : *list) {
            if (item.is_object()) {
                out.append(item);
            }
        }
    }
    return out;
}

// The objects of the reply's list under `key`, in order, moved out of the reply.
inline QList<Json> takeObjects(Json& reply, const char* key)
{
    QList<Json> out;
    if (!reply.is_object()) {
        return out;
    }
    const auto list = reply.find(key);
    if (list == reply.end() || !list->is_array()) {
        return out;
    }
    out.reserve(qsizetype(list->size()));
    for (Json& item : *list) {
        if (item.is_object()) {
            out.append(std::move(item));
        }
    }
    return out;
}

// The objects of a list read as records, in order; anything that is not a list gives none.
template <typename Record> QList<Record> recordsOf(const Json* list)
{
    QList<Record> out;
    if (list && list->is_array()) {
        for (const auto& item : *list) {
            if (item.is_object()) {
                out.append(Record::fromJson(item));
            }
        }
    }
    return out;
}

// The token fields of a call that removes one leading "bearer ", or the failure with
// missingText before any request.
inline TokenFields requireBareToken(const QString& token, const QString& missingText)
{
    auto fields = tokenFields(token, Bearer::Strip);
    if (fields.header.isEmpty()) {
        fail(missingText);
    }
    return fields;
}

// The administration token of user administration: one leading "bearer " removed.
inline TokenFields requireAdminToken(const QString& adminToken)
{
    return requireBareToken(adminToken, QStringLiteral("Missing admin token."));
}

} // namespace Api::Support
