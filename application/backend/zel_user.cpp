/*
 * Turns the backend's JSON user record into a ZelUser, writes it back as JSON, and combines a
 * fresh record with one already held. Reading goes field by field through lenient readers, which
 * turn odd input into an empty or default value, and accepts several key spellings for most
 * fields. Writing uses keys that reading also looks for, so the output can be read in again.
 * Merging collects the chosen values in a Changes and lets copyWith lay them over the server's
 * record.
 */
#include "backend/zel_user.h"

#include "backend/json_read_flags.h"

#include <algorithm>
#include <cmath>

using namespace JsonRead;

// Gives 0 for absent, null or unreadable input, so a caller cannot tell those from a real 0. Text
// is trimmed first: " 42 " reads as 42.
qint64 ZelUser::parseInt(const Json* value)
{
    if (!value || value->is_null()) {
        return 0;
    }
    if (value->is_number_integer()) {
        return intOf(value).value_or(0);
    }
    // A fraction number, also 3.0, has a text form that is no integer.
    return parseIntText(trim(textOrEmpty(value))).value_or(0);
}

std::optional<QString> ZelUser::parseNullableString(const Json* value)
{
    return nullableText(value);
}

// Keeps three outcomes apart: true, false and "not stated" (nullopt). parseBool folds the last one
// into false.
std::optional<bool> ZelUser::parseNullableBool(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number_integer()) {
        // Only 1 counts as true, so 2 or -1 is false. An empty result from intOf also compares
        // unequal to 1 and gives false.
        return intOf(value) == 1;
    }
    if (value->is_number_float()) {
        // The fraction is cut off, not rounded: 1.9 becomes 1 and is true, 0.9 becomes 0 and is
        // false.
        return std::trunc(value->get<double>()) == 1.0;
    }
    const auto t = trim(textOrEmpty(value)).toLower();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    if (const auto flag = flagText(t, YesNo | YN | OnOff)) {
        return flag;
    }
    // Numbers sent as text follow the integer rule above: "1" is true, "0" and "2" are false.
    if (const auto n = parseIntText(t)) {
        return *n == 1;
    }
    return std::nullopt;
}

ZelUser ZelUser::fromJson(const Json& m)
{
    ZelUser u;
    u.id = parseInt(firstOf(m, {"id", "user_id", "dispatcher_id"}));
    u.login = parseNullableString(firstOf(m, {"login", "username", "user"})).value_or(QString());
    const auto sn = parseInt(firstOf(m, {"screen_name", "screenName", "screen_name_id"}));
    // parseInt's 0 for a missing value must not pass for a screen name, so anything below 1 leaves
    // the field empty.
    if (sn >= 1) {
        u.screenName = sn;
    }
    u.realname = parseNullableString(firstOf(m, {"realname", "real_name", "realName"}));
    u.premiumDispatcher = parseBool(firstOf(m, {"premium_dispatcher", "premium_dispatcher_flag",
                                                "is_premium_dispatcher", "premiumDispatcher"}));
    u.email = parseNullableString(firstOf(m, {"email"}));
    u.pageremail = parseNullableString(firstOf(m, {"pageremail", "pager_email", "pagerEmail"}));
    u.memberSince = parseNullableString(firstOf(m, {"member_since", "memberSince"}));
    const auto level = parseInt(firstOf(m, {"userlevel", "user_level", "level", "lvl"}));
    // Clamped while still 64 bits wide, so the cast to int cannot overflow. A missing level (0)
    // becomes 1, and 9 becomes 5.
    u.userlevel = static_cast<int>(std::clamp<qint64>(level, 1, 5));
    u.canNavigate = parseBool(firstOf(m, {"can_navigate", "canNavigate"}));
    u.canUseChat = parseNullableBool(firstOf(m, {"can_use_chat", "canUseChat", "chat_enabled"}));
    // Level 2 and up has the media portal whatever the flag says, so userlevel has to be set
    // before this line.
    u.canUseMediaPortal = parseBool(firstOf(m, {"can_use_media_portal", "canUseMediaPortal",
                                                "media_portal_access"})) ||
                          u.userlevel >= 2;
    u.sendEmail = parseNullableBool(firstOf(m, {"send_email", "sendEmail"}));
    u.sendPager = parseNullableBool(firstOf(m, {"send_pager", "sendPager"}));
    u.sendPush = parseNullableBool(firstOf(m, {"send_push", "sendPush", "push_enabled"}));
    u.adminToken = parseNullableString(firstOf(m, {"admin_token", "adminToken"}));
    return u;
}

