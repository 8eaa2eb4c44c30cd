#include "scanner/scanner_api.h"

#include "backend/api.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "platform/scheduler.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <coroutine>
#include <memory>
#include <optional>

using namespace JsonRead;

namespace {
const QString keyField = QStringLiteral("api_key");

QString lowerHost(const QUrl& url)
{
    return url.host().toLower();
}

template <typename T> QList<T> readList(const Json& reply, const char* member)
{
    QList<T> out;
    const auto* list = JsonRead::member(reply, member);
    if (!list || !list->is_array()) {
        return out;
    }
    for (const auto& item : *list) {
        if (item.is_object()) {
            out << T::fromJson(item);
        }
    }
    return out;
}

QString num(qint64 value)
{
    return QString::number(value);
}

QString bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The text of the first of the keys that is present and not null, else the fallback.
QString messageOr(const Json& reply, const QString& fallback)
{
    if (const auto* v = firstOf(reply, {"message", "error"})) {
        return textOrEmpty(v);
    }
    return fallback;
}

// One attempt against one base. It ends with its reply or failure, or with the attempt's
// deadline on the scheduler, whichever comes first; a reply after that is dropped.
struct Attempt {
    std::coroutine_handle<> waiter;
    bool settled = false;
    bool timedOut = false;
    std::optional<HttpResponse> reply;
    std::exception_ptr failure;
    ScheduledHandle deadline;

    void settle()
    {
        settled = true;
        if (auto w = std::exchange(waiter, nullptr)) {
            w.resume();
        }
    }
};

class AttemptAwaiter {
public:
    explicit AttemptAwaiter(std::shared_ptr<Attempt> attempt) : m_attempt(std::move(attempt)) {}

    bool await_ready() const noexcept { return m_attempt->settled; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_attempt->waiter = waiting; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Attempt> m_attempt;
};

QCoro::Task<void> runAttempt(std::shared_ptr<Attempt> attempt, HttpRequest request)
{
    try {
        auto reply = co_await Api::send(request);
        if (!attempt->settled) {
            attempt->reply = std::move(reply);
            attempt->deadline.reset();
            attempt->settle();
        }
    } catch (...) {
        if (!attempt->settled) {
            attempt->failure = std::current_exception();
            attempt->deadline.reset();
            attempt->settle();
        }
    }
}

// The scheduler is used only before the first suspension (a task starts at once), to arm the
// deadline; the handle stays safe to drop once the scheduler is gone.
QCoro::Task<HttpResponse> sendWithDeadline(HttpRequest request, Scheduler& scheduler)
{
    const auto limit = Api::scaled(request.timeout);
    auto attempt = std::make_shared<Attempt>();
    std::weak_ptr<Attempt> weak = attempt;
    attempt->deadline = scheduler.after(limit, nullptr, [weak] {
        if (auto a = weak.lock(); a && !a->settled) {
            a->timedOut = true;
            a->settle();
        }
    });
    // Runs on by itself; the request keeps its own deadline in the network layer as well.
    runAttempt(attempt, std::move(request));
    co_await AttemptAwaiter(attempt);
    if (attempt->timedOut) {
        throw TimeoutError(limit);
    }
    if (attempt->failure) {
        std::rethrow_exception(attempt->failure);
    }
    co_return std::move(*attempt->reply);
}
} // namespace

QString ScannerApi::defaultScannerHost()
{
    // The build's host may carry a port in loopback builds; hosts are compared without it.
    static const QString host = [] {
        QString h = QStringLiteral(NELVO_DEFAULT_SCANNER_HOST).trimmed().toLower();
        const auto colon = h.indexOf(QLatin1Char(':'));
        return colon >= 0 ? h.left(colon) : h;
    }();
    return host;
}

namespace {
QStringList& builtInBasesForTest()
{
    static QStringList bases;
    return bases;
}
} // namespace

QStringList ScannerApi::builtInBases()
{
    if (!builtInBasesForTest().isEmpty()) {
        return builtInBasesForTest();
    }
    const auto bare = defaultScannerHost();
    return {QStringLiteral("https://") + bare + QStringLiteral("/scanner"),
            QStringLiteral("https://www.") + bare + QStringLiteral("/scanner")};
}

void ScannerApi::setBuiltInBasesForTest(QStringList bases)
{
    builtInBasesForTest() = std::move(bases);
}

QString ScannerApi::redacted(const QString& text, const QString& token)
{
    QStringList secrets{Api::scannerKey()};
    if (!token.isEmpty()) {
        secrets << token;
    }
    return redactSecrets(text, secrets);
}

QStringList ScannerApi::scannerBaseCandidates()
{
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QString& raw) {
        const auto text = trim(raw);
        if (text.isEmpty()) {
            return;
        }
        QUrl url(text);
        if (!url.isValid() || url.host().isEmpty()) {
            return;
        }
        auto path = url.path();
        if (path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
            url.setPath(path);
        }
        const auto written = url.toString();
        if (!seen.contains(written)) {
            seen.insert(written);
            out << written;
        }
    };
    const auto bare = defaultScannerHost();
    const auto www = QStringLiteral("www.") + bare;

