#include "platform/http.h"

#include "platform/errors.h"
#include "platform/redact.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

namespace {
QByteArray charsetOf(const QByteArray& contentType, QByteArray* mediaType)
{
    const auto parts = contentType.split(';');
    if (mediaType) {
        *mediaType = parts.isEmpty() ? QByteArray() : parts.first().trimmed().toLower();
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto p = parts[i].trimmed();
        const auto eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed().toLower() == "charset") {
            auto v = p.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) {
                v = v.mid(1, v.size() - 2);
            }
            return v.toLower();
        }
    }
    return {};
}

bool isLatin1Alias(const QByteArray& cs)
{
    static const QList<QByteArray> aliases = {
        "iso-8859-1", "iso_8859-1", "iso8859-1",   "latin1",         "latin-1",         "l1",
        "ibm819",     "cp819",      "csisolatin1", "iso-ir-100",     "iso_8859-1:1987", "us-ascii",
        "ascii",      "us",         "iso646-us",   "ansi_x3.4-1968", "cp367",           "ibm367",
        "csascii"};
    return aliases.contains(cs);
}

std::optional<QString> strictUtf8(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}
// What the signal handlers of one transfer share with the coroutine; shared so that handlers
// running after the coroutine is gone never touch its frame.
struct Transfer {
    QByteArray body;
    bool stopped = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool encoded = false;
};

// One request as it goes out: the one asked for, or where a redirect sent it on.
struct Hop {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

// The body of a request, as Qt reads it to send (a read's is empty). Qt's HTTP/1 channel sends
// a request again on its own when the connection closes before the reply's headers are complete,
// up to three times more, even after part of the status line came (so the server had it): one
// Save Draft stored three drafts. It rewinds the body before each new send and fails the request
// instead (ContentReSendError) when the body cannot be rewound, which is how this layer hears
// that the connection closed unanswered. So no request is granted a rewind: whether one goes out
// again is decided in Http::send, where a read is sent once more on a connection of its own. Qt
// also asked twice for one broken reply, and failed the request sent again once its answer came.
// Redirects are followed there too, each hop with a body of its own, so that Qt never sends a
// body on by itself.
class RewindCountedBody : public QIODevice {
public:
    RewindCountedBody(QByteArray bytes, QObject* parent)
        : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override
    {
        if (m_rewinds <= 0) {
            return false;
        }
        --m_rewinds;
        return QIODevice::reset();
    }
    // Qt rewinds the body when a 307 or 308 comes, also one it does not follow, and fails the
    // request when it cannot; the answer has come by then, so nothing is sent again.
    void grantRewindForRedirect()
    {
        if (!m_redirectGranted) {
            m_redirectGranted = true;
            ++m_rewinds;
        }
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - pos());
        if (n <= 0) {
            return 0;
        }
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int m_rewinds = 0;
    bool m_redirectGranted = false;
};

// A loop ends here, well before any deadline.
constexpr int kMostRedirects = 10;

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QUrl originOf(const QUrl& url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

// The path as a server reads it: "." and ".." segments resolved, as a URL's path is resolved
// against its base.
QString withoutDotSegments(const QString& path)
{
    QStringList kept;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        const bool last = i == segments.size() - 1;
        if (segment == u"..") {
            if (kept.size() > 1) {
                kept.removeLast();
            }
            if (last) {
                kept << QString();
            }
        } else if (segment == u".") {
            if (last) {
                kept << QString();
            }
        } else {
            kept << segment;
        }
    }
    return kept.join(u'/');
}

std::atomic<qint64> g_replyLimit{Http::kBuiltInReplyLimit};

// Copied in well under a millisecond, and few enough round trips between the threads that a
// reply at the size limit still arrives in 32 of them.
constexpr qint64 kReceivePieceBytes = 256 * 1024;

// Qt receives on a thread of its own and hands the bytes to this one. Unbounded, a reply of
// megabytes that came in while the window was busy is handed over, appended and copied in one
// turn of tens of milliseconds; bounded, the next piece is handed over only once this one has
// been read, so each turn takes a piece and a frame can be painted between them. Qt starts a
// request with a body on a later turn of this thread, with a receiver that never hears of a
// bound set before it: set once more when it has started.
void receiveInPieces(QNetworkReply* reply)
{
    reply->setReadBufferSize(kReceivePieceBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReceivePieceBytes); }, Qt::QueuedConnection);
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    if (bytes % (kib * kib) == 0) {
        return QStringLiteral("%1 MB").arg(bytes / (kib * kib));
    }
    if (bytes % kib == 0) {
        return QStringLiteral("%1 KB").arg(bytes / kib);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Qt reports HTTP statuses as errors too (content, server and, for 400, protocol codes); a
// status is a response. Connection-level and proxy failures and a malformed reply mean the reply
// did not arrive whole, even when a status line came first.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure ||
           error == QNetworkReply::ContentReSendError;
}

