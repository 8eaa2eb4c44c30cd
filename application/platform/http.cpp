#include "platform/http.h"

#include "platform/errors.h"
#include "platform/redact.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {
QString secondsText(std::chrono::milliseconds ms)
{
    const auto s = ms.count() / 1000.0;
    return QString::number(s, 'g', 6);
}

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
    static const QList<QByteArray> aliases = {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1", "latin-1",
                                              "l1", "ibm819", "cp819", "csisolatin1", "iso-ir-100",
                                              "iso_8859-1:1987", "us-ascii", "ascii", "us", "iso646-us",
                                              "ansi_x3.4-1968", "cp367", "ibm367", "csascii"};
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
} // namespace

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
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_' || u == '~') {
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

QCoro::Task<HttpResponse> Http::send(HttpRequest request)
{
    QNetworkRequest nr(request.url);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QByteArray payload = request.body;
    if (request.multipart) {
        QByteArray boundary = "nelvo-boundary-";
        boundary += QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        payload = multipartBody(*request.multipart, boundary);
        nr.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    }
    for (const auto& [name, value] : request.headers) {
        nr.setRawHeader(name, value);
    }

    auto& nam = manager();
    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = nam.get(nr);
    } else if (request.method == "POST") {
        reply = nam.post(nr, payload);
    } else {
        reply = nam.sendCustomRequest(nr, request.method, payload);
    }

    const bool finished = co_await qCoro(reply).waitForFinished(request.timeout);
    if (!finished) {
        // The late reply is dropped when it comes; the caller has moved on.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        throw TimeoutError(QStringLiteral("TimeoutException after %1 s: the server did not answer in time.")
                               .arg(secondsText(request.timeout)));
    }
    reply->deleteLater();

    const auto statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        throw TransportError(QStringLiteral("ClientException: ") + redactSecrets(reply->errorString()));
    }
    HttpResponse response;
    response.status = statusAttr.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) {
        response.headers.append({pair.first, pair.second});
    }
    response.body = reply->readAll();
    co_return response;
}