    QUrl api(trim(Api::apiBase()));
    if (api.isValid() && !api.host().isEmpty()) {
        api.setPath(QStringLiteral("/scanner"));
        add(api.toString());
        const auto host = lowerHost(api);
        if (host == bare || host == www) {
            api.setHost(host == bare ? www : bare);
            add(api.toString());
        }
    }
    QUrl scanner(trim(Api::scannerBase()));
    if (scanner.isValid() && !scanner.host().isEmpty()) {
        add(scanner.toString());
        const auto host = lowerHost(scanner);
        if (host == bare || host == www) {
            scanner.setHost(host == bare ? www : bare);
            add(scanner.toString());
        }
    }
    for (const auto& base : builtInBases()) {
        add(base);
    }
    return out;
}

QStringList ScannerApi::scannerHosts()
{
    QStringList hosts;
    for (const auto& base : scannerBaseCandidates()) {
        const auto host = lowerHost(QUrl(base));
        if (!hosts.contains(host)) {
            hosts << host;
        }
    }
    for (const auto& host : {defaultScannerHost(), QStringLiteral("www.") + defaultScannerHost()}) {
        if (!hosts.contains(host)) {
            hosts << host;
        }
    }
    return hosts;
}

QUrl ScannerApi::scannerUriFromBase(const QString& base, const QString& file, const Fields& fields)
{
    QueryParams query;
    for (const auto& field : fields) {
        if (field.first != keyField) {
            query << field;
        }
    }
    query.append({keyField, Api::scannerKey()});
    QUrl url(base + QLatin1Char('/') + file);
    url.setQuery(QString::fromLatin1(Api::encodeQuery(query)), QUrl::StrictMode);
    return url;
}

bool ScannerApi::isRetryableScannerException(const std::exception& error)
{
    if (dynamic_cast<const TimeoutError*>(&error)) {
        return true;
    }
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (!transport) {
        return false;
    }
    // The network layer's wording for a failure below HTTP: nothing was answered, so another
    // base may still work. A reply that arrived but could not be read is not among them.
    static const QRegularExpression socketLevel(
        QStringLiteral("connection refused|connection closed|closed the connection|remote host "
                       "closed|connection reset|"
                       "network (is )?unreachable|host unreachable|timed out|host .* not found|"
                       "failed host lookup|no address associated with hostname|"
                       "temporary network failure|network session failed"),
        QRegularExpression::CaseInsensitiveOption);
    return socketLevel.match(transport->message()).hasMatch();
}

std::optional<Json> ScannerApi::readJson(const HttpResponse& reply, QString& text)
{
    try {
        text = reply.text();
        // The one bounded reader: a hostile reply cannot nest without end or make every key
        // cost a scan of all the earlier ones.
        return parse(trim(text));
    } catch (const AppError&) {
        // A body that is not valid in its declared charset is no JSON either.
        text = QString::fromUtf8(reply.body);
        return std::nullopt;
    }
}

Json ScannerApi::decodeResponse(const HttpResponse& reply)
{
    QString text;
    const std::optional<Json> parsed = readJson(reply, text);
    if (!parsed) {
        // A proxy's error page is told by its status; the page goes to the log. So is a status
        // word the server sent as plain text ("Not Found"): a reader gets the sentence.
        Api::failOnErrorPage(reply, text);
        if (reply.status < 200 || reply.status > 299) {
            qDebug().noquote() << QStringLiteral("[scanner] HTTP %1: %2")
                                      .arg(reply.status)
                                      .arg(redacted(Api::readableFailureText(text)));
            throw AppError(Api::statusSentence(reply.status));
        }
        throw AppError(redacted(QStringLiteral("Server returned non-JSON: ") + text));
    }
    if (!parsed->is_object()) {
        throw AppError(QStringLiteral("Unexpected scanner response shape."));
    }
    const Json& object = *parsed;
    if (const auto* social = member(object, "social"); social && social->is_object()) {
        if (const auto attachError = nullableText(member(*social, "audio_attachment_error"))) {
            throw AppError(redacted(QStringLiteral("Audio attachment failed: ") + *attachError));
        }
    }
    if (reply.status < 200 || reply.status > 299) {
        throw AppError(redacted(messageOr(object, Api::statusSentence(reply.status))));
    }
    if (const auto* success = member(object, "success");
        success && success->is_boolean() && !success->get<bool>()) {
        throw AppError(redacted(messageOr(object, QStringLiteral("Scanner request failed."))));
    }
    return object;
}

