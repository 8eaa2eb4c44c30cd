#pragma once

#include "backend/admin_models.h"
#include "backend/important_notices.h"
#include "backend/json_read.h"
#include "backend/welcome_content.h"
#include "backend/zel_incident.h"
#include "backend/zel_user.h"
#include "platform/http.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

using QueryParams = QList<std::pair<QString, QString>>;

struct LoginResult {
    ZelUser user;
    std::optional<QString> token; // never empty
};

// The backend client: one static asynchronous operation per PHP endpoint under the API base of
// the deployment in use. Every failure is an AppError carrying one readable message.
class Api {
public:
    Api() = delete;

    // ---- sign-in and the current user ----
    static QCoro::Task<LoginResult> login(QString login, QString password);
    static QCoro::Task<ZelUser> fetchCurrentUser(QString token);

    // ---- system settings ----
    static QCoro::Task<Json> systemSettingsGet(QString token);
    static QCoro::Task<Json> systemSettingsSet(Json settings, QString token);

    // ---- account, sign-up and preferences (api_account.cpp) ----
    // Tries "register_user.php", and "auth_register.php" once when the first looks missing or
    // unreachable (its failure text names a 404, "not found", a 50x, a non-JSON answer ...).
    static QCoro::Task<void> registerPublicUser(QString email, std::optional<QString> pagerEmail, QString password,
                                                QString fullName, QString userName);
    // The server's confirmation text, if it sent one.
    static QCoro::Task<std::optional<QString>> requestPasswordReset(QString emailOrLogin);
    static QCoro::Task<Json> accountPasswordChange(QString confirmPassword, QString currentPassword,
                                                   QString newPassword, QString token);
    static QCoro::Task<Json> accountProfileGet(QString token);
    static QCoro::Task<Json> accountProfileSet(Json profile, QString token);
    static QCoro::Task<Json> prefsDeliveryGet(QString token);
    static QCoro::Task<Json> prefsDeliverySet(Json prefs, QString token);
    static QCoro::Task<Json> prefsDepartmentsGet(QString token);
    // County name to its department codes, sent in the given order.
    static QCoro::Task<Json> prefsDepartmentsSet(QList<std::pair<QString, QStringList>> countyDepartments,
                                                 QString token);
    static QCoro::Task<Json> prefsIncidentTypesGet(QString token);
    static QCoro::Task<Json> prefsIncidentTypesSet(QList<qint64> incidentTypeIds, QString token);
    // The change-log entries (objects), newest as the server orders them.
    static QCoro::Task<QList<Json>> fetchChangelog();

    // ---- welcome content, notices and promotion (api_account.cpp) ----
    static QCoro::Task<WelcomeContent> getWelcomeContent();
    static QCoro::Task<QList<ImportantNotice>> getImportantNoticesList();
    // enabled, text, action_url, recruit_text, recruit_url, donate_text, donate_url, placement.
    static QCoro::Task<Json> fetchAdBanner(QString placement = QStringLiteral("login"));

