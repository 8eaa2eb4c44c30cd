#include "backend/api.h"

#include "backend/api_error.h"
#include "backend/api_support.h"
#include "backend/app_config.h"
#include "backend/session_credentials.h"
#include "platform/errors.h"
#include "platform/off_thread.h"
#include "platform/redact.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDebug>
#include <QHash>
#include <QThreadPool>
#include <exception>
#include <memory>

using namespace JsonRead;
using namespace Api::Support;

namespace {
double g_timeoutScale = 1.0;

// The body as text and its JSON, or what reading them failed with. Made on whichever thread
// decodes; a failure is carried back to be thrown where the call awaits it.
struct DecodedBody {
    QString text;
    std::optional<Json> json;
    std::exception_ptr failure;
};

DecodedBody decodeBody(const HttpResponse& reply, bool lenient)
{
    DecodedBody out;
    try {
        out.text = Api::bodyText(reply);
        out.json = lenient ? Api::decodeBestEffortJson(out.text) : parse(out.text);
    } catch (...) {
        out.failure = std::current_exception();
    }
    return out;
}
} // namespace

// The one thread long replies are read on. Each thread allocates from a heap arena of its own,
// and memory a read frees stays resident in that arena: read on whichever pooled thread was
// free, every refresh of a long list would fill one more arena. Read on one thread, each read
// reuses what the last one freed.
QThreadPool& Api::readerThread()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        // A read still under way when the program ends finishes before the application object
        // goes: ending after it, its last steps (handing what it freed to the process's pool,
        // reporting its result) reached what the application had already torn down.
        qAddPostRoutine([] { readerThread().waitForDone(); });
        return p;
    }();
    return *pool;
}