// Replies to HEAD, and 1xx, 204 and 304 replies, carry no body whatever their headers say.
bool carriesBody(const QByteArray& method, int status)
{
    return method != "HEAD" && status != 204 && status != 304 && !(status >= 100 && status < 200);
}

// Whether a reply that ended without an error brought less than its announced length.
bool bodyCutShort(const QByteArray& method, int status, const QVariant& announced, qsizetype got)
{
    if (!carriesBody(method, status) || !announced.isValid()) {
        return false;
    }
    return got < announced.toLongLong();
}

// A header goes out as "name: value" and a line break. A name that is not a plain token, or a
// value holding a line break, a NUL or another control character, would end it early and start
// headers of someone else's making (from a token a server handed out, say); Qt sends both as it
// is given them. The failure names the header but never quotes its value, a credential as a rule.
std::optional<QString> unsendableHeader(const HttpHeaders& headers)
{
    const auto isTokenChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    };
    for (const auto& [name, value] : headers) {
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return QStringLiteral(
                "The request was not sent: one of its header names is not a valid header name.");
        }
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        });
        if (control) {
            return QStringLiteral("The request was not sent: its %1 header holds a line break or "
                                  "another control character.")
                .arg(QString::fromLatin1(name));
        }
    }
    return std::nullopt;
}

QString transportFailureText(QNetworkReply::NetworkError error, const QUrl& url,
                             const QString& detail)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server: connection refused.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Could not connect to the server: the host name %1 was not found.")
            .arg(url.host());
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(
            "Could not connect to the server securely: the TLS handshake failed.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Could not connect to the server: the network is not available.");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Could not connect to the server: the connection timed out.");
    case QNetworkReply::RemoteHostClosedError:
    // Qt would have sent the request again after the connection closed; it was not.
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("The server closed the connection before its reply was complete.");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral(
            "The server redirected the request to another site; the redirect was not followed.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("The server redirected the request too many times.");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request was cancelled.");
    default:
        break;
    }
    const int code = static_cast<int>(error);
    if (code >= 101 && code <= 199) {
        return QStringLiteral("Could not connect through the proxy: %1").arg(detail);
    }
    if (code >= 301 && code <= 399) {
        return QStringLiteral("The server's reply could not be read: %1").arg(detail);
    }
    return QStringLiteral("Network error: %1").arg(detail);
}

// The credentials a request carries, so that an error text quoting the request hides them.
QStringList secretsOf(const HttpRequest& request)
{
    QStringList out;
    const QUrlQuery query(request.url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (isCredentialName(name) && !value.isEmpty()) {
            out << value;
        }
    }
    for (const auto& [name, value] : request.headers) {
        if (!isCredentialName(QString::fromLatin1(name)) || value.isEmpty()) {
            continue;
        }
        const auto text = QString::fromUtf8(value).trimmed();
        out << text;
        // "Bearer <token>": the credential also appears without its scheme.
        const auto space = text.indexOf(u' ');
        if (space > 0) {
            out << text.mid(space + 1).trimmed();
        }
    }
    return out;
}
} // namespace

