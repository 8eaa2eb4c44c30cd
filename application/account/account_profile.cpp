/*
 * Turns a profile answer into trimmed form fields, those fields into a request body, and a saved
 * answer into a new user record. Reading and merging both find the server's map through
 * sourceMap(), but treat an answer without such a map differently. The identity methods work on
 * the record chosen by record() and go down a fixed order of fallbacks, ending in a shared
 * placeholder text or nullopt.
 */
#include "account/account_profile.h"

namespace {
// The result refers into `answer` or to `none`, so both must outlive its use; that is why callers
// keep `none` as a named local.
const Json& sourceMap(const Json& answer, bool bareAnswerCounts, const Json& none)
{
    for (const char* key : {"user", "profile"}) {
        if (const Json* map = JsonRead::member(answer, key); map && map->is_object()) {
            return *map;
        }
    }
    return bareAnswerCounts ? answer : none;
}

QString text(const Json* value)
{
    return JsonRead::trim(JsonRead::textOrEmpty(value));
}

const QString unknown = QStringLiteral("(unknown)");
} // namespace

ProfileFields ProfileFields::fromAnswer(const Json& answer)
{
    const Json none = Json::object();
    const Json& source = sourceMap(answer, true, none);
    return ProfileFields{
        text(JsonRead::firstOf(source, {"realname", "real_name"})),
        text(JsonRead::member(source, "email")),
        text(JsonRead::firstOf(source, {"pageremail", "cell_phone", "cellphone"})),
    };
}

Json ProfileFields::toJson() const
{
    Json body = Json::object();
    body["realname"] = realName.toStdString();
    body["email"] = email.toStdString();
    body["pageremail"] = smsAddress.toStdString();
    return body;
}

// Later writes win: with email "a" in the base, "b" sent and "c" in the server's map, the result
// holds "c". An answer with neither map adds nothing, so its other top-level keys stay out of the
// user.
ZelUser mergeSavedProfile(const ZelUser& base, const ProfileFields& sent, const Json& answer)
{
    Json merged = base.toJson();
    const Json fields = sent.toJson();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        merged[it.key()] = it.value();
    }
    const Json none = Json::object();
    const Json& server = sourceMap(answer, false, none);
    for (auto it = server.begin(); it != server.end(); ++it) {
        merged[it.key()] = it.value();
    }
    return ZelUser::fromJson(merged);
}

QString AccountIdentity::levelTitle(int level)
{
    const QString name = ZelUser::levelName(level);
    return name.isEmpty() ? QStringLiteral("Dispatcher") : name;
}

QString AccountIdentity::loginId() const
{
    if (const QString login = JsonRead::trim(record().login); !login.isEmpty()) {
        return login;
    }
    if (const QString legacy = JsonRead::trim(legacyLogin); !legacy.isEmpty()) {
        return legacy;
    }
    return unknown;
}

QString AccountIdentity::dispatcherId() const
{
    // Zero and negative ids count as absent: 0, 42, 7 gives "42".
    for (const qint64 id : {record().id, legacyUserId, sessionDispatcherId}) {
        if (id > 0) {
            return QString::number(id);
        }
    }
    return unknown;
}

std::optional<qint64> AccountIdentity::screenName() const
{
    const auto number = record().screenName;
    if (!number || *number < 1) {
        return std::nullopt;
    }
    return number;
}

QString AccountIdentity::realName() const
{
    if (const QString name = JsonRead::trim(record().realname.value_or(QString()));
        !name.isEmpty()) {
        return name;
    }
    const QString login = loginId();
    return login == unknown ? QStringLiteral("Account") : login;
}
