#include "incidents/chat_api.h"

#include "backend/api.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QDebug>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
std::chrono::milliseconds& deadlineSetting()
{
    static std::chrono::milliseconds value{std::chrono::seconds(20)};
    return value;
}

QUrl withQuery(QUrl url, const QueryParams& query)
{
    url.setQuery(QString::fromLatin1(Api::encodeQuery(query)), QUrl::StrictMode);
    return url;
}

QUrl withoutQuery(QUrl url)
{
    url.setQuery(QString());
    return url;
}

QByteArray bodyOf(const Json& body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Sends and checks the status; the reply is returned for the fetch to read.
QCoro::Task<HttpResponse> exchange(HttpRequest request, QString token)
{
    request.timeout = ChatApi::deadline();
    const QUrl address = withoutQuery(request.url);
    const HttpResponse reply = co_await Api::send(request);
    if (reply.status < 200 || reply.status > 299) {
        // The reader gets the status in words; which address answered is for the log.
        qDebug().noquote() << u"[chat] HTTP %1 from %2"_s.arg(reply.status)
                                  .arg(
                                      redactSecrets(address.toString(QUrl::FullyEncoded), {token}));
        const auto body = Api::bodyText(reply);
        throw AppError(Api::msgFrom(Api::decodeBestEffortJson(body), reply, body));
    }
    co_return reply;
}

HttpRequest post(const QUrl& url, const Json& body, const QString& token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = Api::jsonPostHeaders(token);
    request.body = bodyOf(body);
    return request;
}
} // namespace

namespace ChatApi {

Addresses addresses()
{
    const QString base = Api::apiBase();
    return Addresses{.fetch = QUrl(base + u"/chat-fetch.php"_s),
                     .send = QUrl(base + u"/chat-send.php"_s),
                     .markSeen = QUrl(base + u"/chat-mark-seen.php"_s),
                     .presence = QUrl(base + u"/chat-presence.php"_s)};
}

std::chrono::milliseconds deadline()
{
    return deadlineSetting();
}

void setDeadline(std::chrono::milliseconds value)
{
    deadlineSetting() = value;
}

QCoro::Task<QList<ChatMessage>> fetch(qint64 incidentId, qint64 dispatcherId, QString token)
{
    auto messages = std::make_shared<QList<ChatMessage>>();
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void(QList<ChatMessage>, qsizetype)> keep =
        [messages](QList<ChatMessage> read, qsizetype) { *messages = std::move(read); };
    co_await fetch(incidentId, dispatcherId, std::move(token), std::move(keep));
    co_return std::move(*messages);
}

QCoro::Task<void> fetch(qint64 incidentId, qint64 dispatcherId, QString token,
                        std::function<void(QList<ChatMessage>, qsizetype)> read)
{
    token = token.trimmed();
    QueryParams query{{u"incident_id"_s, QString::number(incidentId)},
                      {u"dispatcher_id"_s, QString::number(dispatcherId)},
                      {u"since_id"_s, u"0"_s}};
    if (!token.isEmpty()) {
        query.append({u"token"_s, token});
    }
    HttpRequest request;
    request.url = withQuery(addresses().fetch, query);
    request.headers = Api::authHeaders(token);
    HttpResponse reply = co_await exchange(request, token);
    const qsizetype bytes = reply.body.size();
    // The reply's bytes, its text, the document and the records of a full room are let go of in
    // the one job: none of them is ever freed on the window's thread. Freed there once the read
    // had handed back what it freed, the bytes of a long room stayed resident until the next
    // refresh.
    std::function<void()> work = [reply = std::move(reply), token,
                                  read = std::move(read)]() mutable {
        QList<ChatMessage> messages;
        qsizetype unreadable = 0;
        {
            const QString text = Api::bodyText(std::exchange(reply, {}));
            auto parsed = JsonRead::parse(text);
            if (!parsed) {
                // The parser's own words say nothing to a dispatcher; the body goes to no screen.
                Api::fail(u"Chat returned non-JSON."_s, token);
            }
            unreadable = ChatModels::dropUnreadableMessages(*parsed);
            messages = ChatModels::readMessages(*parsed);
        }
        // The text and the document are gone before the messages are handed on: a long room
        // is not held as text, document and records at once.
        read(std::move(messages), unreadable);
    };
    co_await Api::decodeOffThread(bytes, std::move(work));
}

QCoro::Task<void> send(qint64 incidentId, qint64 dispatcherId, QString username, QString text,
                       QString token)
{
    token = token.trimmed();
    if (token.isEmpty()) {
        throw AppError(u"Missing login token."_s);
    }
    Json body = Json::object();
    body["incident_id"] = incidentId;
    body["dispatcher_id"] = dispatcherId;
    body["username"] = username.toStdString();
    body["text"] = text.trimmed().toStdString();
    const HttpRequest request = post(addresses().send, body, token);
    const HttpResponse reply = co_await exchange(request, token);
    // A 2xx reply can still refuse the message; one that says nothing (or nothing readable)
    // counts as sent.
    QString answer;
    try {
        answer = Api::bodyText(reply);
    } catch (const std::exception&) {
        co_return;
    }
    if (const auto refused = ChatModels::sendRefusal(answer)) {
        Api::fail(*refused, token);
    }
}

QCoro::Task<void> markSeen(qint64 incidentId, qint64 dispatcherId, qint64 lastReadMessageId,
                           QString token)
{
    token = token.trimmed();
    Json body = Json::object();
    body["incident_id"] = incidentId;
    body["dispatcher_id"] = dispatcherId;
    body["last_read_message_id"] = lastReadMessageId;
    const HttpRequest request =
        post(withQuery(addresses().markSeen, {{u"token"_s, token}}), body, token);
    co_await exchange(request, token);
}

QCoro::Task<void> presence(qint64 dispatcherId, QString token)
{
    token = token.trimmed();
    Json body = Json::object();
    body["dispatcher_id"] = dispatcherId;
    body["status"] = "online";
    const HttpRequest request =
        post(withQuery(addresses().presence, {{u"token"_s, token}}), body, token);
    co_await exchange(request, token);
}

} // namespace ChatApi