qint64 Http::defaultReplyLimit()
{
    return g_replyLimit.load();
}

void Http::setDefaultReplyLimit(qint64 bytes)
{
    g_replyLimit.store(bytes > 0 ? bytes : kBuiltInReplyLimit);
}

QNetworkAccessManager& Http::manager()
{
    // Lives until the process ends; replies in flight at exit are not waited for.
    static auto* nam = new QNetworkAccessManager();
    return *nam;
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    const auto lower = name.toLower();
    for (const auto& [k, v] : headers) {
        if (k.toLower() == lower) {
            return v;
        }
    }
    return {};
}

QString Http::decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray media;
    const auto cs = charsetOf(contentType, &media);
    const bool utf8Named = cs == "utf-8" || cs == "utf8";
    if (utf8Named || (cs.isEmpty() && media == "application/json")) {
        if (auto text = strictUtf8(body)) {
            return *text;
        }
        throw TransportError(QStringLiteral("FormatException: the reply body is not valid UTF-8."));
    }
    if (isLatin1Alias(cs)) {
        return QString::fromLatin1(body);
    }
    // No charset or one we do not know: PHP often omits it while sending UTF-8.
    if (auto text = strictUtf8(body)) {
        return *text;
    }
    return QString::fromLatin1(body);
}

QString HttpResponse::text() const
{
    return Http::decodeBody(body, header("Content-Type"));
}

QByteArray Http::formEncodeComponent(const QString& text)
{
    const auto utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    static const char* hex = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '.' || u == '_' || u == '~') {
            out += c;
        } else if (u == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

QByteArray Http::formEncode(const HttpHeaders& pairs)
{
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += formEncodeComponent(QString::fromUtf8(name));
        if (!value.isEmpty()) {
            out += '=';
            out += formEncodeComponent(QString::fromUtf8(value));
        }
    }
    return out;
}

QByteArray Http::multipartBody(const HttpMultipart& part, const QByteArray& boundary)
{
    // Quotes, backslashes and line breaks in a name would end the header value early.
    auto quoted = [](const QByteArray& v) {
        QByteArray out;
        for (const char c : v) {
            if (c == '"') {
                out += "%22";
            } else if (c == '\r') {
                out += "%0D";
            } else if (c == '\n') {
                out += "%0A";
            } else {
                out += c;
            }
        }
        return out;
    };
    QByteArray out;
    for (const auto& [name, value] : part.fields) {
        out += "--" + boundary + "\r\n";
        out += "content-disposition: form-data; name=\"" + quoted(name) + "\"\r\n\r\n";
        out += value + "\r\n";
    }
    out += "--" + boundary + "\r\n";
    out += "content-type: " + part.fileContentType + "\r\n";
    out += "content-disposition: form-data; name=\"" + quoted(part.fileField) + "\"; filename=\"" +
           quoted(part.fileName.toUtf8()) + "\"\r\n\r\n";
    out += part.fileData + "\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

bool Http::isUnder(const QUrl& url, const QUrl& base)
{
    if (!isWebAddress(url) || !isWebAddress(base) ||
        url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(base.host(), Qt::CaseInsensitive) != 0 ||
        url.port(defaultPort(url)) != base.port(defaultPort(base))) {
        return false;
    }
    // Compared as the server resolves them: "%2E%2E" is "..", and "/v2/../x" is "/x".
    const auto resolved = [](const QUrl& u) {
        return withoutDotSegments(u.path(QUrl::FullyDecoded));
    };
    QString root = resolved(base);
    while (root.endsWith(u'/')) {
        root.chop(1);
    }
    const QString path = resolved(url);
    return root.isEmpty() || path == root || path.startsWith(root + u'/');
}

bool Http::isWebAddress(const QUrl& url)
{
    const auto scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ||
            scheme.compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0);
}

