#include "backend/api_incidents.h"

#include "backend/api_support.h"
#include "backend/incident_replies.h"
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
        read(IncidentReplies::recentItems(reply, t));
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
                    *found = IncidentReplies::incidentRecord(body);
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
    co_return IncidentReplies::updateResult(reply, incident, t);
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
