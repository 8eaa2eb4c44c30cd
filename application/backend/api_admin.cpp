/*
 * Sends the administration calls and turns their replies into user rows, JSON or an AppError. User
 * management and push diagnostics share one path: requireAdminToken prepares the token,
 * withAdminToken puts it in the body, adminPost sends the request, and readAdminReply decodes the
 * answer. The decoded reply comes back with its status still unjudged, so each caller must test
 * it, through requireAdminSuccess, adminUserRows or checks of its own, before using the content.
 * The two system-settings calls take the standard call instead, with its own token and success
 * rules. No state is kept between calls.
 */
#include "backend/api_admin.h"

#include "backend/api_support.h"
#include "platform/errors.h"
#include "platform/redact.h"

using namespace JsonRead;
using namespace Api::Support;
using namespace std::chrono_literals;

namespace {

// Administration calls carry the administration token three times: in the address, in the
// authorisation headers and as "admin_token" in the body. The body is decoded leniently
// whatever the status.
QCoro::Task<Api::AdminReply> adminPost(QString file, Json body, Api::TokenFields auth,
                                       std::chrono::milliseconds timeout, QString label)
{
    // Refers into auth, which was taken by value and so lives in the coroutine's frame. That keeps
    // the reference valid across the co_await below.
    const auto& token = auth.header;
    HttpRequest request;
    request.method = "POST";
    request.url = Api::u(file, auth.withQuery());
    request.headers = auth.jsonHeaders();
    // With the replace handler, invalid UTF-8 in a field becomes the replacement character. The
    // default handler would throw while writing the body.
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = timeout;
    auto reply = co_await Api::send(request);
    co_return Api::readAdminReply(std::move(reply), label, token);
}

// Works on its own copy, so the caller's body stays without the token. An "admin_token" already
// present is overwritten.
Json withAdminToken(Json body, const QString& token)
{
    body["admin_token"] = token.toStdString();
    return body;
}

} // namespace

Api::AdminReply Api::readAdminReply(HttpResponse reply, const QString& label, const QString& t)
{
    auto text = bodyText(reply);
    auto decoded = decodeBestEffortJson(text);
    // A 503 with an HTML page becomes "The server answered 503 (Service Unavailable)." through
    // failOnErrorPage. Other text, or a page sent with a 2xx status, is quoted after the label,
    // with the token removed by fail().
    if (!decoded) {
        failOnErrorPage(reply, text);
        fail(label + QStringLiteral(" returned non-JSON: ") + text, t);
    }
    // The text and JSON were read out beforehand, so the reply can be moved from here. A decoded
    // error reply also gets this far; its status is left to the caller.
    return AdminReply{std::move(reply), std::move(text), std::move(*decoded)};
}

// Judges in a fixed order: status, then shape, then the success flag. The flag is looked up in an
// object, so the shape has to be settled first.
void Api::requireAdminSuccess(const AdminReply& r, std::initializer_list<const char*> errorKeys,
                              const QString& notAMap, const QString& fallback, const QString& token)
{
    if (r.reply.status != 200) {
        const auto* error = firstOf(r.decoded, {"error"});
        // A blank "error" counts as none, and msgFrom then words the failure from the whole reply.
        const auto text = error ? textOrEmpty(error).trimmed() : QString();
        fail(text.isEmpty() ? msgFrom(r.decoded, r.reply, r.text) : text, token);
    }
    if (!r.decoded.is_object()) {
        fail(notAMap, token);
    }
    if (!strictSuccess(r.decoded)) {
        // The keys are tried in the caller's order, and the fallback serves when none is found.
        const auto* error = firstOf(r.decoded, errorKeys);
        fail(error ? textOrEmpty(error) : fallback, token);
    }
}