QString Http::notAWebAddressText()
{
    return QStringLiteral("Only web addresses (http and https) are opened; this one was refused.");
}

namespace {
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The connection closed before the reply's headers were complete: the server may or may not
// have had the request.
class ClosedUnanswered : public TransportError {
public:
    ClosedUnanswered()
        : TransportError(transportFailureText(QNetworkReply::ContentReSendError, {}, {}),
                         QNetworkReply::ContentReSendError)
    {
    }
};

// Where a hop goes out: on a connection of the shared manager, perhaps one kept open from an
// earlier request, or on a connection that carried nothing before.
enum class Connection { mayBeKept, fresh };

// Sends one hop and waits for its whole reply, within `left` of the request's deadline. Qt does
// not follow redirects here: a 3xx comes back as the answer it is.
QCoro::Task<HttpResponse> sendHop(Hop hop, HttpRequest request, std::chrono::milliseconds left,
                                  Connection connection)
{
    QNetworkRequest nr(hop.url);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : hop.headers) {
        nr.setRawHeader(name, value);
    }
    // Replies come as the server has them. Qt decodes a compressed reply itself only when it
    // names the codings: it then drops the reply's length, so a compressed reply cut short read
    // as whole, and a small reply that decodes to gigabytes ran until the deadline. Asked for
    // none, Qt passes the bytes through with their length, and the size cap counts what arrives.
    nr.setRawHeader("Accept-Encoding", "identity");
    const qint64 limit =
        request.maxReplyBytes > 0 ? request.maxReplyBytes : Http::defaultReplyLimit();

