/*
 * Carries out the administrator's requests: the agency directory, important notices, the change
 * log, the subscriber filter audit and the dashboard figures. The agency, log and audit functions
 * check their input, fill an Api::Call and leave sending and reply checks to call, while notices
 * and dashboard figures build their own HttpRequest. Notice changes pass through
 * noticesAfterAction, which uses the list in the reply or reads it again. Long agency lists are
 * unpacked on the reader thread. Failures are thrown, so a void function that returns normally has
 * succeeded.
 */
#include "backend/api_reports.h"

#include "backend/api_account.h"
#include "backend/api_support.h"
#include "platform/errors.h"
#include "platform/off_thread.h"
#include "platform/redact.h"

#include <QCoroFuture>
#include <memory>

using namespace JsonRead;
using namespace Api::Support;
using namespace std::chrono_literals;

namespace {

// The settings the three agency calls share. They use one endpoint, so the caller must add what
// tells them apart: a query for the list, or a body with an "action" for save and delete.
Api::Call agencyCall(const QString& label, const QString& context)
{
    return Api::Call{.file = QStringLiteral("agency_admin.php"),
                     .label = label,
                     .context = context,
                     .stripBearer = true,
                     .tokenInQuery = true,
                     .lenient = true,
                     .lenientWithBody = false};
}

QString agencyKind(const QString& kind)
{
    // " Fire " becomes "fire". An unknown kind is not refused here; it goes to the server as it
    // is.
    return trim(kind).toLower();
}

} // namespace

QCoro::Task<QList<Json>> Api::adminFetchAgencies(QString kind, QString county, QString token)
{
    // Serves only to fail early when there is no token. call is given the token as received and
    // does its own stripping, as stripBearer asks.
    const auto t = requireBareToken(token, QStringLiteral("Missing token."));
    auto spec = agencyCall(QStringLiteral("Agency list"), QStringLiteral("agency-admin-list"));
    spec.query = {{QStringLiteral("agency"), agencyKind(kind)}};
    // A blank county is left out of the query rather than sent as an empty value.
    if (const auto c = trim(county); !c.isEmpty()) {
        spec.query.append({QStringLiteral("county"), c});
    }
    Json reply = co_await call(std::move(spec), token);
    const Json* agencies = member(reply, "agencies");
    // "agencies" is used only when it holds a list; {"agencies": null, "departments": [...]} is
    // read from "departments". The key points to a string literal, so it stays valid on another
    // thread.
    const char* key = agencies && agencies->is_array() ? "agencies" : "departments";
    const Json* list = member(reply, key);
    // Worked out before reply is moved into the closure below, because list points into reply and
    // must not be read after that.
    const bool longList = list && list->is_array() && list->size() >= OffThread::largeWork;
    // A state's directory holds tens of thousands of agencies: copied out of the reply and the
    // reply freed on the window's thread, that took several frames. They are moved out, and
    // the rest freed, on the thread the reply was read on.
    // (The work and its future are named, and its captures named apart from the coroutine's
    // variables: GCC mishandles both inside a coroutine.)
    auto take = [held = std::make_shared<Json>(std::move(reply)), key]() {
        // held owns the reply, so what is left of it is freed with the last copy of the closure.
        // Through the shared pointer the Json can be changed although the lambda is const, which
        // takeObjects needs to move items out.
        return takeObjects(*held, key);
    };
    // A short list, or a reply with no list, is unpacked right here; a thread change would cost
    // more than it saves. Both paths run the same closure and give the same result.
    if (!longList) {
        co_return take();
    }
    QFuture<QList<Json>> taking = OffThread::run(std::move(take), &readerThread());
    QList<Json> taken = co_await taking;
    co_return taken;
}

QCoro::Task<void> Api::adminSaveAgency(QString kind, Json fields, QString token)
{
    const auto t = requireBareToken(token, QStringLiteral("Missing token."));
    Json body = Json::object();
    body["action"] = "save";
    body["agency"] = agencyKind(kind).toStdString();
    // Copied after "action" and "agency", so a field with either name replaces the value set
    // above: callers must not put those names in fields unless they mean to. Anything other than
    // an object adds nothing.
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            body[it.key()] = it.value();
        }
    }
    auto spec = agencyCall(QStringLiteral("Agency save"), QStringLiteral("agency-admin-save"));
    spec.body = body;
    co_await call(std::move(spec), token);
}

