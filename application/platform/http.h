#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A multipart/form-data body: text fields in order, then one file.
struct HttpMultipart {
    HttpHeaders fields; // name, value
    QByteArray fileField;
    QString fileName;
    QByteArray fileContentType = "application/octet-stream";
    QByteArray fileData;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers; // sent in this order
    QByteArray body;
    std::optional<HttpMultipart> multipart; // replaces body when set
    // Total deadline for the complete reply (status, headers and body); the transfer is
    // aborted when it passes, so a hung reply never keeps a connection.
    std::chrono::milliseconds timeout{std::chrono::seconds(25)};
    // Largest reply body accepted, in bytes; 0 or less uses Http::defaultReplyLimit(). A larger
    // reply is aborted as soon as it announces or reaches more.
    qint64 maxReplyBytes = 0;
    // The network manager to send through (one with a cache of its own, for instance); nullptr
    // uses Http::manager(). It must live on this thread and outlast the request.
    QNetworkAccessManager* manager = nullptr;
    // The service the request's credentials belong to (its base address): a redirect is followed
    // only to an address under it, judged once its path is resolved, so that a server cannot send
    // a token to another service on the same origin. Empty: the request's own origin.
    QUrl service;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; first match
    // The body as text in the charset the Content-Type names: UTF-8 (strict) for a UTF-8
    // charset and for "application/json" without one; ISO-8859-1 for its aliases and
    // US-ASCII; otherwise UTF-8 when the bytes are valid UTF-8, else ISO-8859-1.
    // Throws TransportError when a UTF-8 body is malformed.
    QString text() const;
};

namespace Http {
inline constexpr qint64 kBuiltInReplyLimit = 8 * 1024 * 1024;
// Replies known to be small get a cap of their own: a photo upload answers with a short JSON
// object, and a map tile is a 256-pixel image of some tens of kilobytes.
inline constexpr qint64 kUploadReplyLimit = 64 * 1024;
inline constexpr qint64 kTileReplyLimit = 512 * 1024;

// The reply size limit of requests that set none of their own.
qint64 defaultReplyLimit();
// Changes that limit for the whole process; 0 or less restores kBuiltInReplyLimit.
void setDefaultReplyLimit(qint64 bytes);

// True when url lies under base: the same scheme, host and port, and a path that, with its
// "." and ".." segments resolved, is base's path or goes on below it ("/v2" holds "/v2/x", not
// "/v2x" nor "/v2/../scanner").
bool isUnder(const QUrl& url, const QUrl& base);

// True for an absolute http or https address with a host. Addresses a server chose (photos,
// audio, tiles, API bases) are opened only when this holds: file:, qrc:, data: and every other
// scheme would read this computer's own files (a FIFO among them blocks for good).
bool isWebAddress(const QUrl& url);
// The failure text of an address that is not a web address; it never quotes the address.
QString notAWebAddressText();

// Sends one request over the process-wide network manager. An address that is not a web address,
// and a header whose name is no plain token or whose value holds a control character (CR, LF,
// NUL, ...), fail with UnsentRequestError before anything is opened. Replies are asked for
// uncompressed; one that comes compressed all the same is a TransportError. Redirects are followed
// only within the request's service (HttpRequest::service, else its origin), so credentials never
// reach another server or another service of the same server; each hop is a request of its own.
// A request that changes something goes out once to each address, on a connection no earlier
// request left open (one a server may close under it), so a server that closes idle connections
// loses none; a connection closed before its reply's headers were complete is an unknown outcome,
// not a reason to send it again. A read goes out at most twice: closed before its headers were
// complete, it is asked once more on a new connection, whose answer is the answer. Throws
// TimeoutError when the deadline passes (the transfer is aborted) and TransportError, with a
// readable text, when no complete HTTP reply arrives: no connection, a reply cut short, a reply
// over its size limit, a redirect out of its service, a redirect loop. Any HTTP status is a
// response, not an error. Error texts never show the request's credentials.
QCoro::Task<HttpResponse> send(HttpRequest request);

QNetworkAccessManager& manager();

// The body of a multipart request and its boundary, built exactly (exposed for tests).
QByteArray multipartBody(const HttpMultipart& part, const QByteArray& boundary);

// Decodes bytes by a Content-Type value as HttpResponse::text does.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

// "name=value&..." form encoding: UTF-8, every byte except A-Z a-z 0-9 - . _ ~ percent-encoded,
// a space as "+", an empty value as the bare name.
QByteArray formEncode(const HttpHeaders& pairs);
QByteArray formEncodeComponent(const QString& text);
} // namespace Http