    // ---- incidents (api_incidents.cpp) ----
    // The last 24 hours; without a token the list is the public one.
    static QCoro::Task<QList<Json>> fetchRecentIncidents(int limit, std::optional<QString> token);
    // The incident endpoint, else a search of the last 24 hours.
    static QCoro::Task<ZelIncident> fetchIncidentById(qint64 incidentId, std::optional<QString> token);
    static QCoro::Task<UpdateIncidentResult> updateIncident(ZelIncident incident, QString token);
    static QCoro::Task<void> deleteIncident(qint64 incidentId, QString token);
    static QCoro::Task<Json> incidentErrorFlag(bool flagged, qint64 incidentId, QString token);
    static QCoro::Task<Json> uploadIncidentPhoto(QString filePath, qint64 incidentId, QString token);
    static QCoro::Task<Json> incidentPostToOndrel(qint64 incidentId, QString token);
    // ---- drafts (api_drafts.cpp) ----
    // A draft id above 0 saves over that draft; none saves a new one.
    static QCoro::Task<Json> incidentDraftSave(std::optional<qint64> draftId, Json payload, QString token);
    static QCoro::Task<Json> incidentDraftGet(qint64 draftId, QString token);
    static QCoro::Task<Json> incidentDraftDelete(qint64 draftId, QString token);
    static QCoro::Task<Json> incidentDraftList(QString token);
    static QCoro::Task<Json> incidentDraftDeleteAll(QString token);
    // ---- submission reference lists (api_reference.cpp) ----
    // No token: an empty list without asking.
    static QCoro::Task<QList<Json>> fetchQuickDispatchButtons(QString token);
    static QCoro::Task<void> saveQuickDispatchButtons(QList<Json> buttons, QString token);
    static QCoro::Task<QStringList> fetchCounties(std::optional<QString> token);
    static QCoro::Task<QList<Json>> fetchDepartmentsForCounty(QString countyName);
    static QCoro::Task<QList<Json>> fetchIncidentTypesRaw(std::optional<QString> token);
    static QCoro::Task<QList<Json>> fetchIncidentTypes(std::optional<QString> token);
    // {"county_name": ..., "fips": ...}, either possibly empty.
    static QCoro::Task<Json> lookupCountyByZip(QString zip);
    static QList<Json> extractQuickButtons(const std::optional<Json>& decoded);
    // ---- user administration (api_admin.cpp) ----
    // Authorised by the administration token of the signed-in user, never the session token.
    static QCoro::Task<QList<AdminUserRow>> adminListUsers(QString adminToken, QString search);
    static QCoro::Task<AdminUserRow> adminSaveUser(QString adminToken, AdminSaveUserRequest user);
    static QCoro::Task<void> adminDeleteUser(QString adminToken, qint64 userId);
    static QCoro::Task<void> adminResetPassword(QString adminToken, qint64 userId);
    static QCoro::Task<Json> adminPushDiagnostics(QString adminToken, PushDiagnosticsRequest request);
    // ---- moderation (api_moderation.cpp) ----
    static QCoro::Task<Json> incidentsPendingApproval(QString token);
    // action: "approve" or "reject"; postToOndrel only when the approver may choose it.
    static QCoro::Task<Json> incidentApprovalAction(QString action, qint64 incidentId, QString token,
                                                    std::optional<bool> postToOndrel = std::nullopt,
                                                    std::optional<QString> reason = std::nullopt);
    // action: "acquire", "heartbeat", "release" or "status".
    static QCoro::Task<Json> incidentApprovalLock(QString action, qint64 incidentId, QString token,
                                                  std::optional<int> ttlSeconds = std::nullopt);
    static QCoro::Task<Json> photoApprovalsList(QString token);
    static QCoro::Task<Json> photoApprovalAction(QString action, std::optional<qint64> incidentId, qint64 photoId,
                                                 bool postToFacebook, std::optional<QString> reason, QString token);
    static QCoro::Task<Json> incidentAudioApprovalsList(QString token);
    static QCoro::Task<Json> incidentAudioApprovalAction(QString action, qint64 approvalId,
                                                         std::optional<qint64> candidateId,
                                                         std::optional<QString> reason, QString token);
    static QCoro::Task<Json> transcriptionReviewList(QString token);
    static QCoro::Task<Json> transcriptionReviewSave(Json review, QString token);
    // ---- reports and directories (api_reports.cpp) ----
    // kind: "fire", "police" or "ems".
    static QCoro::Task<QList<Json>> adminFetchAgencies(QString kind, QString county, QString token);
    static QCoro::Task<void> adminSaveAgency(QString kind, Json fields, QString token);
    static QCoro::Task<void> adminDeleteAgency(QString kind, qint64 agencyId, QString token);
    // The notices after the change; none when the reply did not carry the list, and the caller
    // then reloads it.
    static QCoro::Task<std::optional<QList<ImportantNotice>>> adminAddNotice(
        QString adminToken, QString title, QString message, QString severity, QString type,
        std::optional<QString> expiresAt = std::nullopt);
    static QCoro::Task<std::optional<QList<ImportantNotice>>> adminDeleteNotice(QString adminToken, QString noticeId);
    static QCoro::Task<std::optional<QList<ImportantNotice>>> adminNoticesAction(QString adminToken, Json body);
    static QCoro::Task<QList<Json>> adminFetchChangeLog(QString token);
    // A dry run on the server: no alert is sent. maxRows is clamped to 1..5000.
    static QCoro::Task<Json> fetchSubscriberFilterAudit(qint64 incidentId, bool includeRows, int maxRows,
                                                        QString token);
    // The body text as received; the dashboard decodes it.
    static QCoro::Task<QString> getAdminDashboardStatsRaw(QString token);