QCoro::Task<void> Api::adminDeleteAgency(QString kind, qint64 agencyId, QString token)
{
    const auto t = requireBareToken(token, QStringLiteral("Missing token."));
    // Ids start at 1, so 0 or a negative number, such as an unsaved agency's, stops here before a
    // delete is sent.
    if (agencyId < 1) {
        fail(QStringLiteral("Missing agency id."));
    }
    Json body = Json::object();
    body["action"] = "delete";
    body["agency"] = agencyKind(kind).toStdString();
    body["id"] = agencyId;
    auto spec = agencyCall(QStringLiteral("Agency delete"), QStringLiteral("agency-admin-delete"));
    spec.body = body;
    co_await call(std::move(spec), token);
}

QCoro::Task<std::optional<QList<ImportantNotice>>> Api::adminNoticesAction(QString adminToken,
                                                                           Json body)
{
    // The token is used with Bearer::Keep here, unlike in the agency calls, which strip a leading
    // "bearer ".
    const auto t = requireToken(adminToken, QStringLiteral("Missing admin token."));
    HttpRequest request;
    request.method = "POST";
    request.url = u(QStringLiteral("important_notices_admin.php"));
    request.headers = tokenFields(t, Bearer::Keep).jsonHeaders();
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = 25s;
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    // Parsed before the status is looked at, so that a JSON error reply can supply its own
    // message. Only a body that is not JSON goes to failOnErrorPage.
    const auto decoded = parse(text);
    if (!decoded) {
        failOnErrorPage(reply, text);
        fail(QStringLiteral("Admin notices returned non-JSON."), t);
    }
    const QString fallback = QStringLiteral("Admin notice action failed.");
    // With status 500, {"error": "Locked"} gives "Locked" and {} gives the status in words. With
    // 202, {} gives the fallback, since a 2xx has no failure sentence.
    if (reply.status != 200) {
        fail(statusFailureText(*decoded, reply, fallback), t);
    }
    if (!decoded->is_object()) {
        fail(QStringLiteral("Unexpected admin notice response."), t);
    }
    if (!strictSuccess(*decoded)) {
        fail(errorOrMessage(*decoded, fallback), t);
    }
    // A success without the list says nothing about what the list now holds: the caller reloads
    // it rather than showing no notices.
    const auto* notices = member(*decoded, "notices");
    // An empty array is a known result and gives an empty list; nullopt is kept for a list that is
    // unknown. Callers must not treat the two alike.
    if (!notices || !notices->is_array()) {
        co_return std::nullopt;
    }
    co_return recordsOf<ImportantNotice>(notices);
}

