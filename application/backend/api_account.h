#pragma once

#include "backend/api.h"
#include "backend/important_notices.h"
#include "backend/welcome_content.h"

#include <QStringList>

namespace Api {

// ---- account, sign-up and preferences ----
// Tries "register_user.php", and "auth_register.php" once when the first looks missing or
// unreachable (its failure text names a 404, "not found", a 50x, a non-JSON answer ...).
QCoro::Task<void> registerPublicUser(QString email, std::optional<QString> pagerEmail,
                                     QString password, QString fullName, QString userName);
// The server's confirmation text, if it sent one.
QCoro::Task<std::optional<QString>> requestPasswordReset(QString emailOrLogin);
QCoro::Task<Json> accountPasswordChange(QString confirmPassword, QString currentPassword,
                                        QString newPassword, QString token);
QCoro::Task<Json> accountProfileGet(QString token);
QCoro::Task<Json> accountProfileSet(Json profile, QString token);
QCoro::Task<Json> prefsDeliveryGet(QString token);
QCoro::Task<Json> prefsDeliverySet(Json prefs, QString token);
QCoro::Task<Json> prefsDepartmentsGet(QString token);
// County name to its department codes, sent in the given order.
QCoro::Task<Json> prefsDepartmentsSet(QList<std::pair<QString, QStringList>> countyDepartments,
                                      QString token);
QCoro::Task<Json> prefsIncidentTypesGet(QString token);
QCoro::Task<Json> prefsIncidentTypesSet(QList<qint64> incidentTypeIds, QString token);
// The change-log entries (objects), newest as the server orders them.
QCoro::Task<QList<Json>> fetchChangelog();

// ---- welcome content, notices and promotion ----
QCoro::Task<WelcomeContent> getWelcomeContent();
QCoro::Task<QList<ImportantNotice>> getImportantNoticesList();
// enabled, text, action_url, recruit_text, recruit_url, donate_text, donate_url, placement.
QCoro::Task<Json> fetchAdBanner(QString placement = QStringLiteral("login"));

} // namespace Api
