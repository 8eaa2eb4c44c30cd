#include "backend/api_incidents.h"

#include "backend/api_support.h"
#include "backend/json_read_flags.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QFile>
#include <functional>
#include <memory>
#include <optional>

using namespace JsonRead;
using namespace Api::Support;
using namespace std::chrono_literals;

namespace {

// A photo file that cannot be read; shown in the file system's own wording.
class FileSystemError : public AppError {
public:
    using AppError::AppError;
    QString fullText() const override { return message(); }
};

bool is2xx(int status)
{
    return status >= 200 && status <= 299;
}

// The items of a last-24-hours reply, moved out of the document read from it. Runs on whichever
// thread reads the reply.
Api::RecentItems recentItemsOf(const HttpResponse& reply, const QString& t)
{
    if (reply.status == 404) {
        Api::fail(QStringLiteral("404 Not Found: incidents_last24_filtered.php"));
    }
    const auto body = Api::bodyText(reply);
    if (reply.status != 200) {
        Api::failOnErrorPage(reply, body);
        Api::fail(Api::msgFrom(Api::decodeBestEffortJson(body), reply, body), t);
    }
    auto decoded = Api::decodeBestEffortJson(body);
    if (!decoded) {
        Api::fail(QStringLiteral("Recent incidents returned non-JSON."));
    }
    const Json* list = decoded->is_array() ? &*decoded : nullptr;
    for (const char* key : {"incidents", "data"}) {
        if (!list) {
            const auto* v = member(*decoded, key);
            list = v && v->is_array() ? v : nullptr;
        }
    }
    if (!list) {
        Api::fail(QStringLiteral("Unexpected recent-incidents response shape."));
    }
    // The document is ours and goes when this returns: its items are moved, not copied.
    QList<Json> out;
    out.reserve(qsizetype(list->size()));
    qsizetype unreadable = 0;
    for (Json& item : *const_cast<Json*>(list)) {
        if (!item.is_object()) {
            continue;
        }
        // A number out of range fails its own incident, not the list.
        if (holdsUnreadableNumber(item)) {
            ++unreadable;
            continue;
        }
        out.append(std::move(item));
    }
    if (unreadable > 0) {
        qWarning("[feed] %lld incident(s) of the reply hold a number out of range and are left out",
                 static_cast<long long>(unreadable));
    }
    return {std::move(out), unreadable};
}

// The update reply counts numbers by their text: 1 is true, 1.0 is not.
bool updateFlag(const Json* value)
{
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    return boolish(trim(textOrEmpty(value)), YesNo | OkFlag);
}

const Json* objectAt(const Json& map, const char* key)
{
    const auto* v = member(map, key);
    return v && v->is_object() ? v : nullptr;
}

bool socialPosted(const Json& reply)
{
    for (const char* key :
         {"social_comment_posted", "facebook_comment_posted", "facebook_posted", "socialPosted"}) {
        if (updateFlag(member(reply, key))) {
            return true;
        }
    }
    if (const auto* social = objectAt(reply, "social")) {
        for (const char* key : {"comment_posted", "facebook_comment_posted", "facebook_posted"}) {
            if (updateFlag(member(*social, key))) {
                return true;
            }
        }
        if (const auto* facebook = objectAt(*social, "facebook")) {
            if (updateFlag(member(*facebook, "posted"))) {
                return true;
            }
        }
    }
    return false;
}

QString socialError(const Json& reply)
{
    QStringList parts;
    parts << trim(textOrEmpty(firstOf(reply, {"social_error", "facebook_error"})));
    const auto* social = objectAt(reply, "social");
    parts << (social ? trim(textOrEmpty(member(*social, "error"))) : QString());
    const auto* facebook = social ? objectAt(*social, "facebook") : nullptr;
    parts << (facebook ? trim(textOrEmpty(member(*facebook, "error"))) : QString());
    parts.removeAll(QString());
    return trim(parts.join(QStringLiteral(" • ")));
}

// The last path component as the server should see it. Line breaks become CR LF so that the
// multipart writer escapes every kind of break the same way ("%0D%0A").
QString uploadFileName(const QString& path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
    QString name = path.mid(cut + 1);
    name.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    name.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    name.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return name;
}

} // namespace

QCoro::Task<QList<Json>> Api::fetchRecentIncidents(int limit, std::optional<QString> token)
{
    auto items = std::make_shared<QList<Json>>();
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void(RecentItems)> keep = [items](RecentItems read) {
        *items = std::move(read.items);
    };
    co_await fetchRecentIncidents(limit, std::move(token), std::move(keep));
    co_return std::move(*items);
}