QCoro::Task<std::optional<QList<ImportantNotice>>> Api::noticesAfterAction(Json body,
                                                                           QString adminToken)
{
    // Outside the try below on purpose of the contract: a failure here means the change was not
    // confirmed and must reach the caller, whereas a failed read afterwards must not.
    auto list = co_await adminNoticesAction(std::move(adminToken), std::move(body));
    if (list) {
        co_return list;
    }
    // The action went through but the reply did not say what the list now holds: read it. A
    // failed read leaves the list unknown; the change itself stands.
    try {
        // Awaited inside the try, so an exception from the read is caught here and not passed on
        // as if the change had failed.
        co_return co_await getImportantNoticesList();
    } catch (const std::exception& e) {
        qWarning("[notices] the list could not be read after a change: %s", e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<ImportantNotice>>>
Api::adminAddNotice(QString adminToken, QString title, QString message, QString severity,
                    QString type, std::optional<QString> expiresAt)
{
    // A blank expiry counts as none: the key is then missing from both the body and the nested
    // notice.
    const auto expiry = trim(expiresAt.value_or(QString()));
    Json notice = Json::object();
    notice["type"] = type.toStdString();
    notice["title"] = title.toStdString();
    notice["message"] = message.toStdString();
    notice["severity"] = severity.toStdString();
    Json body = Json::object();
    body["action"] = "add";
    body["title"] = title.toStdString();
    body["message"] = message.toStdString();
    body["severity"] = severity.toStdString();
    body["type"] = type.toStdString();
    if (!expiry.isEmpty()) {
        body["expires_at"] = expiry.toStdString();
        notice["expires_at"] = expiry.toStdString();
    }
    // Assigning a Json copies it, so this comes after the last change to notice; a field added to
    // notice later would not be sent.
    body["notice"] = notice;
    co_return co_await noticesAfterAction(std::move(body), std::move(adminToken));
}

QCoro::Task<std::optional<QList<ImportantNotice>>> Api::adminDeleteNotice(QString adminToken,
                                                                          QString noticeId)
{
    // The id is sent as a JSON string, never as a number, both at the top level and inside
    // "notice", matching the doubled form used when adding.
    Json notice = Json::object();
    notice["id"] = noticeId.toStdString();
    Json body = Json::object();
    body["action"] = "delete";
    body["id"] = noticeId.toStdString();
    body["notice"] = notice;
    co_return co_await noticesAfterAction(std::move(body), std::move(adminToken));
}

QCoro::Task<QList<Json>> Api::adminFetchChangeLog(QString token)
{
    const auto t = requireBareToken(token, QStringLiteral("Missing user token."));
    Json body = Json::object();
    body["token"] = t.header.toStdString();
    // The limit is sent twice, as a number here and as text in the query below; change both
    // together.
    body["limit"] = 500;
    Call spec{.file = QStringLiteral("admin_change_log.php"),
              .label = QStringLiteral("Change log"),
              .context = QStringLiteral("admin-change-log"),
              .query = {{QStringLiteral("limit"), QStringLiteral("500")}},
              .body = body,
              .stripBearer = true,
              .tokenInQuery = true,
              .missingTokenText = QStringLiteral("Missing user token."),
              .lenient = true,
              .success = SuccessTest::Strict,
              .failureText = QStringLiteral("Unable to load change log.")};
    const auto reply = co_await call(std::move(spec), token);
    // An accepted reply without a "logs" list gives an empty log, not a failure, and entries that
    // are not objects are dropped.
    co_return objectsOf(member(reply, "logs"));
}

QCoro::Task<Json> Api::fetchSubscriberFilterAudit(qint64 incidentId, bool includeRows, int maxRows,
                                                  QString token)
{
    const auto t = requireBareToken(token, QStringLiteral("Missing token."));
    // Checked before sending: an audit needs a real incident, and ids start at 1.
    if (incidentId < 1) {
        fail(QStringLiteral("Invalid incident id."));
    }
    // maxRows is clamped before it becomes text: 0 is sent as 1, 200 stays 200 and 9000 is sent as
    // 5000. includeRows travels as "1" or "0".
    Call spec{
        .file = QStringLiteral("subscriber_filter_audit.php"),
        .label = QStringLiteral("Filter audit"),
        .context = QStringLiteral("subscriber filter audit"),
        .query = {{QStringLiteral("incident_id"), QString::number(incidentId)},
                  {QStringLiteral("include_rows"),
                   includeRows ? QStringLiteral("1") : QStringLiteral("0")},
                  {QStringLiteral("max_rows"), QString::number(std::clamp(maxRows, 1, 5000))}},
        .timeout = 30s,
        .stripBearer = true,
        .tokenInQuery = true,
        .lenient = true,
        .lenientWithBody = false,
        .accept2xx = true,
        .success = SuccessTest::SuccessOnly,
        .failureText = QStringLiteral("Audit failed.")};
    co_return co_await call(std::move(spec), token);
}

QCoro::Task<QString> Api::getAdminDashboardStatsRaw(QString token)
{
    // Only trimmed: a leading "bearer " stays, and the same text goes into the body and the
    // headers.
    const auto t = trim(token);
    if (t.isEmpty()) {
        fail(QStringLiteral("Missing user token."));
    }
    Json body = Json::object();
    body["token"] = t.toStdString();
    HttpRequest request;
    request.method = "POST";
    request.url = u(QStringLiteral("admin_dashboard_stats.php"));
    request.headers = tokenFields(t, Bearer::Keep).headers();
    request.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = 25s;
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    // A 200 body is returned without being parsed or tested for success, so the caller must handle
    // malformed JSON and a reply that reports an error.
    if (reply.status == 200) {
        co_return text;
    }
    // For other statuses the server's own JSON message comes first; a body that is not JSON falls
    // through to the message built below. fail does not return, so the coroutine needs no value
    // after it.
    if (const auto decoded = parse(text)) {
        fail(statusFailureText(*decoded, reply, QStringLiteral("Dashboard stats failed.")), t);
    }
    fail(msgFrom(std::nullopt, reply, text), t);
}