QList<AdminUserRow> Api::adminUserRows(const AdminReply& r, const QString& t)
{
    if (r.reply.status != 200) {
        fail(msgFrom(r.decoded, r.reply, r.text), t);
    }
    // Points into r.decoded, so no list is copied. A bare array is the list itself; for an object
    // the list is searched for below.
    const Json* list = r.decoded.is_array() ? &r.decoded : nullptr;
    if (r.decoded.is_object()) {
        // A refusal (expired administration token, missing right) must not read as "no users".
        const auto* flag = successEntry(r.decoded);
        // Only a flag that is present and reads as false refuses. {"users": []} gives no rows,
        // while {"success": false, "error": "Expired"} fails with "Expired".
        if (flag && !flag->is_null() && !boolish(flag)) {
            fail(errorOrMessage(r.decoded, QStringLiteral("Admin list failed.")), t);
        }
        for (const char* key : {"users", "results"}) {
            const auto* v = member(r.decoded, key);
            // "users" wins over "results", because a list already found is not replaced.
            if (!list && v && v->is_array()) {
                list = v;
            }
        }
        // As a last resort the first array under any key is taken. If there is none, the result is
        // an empty list and not a failure.
        for (auto it = r.decoded.begin(); !list && it != r.decoded.end(); ++it) {
            if (it->is_array()) {
                list = &*it;
            }
        }
    }
    QList<AdminUserRow> rows;
    if (list) {
        for (const auto& item : *list) {
            if (item.is_object()) {
                rows.append(AdminUserRow::fromJson(item));
            }
        }
    }
    return rows;
}

QCoro::Task<QList<AdminUserRow>> Api::adminListUsers(QString adminToken, QString search)
{
    const auto auth = requireAdminToken(adminToken);
    // A reference into auth, which stays alive in this coroutine's frame until the rows have been
    // read.
    const auto& t = auth.header;
    Json body = Json::object();
    body["q"] = search.toStdString();
    const auto r =
        co_await adminPost(QStringLiteral("admin_list_users.php"), withAdminToken(body, t), auth,
                           25s, QStringLiteral("Admin list"));
    co_return adminUserRows(r, t);
}