QCoro::Task<void> Api::fetchRecentIncidents(int limit, std::optional<QString> token,
                                            std::function<void(RecentItems)> read)
{
    const auto auth = tokenFields(token.value_or(QString()), Bearer::Strip);
    HttpRequest request;
    request.url = u(QStringLiteral("incidents_last24_filtered.php"),
                    auth.withQuery({{QStringLiteral("limit"), QString::number(limit)}}));
    request.headers = auth.headers();
    request.timeout = 25s;
    const auto reply = co_await send(request);
    const qsizetype bytes = reply.body.size();
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void()> work = [reply, t = auth.header, read = std::move(read)] {
        read(recentItemsOf(reply, t));
    };
    co_await decodeOffThread(bytes, std::move(work));
}

QCoro::Task<ZelIncident> Api::fetchIncidentById(qint64 incidentId, std::optional<QString> token)
{
    if (incidentId < 1) {
        fail(QStringLiteral("Missing incident id."));
    }
    const auto t = trim(token.value_or(QString()));
    // Read outside the attempt below, whose failures all fall back to the list: a record of
    // another incident is a wrong answer, not a missing one.
    std::optional<ZelIncident> direct;
    if (!t.isEmpty()) {
        // Whatever goes wrong here, the incident may still be in the recent list.
        try {
            const auto auth = tokenFields(t, Bearer::Keep);
            HttpRequest request;
            request.url = u(QStringLiteral("incident.php"),
                            auth.withQuery({{QStringLiteral("id"), QString::number(incidentId)}}));
            request.headers = auth.headers();
            request.timeout = 20s;
            HttpResponse reply = co_await send(request);
            if (is2xx(reply.status)) {
                // A record with tens of thousands of photos is megabytes of JSON: read on the
                // reader thread, it no longer holds the window for several frames.
                auto found = std::make_shared<std::optional<ZelIncident>>();
                const qsizetype bytes = reply.body.size();
                // Named, not a temporary of the awaited call: the compiler would destroy that
                // twice.
                std::function<void()> work = [body = std::move(reply), found] {
                    const auto decoded = parse(trim(bodyText(body)));
                    if (!decoded || !decoded->is_object()) {
                        return;
                    }
                    if (const auto* incident = objectAt(*decoded, "incident")) {
                        *found = ZelIncident::fromJson(*incident);
                    } else if (firstOf(*decoded, {"id", "incident_id"})) {
                        *found = ZelIncident::fromJson(*decoded);
                    }
                };
                co_await decodeOffThread(bytes, std::move(work));
                direct = std::move(*found);
            }
        } catch (const std::exception&) {
        }
    }
    if (direct) {
        // A record without an id is the one asked for; only another real id is refused.
        if (direct->id == 0) {
            direct->id = incidentId;
        }
        if (direct->id != incidentId) {
            qWarning("[incident] asked for incident %lld, the server sent %lld",
                     static_cast<long long>(incidentId), static_cast<long long>(direct->id));
            throw WrongIncidentError(
                QStringLiteral("The server sent another incident instead of incident #%1; it is "
                               "not shown.")
                    .arg(incidentId));
        }
        co_return std::move(*direct);
    }
    const auto recent = co_await fetchRecentIncidents(200, token);
    for (const auto& item : recent) {
        if (intOf(firstOf(item, {"id", "incident_id"})).value_or(0) == incidentId) {
            co_return ZelIncident::fromJson(item);
        }
    }
    fail(QStringLiteral("Incident not found in last 24 hours."));
}

