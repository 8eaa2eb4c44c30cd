#pragma once

#include "backend/admin_models.h"
#include "backend/api.h"

#include <initializer_list>

namespace Api {

// ---- user administration ----
// Authorised by the administration token of the signed-in user, never the session token.
QCoro::Task<QList<AdminUserRow>> adminListUsers(QString adminToken, QString search);
QCoro::Task<AdminUserRow> adminSaveUser(QString adminToken, AdminSaveUserRequest user);
QCoro::Task<void> adminDeleteUser(QString adminToken, qint64 userId);
QCoro::Task<void> adminResetPassword(QString adminToken, qint64 userId);
QCoro::Task<Json> adminPushDiagnostics(QString adminToken, PushDiagnosticsRequest request);

// ---- reading the administration calls' replies ----
// A reply to an administration call, its body decoded leniently whatever its status.
struct AdminReply {
    HttpResponse reply;
    QString text;
    Json decoded;
};
// Fails for a body without JSON (the label names the call), the token `t` kept out of the text.
AdminReply readAdminReply(HttpResponse reply, const QString& label, const QString& t);
// The save, delete and reset replies: only a JSON true in "ok" or "success" is a success; a
// refusal fails with the first of the error keys it has, else the fallback.
void requireAdminSuccess(const AdminReply& r, std::initializer_list<const char*> errorKeys,
                         const QString& notAMap, const QString& fallback, const QString& token);
// The users of the user list's reply: the reply itself when a list, else its "users", "results"
// or first list. A refusal (an expired administration token, a missing right) fails rather than
// reading as no users.
QList<AdminUserRow> adminUserRows(const AdminReply& r, const QString& t);

// ---- system settings ----
QCoro::Task<Json> systemSettingsGet(QString token);
QCoro::Task<Json> systemSettingsSet(Json settings, QString token);

} // namespace Api