    // A manager's connections are its own, so one made for this hop opens a new one. It is a
    // child of the shared manager, so that what its replies are is seen there too, and it keeps
    // the shared manager's cookies (a load balancer's that holds a client to one machine, say):
    // taking the jar makes it the jar's parent, which it hands back.
    QNetworkAccessManager* own = nullptr;
    if (!request.manager && connection == Connection::fresh) {
        own = new QNetworkAccessManager(&Http::manager());
        QNetworkCookieJar* cookies = Http::manager().cookieJar();
        own->setCookieJar(cookies);
        cookies->setParent(&Http::manager());
    }
    auto& nam = request.manager ? *request.manager : own ? *own : Http::manager();
    QNetworkReply* reply = nullptr;
    RewindCountedBody* body = nullptr;
    const bool read = hop.method == "GET";
    if (read && nam.cache()) {
        // Qt reads and fills a cache only for its own GET, which has no body to count resends
        // by: map tiles, through the tile cache, keep Qt's resends.
        reply = nam.get(nr);
    } else {
        body = new RewindCountedBody(hop.body, nullptr);
        if (!read) {
            nr.setHeader(QNetworkRequest::ContentLengthHeader, hop.body.size());
        }
        reply =
            hop.method == "POST" ? nam.post(nr, body) : nam.sendCustomRequest(nr, hop.method, body);
        body->setParent(reply);
    }
    // Deleted once finished, also when this coroutine is gone by then; the fields below are
    // read before control returns to the event loop.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    if (own) {
        QObject::connect(reply, &QNetworkReply::finished, own, &QObject::deleteLater);
    }
    receiveInPieces(reply);

    auto transfer = std::make_shared<Transfer>();
    auto stop = [reply, transfer](bool Transfer::*why) {
        if (!transfer->stopped) {
            transfer->stopped = true;
            (*transfer).*why = true;
            reply->abort();
        }
    };
    const QByteArray method = hop.method;
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply,
        [reply, transfer, limit, stop, method, body] {
            const auto announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // Compressed although none was asked for: undecoded, its bytes are no reply anyone can
            // read, and decoded they could be cut short or a thousand times their size.
            const auto coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (body && (status == 307 || status == 308)) {
                body->grantRewindForRedirect();
            }
            if (!coding.isEmpty() && coding != "identity" && carriesBody(method, status)) {
                stop(&Transfer::encoded);
            } else if (announced.isValid() && announced.toLongLong() > limit) {
                stop(&Transfer::tooLarge);
            } else if (announced.isValid() && announced.toLongLong() > transfer->body.size()) {
                // Room for the whole body at once: grown piece by piece, a reply of megabytes was
                // copied again at every growth on the window's thread.
                transfer->body.reserve(qsizetype(announced.toLongLong()));
            }
        });
    auto takeBytes = [reply, transfer, limit, stop] {
        // Aborting closes the reply: by the deadline or the size cap here, or by whoever owns
        // its network manager. A closed reply has nothing left to read.
        if (transfer->stopped || !reply->isReadable()) {
            return;
        }
        if (transfer->body.size() + reply->bytesAvailable() > limit) {
            stop(&Transfer::tooLarge);
            return;
        }
        // Read straight into the body, not through a copy of each piece.
        const qsizetype at = transfer->body.size();
        const qint64 available = reply->bytesAvailable();
        transfer->body.resize(at + qsizetype(available));
        const qint64 read = reply->read(transfer->body.data() + at, available);
        transfer->body.resize(at + qsizetype(std::max<qint64>(read, 0)));
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeBytes);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [stop] { stop(&Transfer::timedOut); });
    deadline->start(left);

    if (!reply->isFinished()) {
        // Awaiting the reply itself: QCoro 0.8's waitForFinished() without a time-out is never
        // resumed under GCC 12.
        co_await reply;
    }
    deadline->stop();
    takeBytes();

    if (transfer->timedOut) {
        throw TimeoutError(request.timeout);
    }
    if (transfer->encoded) {
        throw TransportError(QStringLiteral(
            "The server sent its reply compressed, which was not asked for; it was not read."));
    }
    if (transfer->tooLarge) {
        throw TransportError(
            QStringLiteral("The server's reply is larger than %1; the transfer was stopped.")
                .arg(sizeText(limit)));
    }
    const auto statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt tells so only while the connection has resends left: after a few failures on it, the
    // same close reads as a plain one, with no status since no header was complete.
    if (reply->error() == QNetworkReply::ContentReSendError ||
        (reply->error() == QNetworkReply::RemoteHostClosedError && !statusAttr.isValid())) {
        throw ClosedUnanswered();
    }
    if (!statusAttr.isValid() || isTransportFailure(reply->error())) {
        throw TransportError(
            transportFailureText(reply->error(), hop.url,
                                 redactSecrets(reply->errorString(), secretsOf(request))),
            reply->error());
    }
    // A connection that closes before the announced length has come is a broken transfer. Qt
    // can end such a reply as if it were whole (seen with replies of over one read piece on a
    // busy machine): a save whose answer was cut off then read as done. A reply Qt ended with an
    // HTTP error (a 401, say) may stop short on purpose; its status is the answer. The length is
    // that of the bytes as sent, since nothing is decoded on the way.
    if (reply->error() == QNetworkReply::NoError &&
        bodyCutShort(hop.method, statusAttr.toInt(),
                     reply->header(QNetworkRequest::ContentLengthHeader), transfer->body.size())) {
        throw TransportError(
            transportFailureText(QNetworkReply::RemoteHostClosedError, hop.url, {}),
            QNetworkReply::RemoteHostClosedError);
    }
    HttpResponse response;
    response.status = statusAttr.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) {
        response.headers.append({pair.first, pair.second});
    }
    response.body = std::move(transfer->body);
    co_return response;
}
} // namespace