Json ZelUser::toJson() const
{
    auto text = [](const std::optional<QString>& v) -> Json {
        return v ? Json(v->toStdString()) : Json(nullptr);
    };
    Json j = Json::object();
    j["id"] = id;
    j["login"] = login.toStdString();
    j["screen_name"] = screenName ? Json(*screenName) : Json(nullptr);
    j["realname"] = text(realname);
    j["premium_dispatcher"] = premiumDispatcher ? 1 : 0;
    j["email"] = text(email);
    j["pageremail"] = text(pageremail);
    j["member_since"] = text(memberSince);
    j["userlevel"] = userlevel;
    j["can_navigate"] = canNavigate ? 1 : 0;
    j["can_use_media_portal"] = canUseMediaPortal ? 1 : 0;
    j["admin_token"] = text(adminToken);
    // The optional flags are left out when unset, so "not stated" does not turn into a 0 that
    // would read back as false.
    if (canUseChat) {
        j["can_use_chat"] = *canUseChat ? 1 : 0;
    }
    if (sendEmail) {
        j["send_email"] = *sendEmail ? 1 : 0;
    }
    if (sendPager) {
        j["send_pager"] = *sendPager ? 1 : 0;
    }
    if (sendPush) {
        j["send_push"] = *sendPush ? 1 : 0;
    }
    return j;
}

// Each test asks whether a change is present, not whether it is true: a canUseChat holding false
// is applied. An empty change keeps the old value, so copyWith cannot clear an optional field.
ZelUser ZelUser::copyWith(const Changes& c) const
{
    ZelUser u = *this;
    if (c.adminToken)
        u.adminToken = c.adminToken;
    if (c.canUseChat)
        u.canUseChat = c.canUseChat;
    if (c.canUseMediaPortal)
        u.canUseMediaPortal = *c.canUseMediaPortal;
    if (c.email)
        u.email = c.email;
    if (c.memberSince)
        u.memberSince = c.memberSince;
    if (c.pageremail)
        u.pageremail = c.pageremail;
    if (c.premiumDispatcher)
        u.premiumDispatcher = *c.premiumDispatcher;
    if (c.realname)
        u.realname = c.realname;
    if (c.screenName)
        u.screenName = c.screenName;
    if (c.sendEmail)
        u.sendEmail = c.sendEmail;
    if (c.sendPager)
        u.sendPager = c.sendPager;
    if (c.sendPush)
        u.sendPush = c.sendPush;
    return u;
}

ZelUser ZelUser::mergeServerUser(const ZelUser& server, const std::optional<ZelUser>& stored)
{
    if (!stored) {
        return server;
    }
    const auto& s = *stored;
    // Presence decides here too: a server false wins over a stored true, and the stored value
    // fills in only where the server's is empty.
    auto pick = [](const auto& a, const auto& b) { return a ? a : b; };
    Changes c;
    c.screenName = pick(server.screenName, s.screenName);
    c.realname = pick(server.realname, s.realname);
    c.email = pick(server.email, s.email);
    c.pageremail = pick(server.pageremail, s.pageremail);
    c.memberSince = pick(server.memberSince, s.memberSince);
    c.canUseChat = pick(server.canUseChat, s.canUseChat);
    c.sendEmail = pick(server.sendEmail, s.sendEmail);
    c.sendPager = pick(server.sendPager, s.sendPager);
    c.sendPush = pick(server.sendPush, s.sendPush);
    c.adminToken = pick(server.adminToken, s.adminToken);
    // These two are plain bools, in which a missing key already reads as false. Either record's
    // true is therefore kept, and a server false does not undo a stored true.
    c.premiumDispatcher = server.premiumDispatcher || s.premiumDispatcher;
    c.canUseMediaPortal = server.canUseMediaPortal || s.canUseMediaPortal;
    return server.copyWith(c);
}

// Gives a null string outside 1 to 5; levels read by fromJson are clamped to that range and so
// have a name.
QString ZelUser::levelName(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("Subscriber");
    case 2:
        return QStringLiteral("Dispatcher Trainee");
    case 3:
        return QStringLiteral("Dispatcher");
    case 4:
        return QStringLiteral("Admin");
    case 5:
        return QStringLiteral("Super Admin");
    default:
        return QString();
    }
}