QCoro::Task<Json> ScannerApi::send(QString file, Fields fields, bool post)
{
    // Held weakly across the waits: the client and its scheduler may be gone by the next
    // attempt, and then no further base is tried.
    const std::weak_ptr<Scheduler*> client = m_scheduler;
    const auto bases = scannerBaseCandidates();
    std::exception_ptr lastFailure;
    for (const auto& base : bases) {
        HttpRequest request;
        request.timeout = attemptTimeout;
        // The key goes with the request: a redirect takes it nowhere outside this base.
        request.service = QUrl(base);
        if (post) {
            HttpHeaders form;
            for (const auto& [name, value] : fields) {
                if (name != keyField) {
                    form.append({name.toUtf8(), value.toUtf8()});
                }
            }
            form.append({keyField.toUtf8(), Api::scannerKey().toUtf8()});
            request.method = "POST";
            request.url = QUrl(base + QLatin1Char('/') + file);
            request.headers = {
                {"Accept", "application/json"},
                {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
            request.body = Http::formEncode(form);
        } else {
            request.url = scannerUriFromBase(base, file, fields);
            request.headers = {{"Accept", "application/json"}};
        }
        // The scheduler is held only while the attempt arms its deadline: a request that held it
        // across its wait would keep the client's pointer alive after the client and the
        // scheduler are gone, and the next base would be tried on a scheduler that no longer is.
        std::optional<QCoro::Task<HttpResponse>> attempt;
        if (const auto scheduler = client.lock()) {
            attempt.emplace(sendWithDeadline(request, **scheduler));
        } else {
            break;
        }
        HttpResponse reply;
        try {
            reply = co_await std::move(*attempt);
        } catch (const TimeoutError& e) {
            lastFailure = std::make_exception_ptr(TimeoutError(e.deadline()));
            continue;
        } catch (const TransportError& e) {
            const TransportError clean(redacted(e.message()), e.networkError());
            if (!isRetryableScannerException(e)) {
                throw clean;
            }
            lastFailure = std::make_exception_ptr(clean);
            continue;
        }
        co_return decodeResponse(reply);
    }
    if (!lastFailure) {
        throw AppError(QStringLiteral("The scanner request was given up."));
    }
    std::rethrow_exception(lastFailure);
}

QCoro::Task<Json> ScannerApi::getJson(QString file, Fields fields)
{
    co_return co_await send(std::move(file), std::move(fields), false);
}

QCoro::Task<Json> ScannerApi::postForm(QString file, Fields fields)
{
    co_return co_await send(std::move(file), std::move(fields), true);
}

// ---- operations ----

QCoro::Task<QList<ScannerChannel>> ScannerApi::fetchChannels()
{
    Fields fields{{QStringLiteral("limit"), QStringLiteral("1200")},
                  {QStringLiteral("active_only"), bit(true)}};
    const auto reply = co_await getJson(QStringLiteral("channels.php"), fields);
    co_return readList<ScannerChannel>(reply, "channels");
}

QCoro::Task<QList<ScannerCall>> ScannerApi::fetchRecentCalls()
{
    Fields fields{{QStringLiteral("limit"), QStringLiteral("400")},
                  {QStringLiteral("minutes"), QStringLiteral("30")}};
    const auto reply = co_await getJson(QStringLiteral("recent_calls.php"), fields);
    co_return readList<ScannerCall>(reply, "calls");
}

QCoro::Task<ScannerQueueState> ScannerApi::fetchQueueState(qint64 userId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("limit"), QStringLiteral("75")}};
    const auto reply = co_await getJson(QStringLiteral("queue_state.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<QList<ScannerMainChannelFallback>> ScannerApi::fetchMainChannelFallbacks(qint64 userId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)}};
    const auto reply = co_await getJson(QStringLiteral("main_channel_fallbacks.php"), fields);
    QList<ScannerMainChannelFallback> active;
    for (const auto& row : readList<ScannerMainChannelFallback>(reply, "fallbacks")) {
        if (row.active) {
            active << row;
        }
    }
    co_return active;
}

QCoro::Task<ScannerQueueState> ScannerApi::clearQueue(qint64 userId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)}, {QStringLiteral("startup"), bit(true)}};
    const auto reply = co_await postForm(QStringLiteral("queue_clear.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<ScannerQueueState> ScannerApi::resetQueue(qint64 userId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)}};
    const auto reply = co_await postForm(QStringLiteral("queue_reset.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<ScannerQueueState> ScannerApi::skipQueue(qint64 userId, qint64 callId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)}};
    if (callId > 0) {
        fields.append({QStringLiteral("call_id"), num(callId)});
    }
    const auto reply = co_await postForm(QStringLiteral("queue_skip.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<ScannerQueueState> ScannerApi::setQueueHold(qint64 userId, bool enabled,
                                                        std::optional<qint64> channelId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("enabled"), bit(enabled)}};
    if (channelId && *channelId > 0) {
        fields.append({QStringLiteral("channel_id"), num(*channelId)});
    }
    const auto reply = co_await postForm(QStringLiteral("queue_hold.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<ScannerQueueState> ScannerApi::setPlaybackMode(qint64 userId, QString mode)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("playback_mode"), mode}};
    const auto reply = co_await postForm(QStringLiteral("queue_playback_mode.php"), fields);
    co_return ScannerQueueState::fromJson(reply);
}

QCoro::Task<void> ScannerApi::setChannelMonitor(qint64 userId, qint64 channelId, bool enabled)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("channel_id"), num(channelId)},
                  {QStringLiteral("enabled"), bit(enabled)}};
    co_await postForm(QStringLiteral("channel_monitor_set.php"), fields);
}

QCoro::Task<void> ScannerApi::setChannelAvoid(qint64 userId, qint64 channelId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("channel_id"), num(channelId)},
                  {QStringLiteral("avoided"), bit(true)}};
    co_await postForm(QStringLiteral("channel_avoid_set.php"), fields);
}