QCoro::Task<HttpResponse> Http::send(HttpRequest request)
{
    if (!isWebAddress(request.url)) {
        throw UnsentRequestError(notAWebAddressText());
    }
    if (const auto refused = unsendableHeader(request.headers)) {
        throw UnsentRequestError(*refused);
    }
    Hop hop{request.method, request.url, request.headers, request.body};
    if (request.multipart) {
        QByteArray boundary = "nelvo-boundary-";
        boundary += QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        hop.body = multipartBody(*request.multipart, boundary);
        hop.headers.prepend({"Content-Type", "multipart/form-data; boundary=" + boundary});
    }
    // Tokens travel in headers, queries and bodies: a redirect out of the request's service (or
    // a 307 that re-posts a body) must never carry them to a server or service the caller did
    // not name. Each redirect is judged here before it is followed, and followed as a request of
    // its own, so that a change re-posted by a 307 or 308 goes out once to its new address.
    const QUrl service = request.service.isEmpty() ? originOf(request.url) : request.service;
    // The addresses asked so far. A redirect back to one of them is followed (a host that sets a
    // cookie and sends the client back, a 303 to the same script); a chain that ends at the hop
    // limit after one is a loop.
    QSet<QUrl> visited{request.url.adjusted(QUrl::NormalizePathSegments)};
    bool revisited = false;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int redirects = 0;; ++redirects) {
        const auto left = request.timeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= std::chrono::milliseconds(0)) {
            throw TimeoutError(request.timeout);
        }
        // A read whose connection closed before its answer began, a kept connection the server
        // had just closed as a rule, is asked once more on a new connection; its second answer is
        // the answer. A change goes out on a new connection, where a server closes no idle
        // connection under it, and never twice: a connection that closes unanswered may have
        // carried it to the server, and Qt does not tell whether a reply had begun.
        // A read through a cache is Qt's own, which Qt has sent again already.
        const bool read = hop.method == "GET";
        const bool resentByQt = request.manager && request.manager->cache();
        std::optional<HttpResponse> answered;
        try {
            answered = co_await sendHop(hop, request, left,
                                        read ? Connection::mayBeKept : Connection::fresh);
        } catch (const ClosedUnanswered&) {
            if (!read || resentByQt) {
                throw;
            }
        }
        if (!answered) {
            const auto stillLeft = request.timeout - std::chrono::milliseconds(elapsed.elapsed());
            if (stillLeft <= std::chrono::milliseconds(0)) {
                throw TimeoutError(request.timeout);
            }
            answered = co_await sendHop(hop, request, stillLeft, Connection::fresh);
        }
        HttpResponse response = std::move(*answered);
        const QByteArray location = response.header("Location").trimmed();
        if (!isRedirect(response.status) || location.isEmpty()) {
            co_return response;
        }
        const QUrl target = hop.url.resolved(QUrl::fromEncoded(location));
        const QUrl at = target.adjusted(QUrl::NormalizePathSegments);
        if (visited.contains(at)) {
            revisited = true;
        }
        if (redirects >= kMostRedirects) {
            throw TransportError(
                revisited
                    ? QStringLiteral(
                          "The server redirected the request in a loop; it was not followed.")
                    : transportFailureText(QNetworkReply::TooManyRedirectsError, hop.url, {}));
        }
        if (!isUnder(target, originOf(service))) {
            throw TransportError(
                transportFailureText(QNetworkReply::InsecureRedirectError, request.url, {}));
        }
        if (!isUnder(target, service)) {
            throw TransportError(QStringLiteral("The server redirected the request to another "
                                                "service; the redirect was not followed."));
        }
        visited.insert(at);
        hop.url = target;
        // A 307 or 308 sends the request on as it was; the others (a 303 after a post, as
        // browsers do with 301 and 302 too) as a read without the body.
        if (response.status != 307 && response.status != 308 && hop.method != "HEAD") {
            hop.method = "GET";
            hop.body.clear();
            hop.headers.removeIf([](const std::pair<QByteArray, QByteArray>& header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
    }
}