    // ---- building blocks, shared by every endpoint and by the screens that build their own
    //      requests ----

    // API base + "/" + file, with the query (when given and not empty) replacing the address's.
    static QUrl u(const QString& file, const QueryParams& query = {});
    // As u, with "token" (stripped by tokenOnly) after the given parameters when not empty.
    static QUrl uWithToken(const QString& file, const QString& token, const QueryParams& query = {});
    // Trimmed, one leading "bearer " (any letter case) removed, trimmed again.
    static QString tokenOnly(const QString& token);
    static HttpHeaders authHeaders(const std::optional<QString>& token);
    static HttpHeaders jsonPostHeaders(const std::optional<QString>& token);
    static std::optional<Json> decodeBestEffortJson(const QString& body);
    static Json asMap(const std::optional<Json>& value, const QString& context = QStringLiteral("response"));
    static QString msgFrom(const std::optional<Json>& decoded, const HttpResponse& reply,
                           const QString& bodyText);
    static bool boolish(const Json* value) { return JsonRead::boolish(value); }
    static bool boolish(const Json& value) { return JsonRead::boolish(&value); }
    // The query text of the parameters, as written into addresses.
    static QByteArray encodeQuery(const QueryParams& query);

    // The reply body as text; a body that cannot be decoded fails like a transport error.
    static QString bodyText(const HttpResponse& reply);
    // "success", else "ok" when "success" is absent or null.
    static const Json* successEntry(const Json& map);
    // The "error" text, else "message", else the fallback (untrimmed).
    static QString errorOrMessage(const Json& map, const QString& fallback);

    // Trimmed token, or throws AppError(missingText) before any request.
    static QString requireToken(const QString& token, const QString& missingText = QStringLiteral("Missing token."));

    enum class SuccessTest {
        SuccessOrOk, // boolish of "success", else "ok"
        SuccessOnly, // boolish of "success" alone
        Strict,      // "ok" or "success" is the JSON value true
        None,        // every accepted reply of the right shape succeeds
    };

    // The standard call and its variants. Fields left as they are give the standard call.
    struct Call {
        QString file;
        QString label;   // "Account profile": "... returned non-JSON: ", "... failed."
        QString context; // "account-profile": "Unexpected account-profile JSON shape."
        QueryParams query = {};
        std::optional<Json> body = {}; // POST when set, GET otherwise
        std::chrono::milliseconds timeout = std::chrono::seconds(25);
        bool stripBearer = false;
        bool tokenInQuery = false;
        bool publicCall = false; // no token check, only "Accept"
        QString missingTokenText = QStringLiteral("Missing token.");
        bool lenient = false;
        bool lenientWithBody = true; // lenient failure text carries ": " and the body
        bool accept2xx = false;
        SuccessTest success = SuccessTest::SuccessOrOk;
        QString failureText = {}; // label + " failed." when empty
    };
    static QCoro::Task<Json> call(Call spec, QString token = {});
    static QCoro::Task<HttpResponse> send(const HttpRequest& request);

    // Test seam: time-outs of every call are multiplied by this factor (1 in the program).
    static void setTimeoutScaleForTest(double factor);
    static std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);
};