QCoro::Task<QString> ScannerApi::reportMainChannelDown(qint64 userId, qint64 channelId)
{
    Fields fields{{QStringLiteral("user_id"), num(userId)},
                  {QStringLiteral("channel_id"), num(channelId)}};
    const auto reply = co_await postForm(QStringLiteral("main_channel_report_down.php"), fields);
    if (const auto* message = firstOf(reply, {"message"})) {
        co_return textOrEmpty(message);
    }
    co_return QStringLiteral("Channel reported down. Backup audio is now available.");
}

namespace {
// Under one of the scanner's bases, or on a scanner host outside the API's base.
bool keyMayGoTo(const QUrl& url)
{
    for (const auto& base : ScannerApi::scannerBaseCandidates()) {
        if (Http::isUnder(url, QUrl(base))) {
            return true;
        }
    }
    return !Http::isUnder(url, QUrl(trim(Api::apiBase())));
}
} // namespace

std::optional<QString> ScannerApi::resolveAudioUri(const std::optional<QString>& audioText)
{
    const auto text = audioText ? trim(*audioText) : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl first(scannerBaseCandidates().first());
    QString full;
    if (text.startsWith(u"http://") || text.startsWith(u"https://")) {
        full = text;
    } else if (text.startsWith(QLatin1Char('/'))) {
        full = first.scheme() + QStringLiteral("://") + first.host();
        if (first.port() != -1) {
            full += QLatin1Char(':') + QString::number(first.port());
        }
        full += text;
    } else {
        full = first.toString() + QLatin1Char('/') + text;
    }
    // Judged as the server will read it: "/scanner/../v2/auth_me.php" is the API's.
    QUrl url = QUrl(full).adjusted(QUrl::NormalizePathSegments);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const auto host = lowerHost(url);
    if (host == defaultScannerHost() || host == QStringLiteral("www.") + defaultScannerHost()) {
        url.setScheme(first.scheme());
        url.setHost(first.host());
        url.setPort(first.port());
    }
    // The key belongs to the scanner service alone: an address on any other host, and one of
    // the API's on a host both share, is played as it is, without the deployment's key.
    if (scannerHosts().contains(lowerHost(url)) && keyMayGoTo(url)) {
        QUrlQuery query(url);
        if (!query.hasQueryItem(keyField)) {
            query.addQueryItem(keyField, Api::scannerKey());
            url.setQuery(query);
        }
    }
    return url.toString(QUrl::FullyEncoded);
}