QCoro::Task<UpdateIncidentResult> Api::updateIncident(ZelIncident incident, QString token)
{
    const auto t = requireToken(token, QStringLiteral("Missing user token. Please log in again."));
    HttpRequest request;
    request.method = "POST";
    const auto auth = tokenFields(t, Bearer::Keep);
    request.url = u(QStringLiteral("incident_update.php"), auth.withQuery());
    request.headers = auth.jsonHeaders();
    request.body = QByteArray::fromStdString(
        incident.toUpdateJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = 25s;
    const auto reply = co_await send(request);
    const auto body = bodyText(reply);
    const auto decoded = parse(trim(body));
    if (!decoded) {
        failOnErrorPage(reply, body);
        fail(QStringLiteral("Update returned non-JSON: ") + body, t);
    }
    if (!is2xx(reply.status)) {
        fail(msgFrom(decoded, reply, body), t);
    }
    if (!decoded->is_object()) {
        fail(QStringLiteral("Update failed."), t);
    }
    const Json& map = *decoded;
    bool success = updateFlag(successEntry(map));
    const auto* replied = objectAt(map, "incident");
    const Json* returned = replied;
    if (!returned) {
        if (const auto* data = objectAt(map, "data")) {
            returned = objectAt(*data, "incident");
        }
    }
    std::optional<ZelIncident> answered;
    if (returned) {
        answered = ZelIncident::fromJson(*returned);
        // A record without an id is the record sent, as when no incident comes back.
        if (answered->id == 0) {
            answered.reset();
        }
    }
    if (answered && answered->id != incident.id) {
        // Whether the update was saved, and to which incident, is unknown: the dispatcher looks
        // again before saving again, and the record sent on is never replaced by another.
        qWarning("[incident] the update of incident %lld was answered with another incident",
                 static_cast<long long>(incident.id));
        throw WrongIncidentError(
            QStringLiteral("The server answered the update of incident #%1 with another "
                           "incident; open the incident again to see whether it was saved.")
                .arg(incident.id));
    }
    const bool answeredWithIt = answered.has_value();
    UpdateIncidentResult result{
        .incident = answered ? std::move(*answered) : incident,
        .socialPosted = socialPosted(map),
        .socialError = socialError(map),
    };
    // Some backends answer a saved update with success false but the saved incident.
    if (!success && replied && answeredWithIt) {
        success = true;
    }
    if (!success) {
        fail(errorOrMessage(map, QStringLiteral("Update failed.")), t);
    }
    co_return result;
}

QCoro::Task<void> Api::deleteIncident(qint64 incidentId, QString token)
{
    const auto t = requireToken(token);
    if (incidentId < 1) {
        fail(QStringLiteral("Missing incident id."));
    }
    Json body = Json::object();
    body["incident_id"] = incidentId;
    // This endpoint reads the token from the address as the session holds it.
    Call spec{.file = QStringLiteral("incident_delete.php"),
              .label = QStringLiteral("Delete incident"),
              .context = QStringLiteral("incident-delete"),
              .body = body,
              .tokenInQuery = true,
              .queryBearer = Bearer::Keep,
              .failureText = QStringLiteral("Delete failed.")};
    co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentErrorFlag(bool flagged, qint64 incidentId, QString token)
{
    const auto t = requireToken(token);
    if (incidentId < 1) {
        fail(QStringLiteral("Missing incident id."));
    }
    Json body = Json::object();
    body["incident_id"] = incidentId;
    body["flagged"] = flagged;
    Call spec{.file = QStringLiteral("incident_error_flag.php"),
              .label = QStringLiteral("Error flag"),
              .context = QStringLiteral("incident-error-flag"),
              .body = body,
              .lenient = true};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::uploadIncidentPhoto(QString filePath, qint64 incidentId, QString token)
{
    const auto t = requireToken(token);
    if (incidentId < 1) {
        fail(QStringLiteral("Missing incident id."));
    }
    if (trim(filePath).isEmpty()) {
        fail(QStringLiteral("Missing photo file."));
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(
            QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                .arg(filePath, file.errorString()));
    }
    HttpMultipart part;
    part.fields = {{"incident_id", QByteArray::number(incidentId)}};
    part.fileField = "photo";
    part.fileName = uploadFileName(filePath);
    part.fileData = file.readAll();
    HttpRequest request;
    request.method = "POST";
    const auto auth = tokenFields(t, Bearer::Keep);
    request.url = u(QStringLiteral("upload-incident-photo.php"), auth.withQuery());
    request.headers = auth.headers();
    request.multipart = part;
    // A total deadline: the HTTP layer has no separate limit for the reply's head.
    request.timeout = 45s;
    request.maxReplyBytes = Http::kUploadReplyLimit;
    const auto reply = co_await send(request);
    const auto body = bodyText(reply);
    const auto decoded = decodeBestEffortJson(body);
    if (!decoded) {
        failOnErrorPage(reply, body);
        fail(QStringLiteral("Photo upload returned non-JSON: ") + body, t);
    }
    if (!is2xx(reply.status)) {
        fail(msgFrom(decoded, reply, body), t);
    }
    const auto map = asMap(decoded, QStringLiteral("incident-photo-upload"));
    if (!boolish(successEntry(map))) {
        fail(errorOrMessage(map, QStringLiteral("Photo upload failed.")), t);
    }
    co_return map;
}

QCoro::Task<Json> Api::incidentPostToOndrel(qint64 incidentId, QString token)
{
    const auto t = requireToken(token);
    if (incidentId < 1) {
        fail(QStringLiteral("Missing incident id."));
    }
    Json body = Json::object();
    body["incident_id"] = incidentId;
    Call spec{.file = QStringLiteral("incident_ondrel_post.php"),
              .label = QStringLiteral("ONDREL post"),
              .context = QStringLiteral("incident-ondrel-post"),
              .body = body};
    co_return co_await call(std::move(spec), t);
}
