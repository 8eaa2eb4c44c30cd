/*
 * Turns loosely shaped user records into rows, and a save's notification types into one string.
 * Each field is looked up under several spellings of its key, then read by a small helper that
 * supplies a default or leaves the field unset. The naming methods work on the finished row and
 * fall back from one name to the next, ending with one made from the user's id.
 */
#include "backend/admin_models.h"

#include "backend/json_read_flags.h"

#include <algorithm>

using namespace JsonRead;

namespace {
std::optional<QString> textAt(const Json& j, std::initializer_list<const char*> keys)
{
    return nullableText(firstOf(j, keys));
}
qint64 intAt(const Json* value)
{
    return intOf(value).value_or(0);
}
QString trimmedOr(const std::optional<QString>& v)
{
    return trim(v.value_or(QString()));
}
} // namespace

bool AdminUserRow::b(const Json* value)
{
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Handled before the text path: 1 is true, while 0, 2 or an integer that cannot be read is
    // false.
    if (value->is_number_integer()) {
        return intOf(value) == 1;
    }
    return boolish(trim(textOrEmpty(value)), YesNo);
}

AdminUserRow AdminUserRow::fromJson(const Json& j)
{
    AdminUserRow r;
    r.userId = intAt(firstOf(j, {"id", "user_id"}));
    r.login = textAt(j, {"login"});
    // Needs the id and login read above: with neither a username nor a login, user 7 becomes "User
    // #7".
    r.username =
        textAt(j, {"username", "user", "name"})
            .value_or(r.login.value_or(QStringLiteral("User #") + QString::number(r.userId)));
    r.realname = textAt(j, {"realname", "real_name", "real-name", "realName"});
    r.screenName = textAt(j, {"screen_name", "screen-name", "screenName"});
    r.email = textAt(j, {"email", "email_address", "mail", "e_mail"});
    r.pagerEmail = textAt(j, {"pageremail", "pager_email", "pagerEmail"});
    r.cellPhone = textAt(j, {"cell_phone", "cellPhone"});
    r.notificationsFrom = textAt(j, {"notifications_from", "notificationsFrom"});
    r.notificationTypes = textAt(j, {"notification_types", "notificationTypes"});
    const auto* level = firstOf(j, {"userlevel", "user_level", "level"});
    // Not clamped: the list shows what the server holds.
    r.userlevel = level ? intAt(level) : 1;
    r.canNavigate = b(firstOf(j, {"can_navigate", "canNavigate"}));
    r.sendEmail = b(firstOf(j, {"send_email", "sendEmail"}));
    r.premiumDispatcher = b(firstOf(j, {"premium_dispatcher", "premium_dispatcher_flag",
                                        "is_premium_dispatcher", "premiumDispatcher"}));
    const auto* portal =
        firstOf(j, {"can_use_media_portal", "canUseMediaPortal", "media_portal_access"});
    // Uses the level just read, so that must come first. Level 2 or more has the right even when
    // the flag says no: level 3 with a flag of 0 gives true here, while mediaPortalFlag keeps
    // false for sending back.
    r.canUseMediaPortal = b(portal) || r.userlevel >= 2;
    if (portal && !portal->is_null()) {
        r.mediaPortalFlag = b(portal);
    }
    if (const auto* pager = firstOf(j, {"send_pager", "sendPager"}); pager && !pager->is_null()) {
        r.sendPager = b(pager);
    }
    return r;
}

QString AdminUserRow::displayName() const
{
    for (const auto& candidate : {trimmedOr(realname), trimmedOr(screenName), effectiveLogin()}) {
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return QStringLiteral("User #") + QString::number(userId);
}

// The "user7" form appears only when login and username are both blank.
QString AdminUserRow::effectiveLogin() const
{
    for (const auto& candidate : {trimmedOr(login), trim(username)}) {
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return QStringLiteral("user") + QString::number(userId);
}

QString AdminSaveUserRequest::joinedNotificationTypes() const
{
    QStringList types;
    for (const auto& t : notificationTypes) {
        const auto v = trim(t);
        // Compared after trimming and with case kept: "Fire" and " Fire" count once, "fire" stays
        // separate.
        if (!v.isEmpty() && !types.contains(v)) {
            types << v;
        }
    }
    // Makes the result independent of the order in which types were picked.
    std::sort(types.begin(), types.end());
    return types.join(QLatin1Char(','));
}
