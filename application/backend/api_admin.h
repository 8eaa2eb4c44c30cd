#pragma once

#include "backend/admin_models.h"
#include "backend/api.h"

namespace Api {

// ---- user administration ----
// Authorised by the administration token of the signed-in user, never the session token.
QCoro::Task<QList<AdminUserRow>> adminListUsers(QString adminToken, QString search);
QCoro::Task<AdminUserRow> adminSaveUser(QString adminToken, AdminSaveUserRequest user);
QCoro::Task<void> adminDeleteUser(QString adminToken, qint64 userId);
QCoro::Task<void> adminResetPassword(QString adminToken, qint64 userId);
QCoro::Task<Json> adminPushDiagnostics(QString adminToken, PushDiagnosticsRequest request);

// ---- system settings ----
QCoro::Task<Json> systemSettingsGet(QString token);
QCoro::Task<Json> systemSettingsSet(Json settings, QString token);

} // namespace Api