QCoro::Task<AdminUserRow> Api::adminSaveUser(QString adminToken, AdminSaveUserRequest user)
{
    const auto auth = requireAdminToken(adminToken);
    const auto& t = auth.header;
    const auto username = trim(user.username);
    if (username.isEmpty()) {
        fail(QStringLiteral("Username/Login is required."));
    }
    const auto types = user.joinedNotificationTypes();
    // 0 stands for a user without an id yet. It is sent as such, and it decides further down
    // whether a row can be rebuilt.
    const auto id = user.userId.value_or(0);
    auto flag = [](bool v) { return v ? 1 : 0; };
    Json body = Json::object();
    body["user_id"] = id;
    body["username"] = username.toStdString();
    body["login"] = username.toStdString();
    body["userlevel"] = user.userlevel;
    body["can_navigate"] = flag(user.canNavigate);
    body["send_email"] = flag(user.sendEmail);
    // An optional flag that is not set is left out of the body, which differs from sending 0 for
    // "off".
    if (user.sendPager) {
        body["send_pager"] = flag(*user.sendPager);
    }
    if (user.canUseMediaPortal) {
        body["can_use_media_portal"] = flag(*user.canUseMediaPortal);
    }
    body["realname"] = trim(user.realname).toStdString();
    body["email"] = trim(user.email).toStdString();
    body["pageremail"] = trim(user.pagerEmail).toStdString();
    body["notifications_from"] = trim(user.notificationsFrom).toStdString();
    if (user.premiumDispatcher) {
        body["premium_dispatcher"] = flag(*user.premiumDispatcher);
    }
    // A blank password is left out, so saving other fields does not send an empty one. Otherwise
    // it is sent trimmed.
    if (const auto password = trim(user.password.value_or(QString())); !password.isEmpty()) {
        body["password"] = password.toStdString();
    }
    body["notification_types"] = types.toStdString();
    const auto r =
        co_await adminPost(QStringLiteral("admin_save_user.php"), withAdminToken(body, t), auth,
                           25s, QStringLiteral("Save user"));
    requireAdminSuccess(r, {"error", "message", "php_error"},
                        QStringLiteral("Unexpected save user response."),
                        QStringLiteral("Save user failed."), t);
    // The server's own record is preferred, as it shows what was stored. The rest of the method
    // runs only when the reply has no "user" object.
    if (const auto* saved = member(r.decoded, "user"); saved && saved->is_object()) {
        co_return AdminUserRow::fromJson(*saved);
    }
    // A new user's id is known only to the server, so no row can be made without its record. For
    // an existing user the row is rebuilt from the values sent.
    if (id < 1) {
        fail(QStringLiteral("Save user succeeded but user object was missing."), t);
    }
    auto nonEmpty = [](const QString& text) -> std::optional<QString> {
        const auto v = trim(text);
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    AdminUserRow row;
    row.userId = id;
    row.login = username;
    row.username = username;
    row.realname = nonEmpty(user.realname);
    row.email = nonEmpty(user.email);
    row.pagerEmail = nonEmpty(user.pagerEmail);
    row.notificationsFrom = nonEmpty(user.notificationsFrom);
    row.notificationTypes = nonEmpty(types);
    row.userlevel = user.userlevel;
    row.canNavigate = user.canNavigate;
    row.sendEmail = user.sendEmail;
    // The flags go back into the row as they were sent, absent when they were left out, so that
    // an editor bound to this row sends the same again.
    row.mediaPortalFlag = user.canUseMediaPortal;
    // Level 2 and above has the portal whatever the flag says: level 2 with no flag gives true
    // here while mediaPortalFlag stays absent, and level 1 with no flag gives false.
    row.canUseMediaPortal = user.canUseMediaPortal.value_or(false) || row.userlevel >= 2;
    row.sendPager = user.sendPager;
    row.premiumDispatcher = user.premiumDispatcher.value_or(false);
    co_return row;
}

QCoro::Task<void> Api::adminDeleteUser(QString adminToken, qint64 userId)
{
    const auto auth = requireAdminToken(adminToken);
    const auto& t = auth.header;
    // Ids start at 1, so 0 or a negative value is refused before anything is sent.
    if (userId < 1) {
        fail(QStringLiteral("Missing user_id."));
    }
    Json body = Json::object();
    body["user_id"] = userId;
    const auto r =
        co_await adminPost(QStringLiteral("admin_delete_user.php"), withAdminToken(body, t), auth,
                           25s, QStringLiteral("Delete user"));
    requireAdminSuccess(r, {"error", "message"}, QStringLiteral("Unexpected delete user response."),
                        QStringLiteral("Delete user failed."), t);
}

QCoro::Task<void> Api::adminResetPassword(QString adminToken, qint64 userId)
{
    const auto auth = requireAdminToken(adminToken);
    const auto& t = auth.header;
    if (userId < 1) {
        fail(QStringLiteral("Missing user_id."));
    }
    Json body = Json::object();
    body["user_id"] = userId;
    const auto r =
        co_await adminPost(QStringLiteral("admin_reset_password.php"), withAdminToken(body, t),
                           auth, 25s, QStringLiteral("Reset password"));
    // Only success or failure is reported; whatever else the reply holds is not passed to the
    // caller.
    requireAdminSuccess(r, {"error", "message"},
                        QStringLiteral("Unexpected reset password response."),
                        QStringLiteral("Reset password failed."), t);
}

QCoro::Task<Json> Api::adminPushDiagnostics(QString adminToken, PushDiagnosticsRequest request)
{
    const auto auth = requireAdminToken(adminToken);
    const auto& t = auth.header;
    Json body = withAdminToken(Json::object(), t);
    // An absent, zero or negative id is left out of the body, and so is the test flag when it is
    // off.
    if (request.userId.value_or(0) > 0) {
        body["user_id"] = *request.userId;
    }
    if (request.incidentId.value_or(0) > 0) {
        body["incident_id"] = *request.incidentId;
    }
    if (request.sendTest) {
        body["send_test"] = 1;
    }
    // Allowed 35 seconds, ten more than the other administration calls. The token was already
    // added to the body above.
    const auto r = co_await adminPost(QStringLiteral("push_diagnostics.php"), body, auth, 35s,
                                      QStringLiteral("Push diagnostics"));
    // Status and shape are tested, but not the success flag. The caller receives the whole object
    // and has to read any flag in it itself.
    if (r.reply.status != 200) {
        fail(msgFrom(r.decoded, r.reply, r.text), t);
    }
    if (!r.decoded.is_object()) {
        fail(QStringLiteral("Unexpected push diagnostics response shape."), t);
    }
    co_return r.decoded;
}

QCoro::Task<Json> Api::systemSettingsGet(QString token)
{
    Call spec{.file = QStringLiteral("system_settings_get.php"),
              .label = QStringLiteral("System settings"),
              .context = QStringLiteral("system-settings")};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<Json> Api::systemSettingsSet(Json settings, QString token)
{
    const auto t = requireToken(token);
    // Refuses null, arrays and {} before sending. The token check comes first, so a missing token
    // is reported ahead of a missing payload.
    if (!settings.is_object() || settings.empty()) {
        throw AppError(QStringLiteral("Missing payload."));
    }
    Call spec{.file = QStringLiteral("system_settings_set.php"),
              .label = QStringLiteral("System settings save"),
              .context = QStringLiteral("system-settings-save"),
              .body = settings};
    co_return co_await call(std::move(spec), t);
}