QCoro::Task<void> Api::decodeOffThread(qsizetype bytes, std::function<void()> work)
{
    // A few megabytes take longer to read than a frame lasts; those are read on a worker
    // thread so that the window keeps drawing and its timers keep firing meanwhile.
    if (bytes <= inlineDecodeLimit) {
        work();
        co_return;
    }
    QFuture<std::exception_ptr> done = OffThread::run(
        [work = std::move(work)]() {
            try {
                work();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        },
        &readerThread());
    if (const std::exception_ptr failure = co_await done) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<Api::ReplyJson> Api::decodeReply(HttpResponse reply, bool lenient)
{
    // Handed back by pointer: copying the document would cost the UI thread about as much as
    // reading it.
    auto decoded = std::make_shared<DecodedBody>();
    const qsizetype bytes = reply.body.size();
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void()> work = [decoded, reply = std::move(reply), lenient] {
        *decoded = decodeBody(reply, lenient);
    };
    co_await decodeOffThread(bytes, std::move(work));
    if (decoded->failure) {
        std::rethrow_exception(decoded->failure);
    }
    ReplyJson out;
    out.text = std::move(decoded->text);
    out.json = std::move(decoded->json);
    co_return out;
}

void Api::setTimeoutScaleForTest(double factor)
{
    g_timeoutScale = factor;
}

std::chrono::milliseconds Api::scaled(std::chrono::milliseconds timeout)
{
    return std::chrono::milliseconds(
        static_cast<qint64>(static_cast<double>(timeout.count()) * g_timeoutScale));
}

QByteArray Api::encodeQuery(const QueryParams& query)
{
    HttpHeaders pairs;
    for (const auto& [name, value] : query) {
        pairs.append({name.toUtf8(), value.toUtf8()});
    }
    return Http::formEncode(pairs);
}

QString Api::apiBase()
{
    return AppConfig::ofRunningApp().apiBase();
}

QString Api::scannerBase()
{
    return AppConfig::ofRunningApp().scannerBase();
}

QString Api::scannerKey()
{
    return AppConfig::ofRunningApp().scannerApiKey();
}

QUrl Api::u(const QString& file, const QueryParams& query)
{
    QUrl url(apiBase() + QLatin1Char('/') + file);
    if (!query.isEmpty()) {
        url.setQuery(QString::fromLatin1(encodeQuery(query)), QUrl::StrictMode);
    }
    return url;
}

QString Api::tokenOnly(const QString& token)
{
    auto t = trim(token);
    if (t.toLower().startsWith(QStringLiteral("bearer "))) {
        t = trim(t.mid(7));
    }
    return t;
}

QUrl Api::uWithToken(const QString& file, const QString& token, const QueryParams& query)
{
    return u(file, tokenFields(token, Bearer::Keep).withQuery(query));
}

Api::TokenFields Api::tokenFields(const QString& token, Bearer headers, Bearer query)
{
    const auto trimmed = trim(token);
    const auto bare = tokenOnly(trimmed);
    return TokenFields{.header = headers == Bearer::Strip ? bare : trimmed,
                       .query = query == Bearer::Strip ? bare : trimmed};
}

QueryParams Api::TokenFields::withQuery(QueryParams params) const
{
    if (!query.isEmpty()) {
        params.append({QStringLiteral("token"), query});
    }
    return params;
}

HttpHeaders Api::TokenFields::headers() const
{
    return authHeaders(header);
}

HttpHeaders Api::TokenFields::jsonHeaders() const
{
    return jsonPostHeaders(header);
}

HttpHeaders Api::authHeaders(const std::optional<QString>& token)
{
    HttpHeaders h{{"Accept", "application/json"}};
    const auto t = token ? trim(*token) : QString();
    if (!t.isEmpty()) {
        h.append({"Authorization", "Bearer " + t.toUtf8()});
        h.append({"X-Auth-Token", t.toUtf8()});
    }
    return h;
}

HttpHeaders Api::jsonPostHeaders(const std::optional<QString>& token)
{
    HttpHeaders h{{"Content-Type", "application/json; charset=utf-8"}};
    h.append(authHeaders(token));
    return h;
}

std::optional<Json> Api::decodeBestEffortJson(const QString& body)
{
    const auto text = trim(body);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (auto v = parse(text)) {
        if (v->is_null()) {
            return std::nullopt;
        }
        return v;
    }
    for (const auto& [open, close] : {std::pair{QLatin1Char('{'), QLatin1Char('}')},
                                      std::pair{QLatin1Char('['), QLatin1Char(']')}}) {
        const auto first = text.indexOf(open);
        const auto last = text.lastIndexOf(close);
        if (first >= 0 && last > first) {
            if (auto v = parse(text.mid(first, last - first + 1))) {
                if (v->is_null()) {
                    return std::nullopt;
                }
                return v;
            }
        }
    }
    return std::nullopt;
}

Json Api::asMap(const std::optional<Json>& value, const QString& context)
{
    if (value && value->is_object()) {
        return *value;
    }
    throw AppError(QStringLiteral("Unexpected ") + context + QStringLiteral(" JSON shape."));
}

QString Api::msgFrom(const std::optional<Json>& decoded, const HttpResponse& reply,
                     const QString& body)
{
    if (decoded && decoded->is_object()) {
        const auto* v = member(*decoded, "error");
        if (!v || v->is_null()) {
            v = member(*decoded, "message");
        }
        if (!v || v->is_null()) {
            v = member(*decoded, "detail");
        }
        const auto text = trim(textOrEmpty(v));
        if (!text.isEmpty()) {
            return text;
        }
    }
    // JSON without words of its own, a web page or nothing at all: the status says it.
    const QString words = statusSentence(reply.status);
    if (decoded || isWebPage(body) || body.trimmed().isEmpty()) {
        return words;
    }
    // Plain text is the server's own words, after the status.
    return words.chopped(1) + QStringLiteral(": ") + body;
}

QString Api::statusSentence(int status)
{
    static const QHash<int, QString> reasons{
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {204, QStringLiteral("No Content")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {413, QStringLiteral("Content Too Large")},
        {429, QStringLiteral("Too Many Requests")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Timeout")},
    };
    if (status < 100 || status > 599) {
        return QStringLiteral("The server answered with an invalid status (%1).").arg(status);
    }
    const QString reason = reasons.value(status);
    return reason.isEmpty() ? QStringLiteral("The server answered %1.").arg(status)
                            : QStringLiteral("The server answered %1 (%2).")
                                  .arg(QString::number(status), reason);
}

bool Api::isWebPage(const QString& body)
{
    const QString start = body.left(512).trimmed();
    return start.startsWith(u'<') &&
           (start.contains(QStringLiteral("<html"), Qt::CaseInsensitive) ||
            start.contains(QStringLiteral("<!doctype html"), Qt::CaseInsensitive));
}

void Api::failOnErrorPage(const HttpResponse& reply, const QString& body)
{
    if ((reply.status < 200 || reply.status > 299) && body.trimmed().isEmpty()) {
        throw AppError(statusSentence(reply.status));
    }
    if ((reply.status < 200 || reply.status > 299) && isWebPage(body)) {
        // The page itself goes to the log only, where it may tell which proxy answered.
        qDebug().noquote() << QStringLiteral("[api] HTTP %1 with a web page: %2")
                                  .arg(reply.status)
                                  .arg(withoutHeldSecrets(readableFailureText(body.simplified())));
        throw AppError(statusSentence(reply.status));
    }
}

QString Api::bodyText(const HttpResponse& reply)
{
    return reply.text();
}

const Json* Api::successEntry(const Json& map)
{
    const auto* v = member(map, "success");
    if (!v || v->is_null()) {
        v = member(map, "ok");
    }
    return v;
}

QString Api::errorOrMessage(const Json& map, const QString& fallback)
{
    const auto* v = member(map, "error");
    if (!v || v->is_null()) {
        v = member(map, "message");
    }
    if (!v || v->is_null()) {
        return fallback;
    }
    return textOrEmpty(v);
}

QString Api::readableFailureText(const QString& text)
{
    // Every secret held is redacted before the cut: one cut in half would no longer be
    // recognised, and its first characters would be shown. Only the start can be shown, so a
    // body of megabytes is not searched whole on the UI thread; the margin keeps any credential
    // that reaches into the shown part whole.
    constexpr qsizetype kSearched = 8 * kKeptFailureLength;
    return cutFailureText(withoutHeldSecrets(text.left(kSearched)), kKeptFailureLength);
}

namespace {
QString shownFailure(const QString& message, const QString& token)
{
    constexpr qsizetype kSearched = 8 * kKeptFailureLength;
    return Api::readableFailureText(redactSecrets(message.left(kSearched), {token}));
}
} // namespace

void Api::fail(const QString& message, const QString& token)
{
    throw AppError(shownFailure(message, token));
}

QString Api::requireToken(const QString& token, const QString& missingText)
{
    const auto t = trim(token);
    if (t.isEmpty()) {
        throw AppError(missingText);
    }
    return t;
}

QCoro::Task<HttpResponse> Api::send(const HttpRequest& request)
{
    HttpRequest scaledRequest = request;
    scaledRequest.timeout = scaled(request.timeout);
    // The session token belongs to the API: a request to it is redirected nowhere else, not
    // to the scanner service on the same origin either.
    if (const QUrl api(apiBase());
        scaledRequest.service.isEmpty() && Http::isUnder(request.url, api)) {
        scaledRequest.service = api;
    }
    co_return co_await Http::send(scaledRequest);
}

QCoro::Task<Json> Api::call(Call endpoint, QString token)
{
    TokenFields auth;
    if (!endpoint.publicCall) {
        auth = tokenFields(token, endpoint.stripBearer ? Bearer::Strip : Bearer::Keep,
                           endpoint.queryBearer);
        if (auth.header.isEmpty()) {
            throw AppError(endpoint.missingTokenText);
        }
    }
    const QString t = auth.header;
    HttpRequest request;
    request.url =
        u(endpoint.file, endpoint.tokenInQuery ? auth.withQuery(endpoint.query) : endpoint.query);
    request.timeout = endpoint.timeout;
    if (endpoint.body) {
        request.method = "POST";
        request.headers = auth.jsonHeaders();
        request.body = QByteArray::fromStdString(
            endpoint.body->dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
        request.headers = auth.headers();
    }

    const auto reply = co_await send(request);
    ReplyJson read = co_await decodeReply(reply, endpoint.lenient);
    co_return readCallReply(endpoint, reply, std::move(read), t);
}

Json Api::readCallReply(const Call& endpoint, const HttpResponse& reply, ReplyJson read,
                        const QString& t)
{
    const QString& body = read.text;
    std::optional<Json>& decoded = read.json;
    if (!decoded) {
        failOnErrorPage(reply, body);
        const auto text = endpoint.lenient && !endpoint.lenientWithBody
                              ? endpoint.label + QStringLiteral(" returned non-JSON.")
                              : endpoint.label + QStringLiteral(" returned non-JSON: ") + body;
        // With a success status the server took the request: whatever it did, its answer is
        // what is missing (a save may have been made).
        if (reply.status >= 200 && reply.status <= 299) {
            throw UnreadableReplyError(shownFailure(text, t));
        }
        fail(text, t);
    }

    const bool accepted =
        endpoint.accept2xx ? (reply.status >= 200 && reply.status <= 299) : reply.status == 200;
    if (!accepted) {
        fail(msgFrom(decoded, reply, body), t);
    }
    if (!decoded->is_object()) {
        (void)asMap(decoded, endpoint.context); // throws the shape's failure
    }
    // Moved, not copied: a large reply would take as long again to copy on the UI thread.
    Json map = std::move(*decoded);

    bool ok = false;
    switch (endpoint.success) {
    case SuccessTest::SuccessOrOk:
        ok = boolish(successEntry(map));
        break;
    case SuccessTest::SuccessOnly:
        ok = boolish(member(map, "success"));
        break;
    case SuccessTest::Strict:
        ok = strictSuccess(map);
        break;
    case SuccessTest::None:
        ok = true;
        break;
    }
    if (!ok) {
        const auto fallback = endpoint.failureText.isEmpty()
                                  ? endpoint.label + QStringLiteral(" failed.")
                                  : endpoint.failureText;
        fail(errorOrMessage(map, fallback), t);
    }
    return map;
}

LoginResult Api::readLoginReply(const HttpResponse& reply, const QString& password)
{
    const auto text = bodyText(reply);
    const auto decoded = parse(trim(text));
    if (!decoded) {
        failOnErrorPage(reply, text);
        fail(QStringLiteral("Login returned non-JSON: ") + text, password);
    }
    const auto* message = member(*decoded, "message");
    const bool hasMessage = message && !message->is_null();
    if (reply.status < 200 || reply.status > 299) {
        fail(hasMessage ? textOrEmpty(message) : msgFrom(decoded, reply, text), password);
    }
    const auto* success = member(*decoded, "success");
    const auto* user = member(*decoded, "user");
    if (success && success->is_boolean() && success->get<bool>() && user && user->is_object()) {
        if (const auto problem = SessionCredentials::userProblem(*user)) {
            fail(*problem, password);
        }
        LoginResult result{ZelUser::fromJson(*user), std::nullopt};
        // The first non-blank candidate: a reply with an empty "token" beside a real
        // "auth_token" still signs in with that token.
        for (const Json* source : {&*decoded, user}) {
            for (const char* key : {"token", "auth_token", "session_token", "user_token"}) {
                if (result.token) {
                    break;
                }
                const auto* v = member(*source, key);
                if (!v || v->is_null()) {
                    continue;
                }
                if (const auto problem = SessionCredentials::tokenProblem(*v)) {
                    fail(*problem, password);
                }
                const auto candidate = trim(textOrEmpty(v));
                if (!candidate.isEmpty()) {
                    result.token = candidate;
                }
            }
        }
        return result;
    }
    fail(hasMessage ? textOrEmpty(message) : QStringLiteral("Invalid login response."), password);
}

ZelUser Api::readCurrentUserReply(const HttpResponse& reply, const QString& t)
{
    const auto text = bodyText(reply);
    const auto decoded = decodeBestEffortJson(text);
    if (reply.status == 401) {
        throw ApiUnauthorizedException(
            readableFailureText(redactSecrets(msgFrom(decoded, reply, text), {t})));
    }
    if (!decoded) {
        fail(QStringLiteral("Current-user lookup returned non-JSON."), t);
    }
    if (reply.status < 200 || reply.status > 299) {
        fail(msgFrom(decoded, reply, text), t);
    }
    const auto map = asMap(decoded, QStringLiteral("auth_me"));
    const auto* user = member(map, "user");
    if (boolish(member(map, "success")) && user && user->is_object()) {
        if (const auto problem = SessionCredentials::userProblem(*user)) {
            fail(*problem, t);
        }
        return ZelUser::fromJson(*user);
    }
    fail(errorOrMessage(map, QStringLiteral("Invalid current-user response.")), t);
}

QCoro::Task<LoginResult> Api::login(QString login, QString password)
{
    HttpRequest request;
    request.method = "POST";
    request.url = u(QStringLiteral("login_mobile.php"));
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Accept", "application/json"}};
    Json body = Json::object();
    body["login"] = trim(login).toStdString();
    body["password"] = password.toStdString();
    request.body = QByteArray::fromStdString(body.dump());
    request.timeout = std::chrono::seconds(20);

    const auto reply = co_await send(request);
    co_return readLoginReply(reply, password);
}

QCoro::Task<ZelUser> Api::fetchCurrentUser(QString token)
{
    const auto auth = tokenFields(token, Bearer::Strip);
    const auto& t = auth.header;
    if (t.isEmpty()) {
        throw AppError(QStringLiteral("Missing token."));
    }
    HttpRequest request;
    request.url = u(QStringLiteral("auth_me.php"), auth.withQuery());
    request.headers = auth.headers();
    request.timeout = std::chrono::seconds(20);
    const auto reply = co_await send(request);
    co_return readCurrentUserReply(reply, t);
}
