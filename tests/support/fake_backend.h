#pragma once

#include "platform/http.h"
#include "support/received_request.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

// One request as it reached the fake backend, byte for byte.
struct RecordedRequest : ReceivedRequest {
    // Which connection it came on: 1 for the server's first, counted as they are accepted.
    int connection = 0;

    // The body parsed as JSON (keys in sent order); discarded when it is not JSON.
    nlohmann::ordered_json json() const;
};

// Holds back the replies given it until the test lets them go: a server that answers once the
// test has seen what the program does while it waits.
struct ReplyGate {
    bool released = false;
    std::vector<std::function<void()>> waiting;
    // Sends what waits, and lets later replies through at once; how many were waiting.
    int release()
    {
        released = true;
        const auto sends = std::exchange(waiting, {});
        for (const auto& send : sends) {
            send();
        }
        return int(sends.size());
    }
};

// The program has no request out: what it sent has been answered and read.
inline bool noRequestRunning()
{
    const auto replies = Http::manager().findChildren<QNetworkReply*>();
    return std::none_of(replies.cbegin(), replies.cend(),
                        [](QNetworkReply* r) { return r->isRunning(); });
}

struct ScriptedReply {
    int status = 200;
    HttpHeaders headers = {{"Content-Type", "application/json"}};
    QByteArray body;
    int delayMs = 0;
    bool hang = false; // never answer
    // Answers only once this gate is released (then after delayMs, as scripted).
    std::shared_ptr<ReplyGate> heldBy;
    // Content-Length sent instead of the body's size; a larger value leaves the reply cut
    // short when the connection closes after the body.
    qint64 announcedLength = -1;
    // A server that stalls: only the body's first `stallAfter` bytes are sent (none: 0), then
    // nothing more, the connection left open. Negative: the whole body.
    qint64 stallAfter = -1;
    // The body sent no faster than this, a tenth of it every tenth of a second; 0: at once.
    qint64 bytesPerSecond = 0;
    // No Content-Length; the body (or filler bytes when empty) is sent again and again until
    // the client goes away.
    bool endless = false;
    // No Content-Length: the body goes in chunks (each piece one, paced or not), and a last
    // empty chunk ends it.
    bool chunked = false;
    // When set, the whole reply as it goes out (status line, headers, body), sent as it is
    // before the connection closes: framing no well-behaved server would send.
    QByteArray raw;
    // The connection is closed with no byte of a reply, as a server that closes an idle
    // connection just as a request comes in on it.
    bool closeUnanswered = false;

    static ScriptedReply json(const nlohmann::ordered_json& body, int status = 200);
    static ScriptedReply text(const QByteArray& body, int status = 200,
                              const QByteArray& contentType = "text/html");
    // A redirect (301, 302, 303, 307, 308) to location.
    static ScriptedReply redirect(int status, const QByteArray& location);
};

// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port. Replies are set per method
// and path (the path without the query); one-shot replies queued for a route are used first,
// in order, then the route's standing reply. Unknown routes get 404 with an empty body; a
// connection that does not start with an HTTP request line (a TLS greeting, for instance) gets
// a plain 400 and is closed, as a real plain-HTTP server does.
// Written on a plain TCP server so that the raw query, header order and body reach the test
// exactly as the client sent them.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    explicit FakeBackend(QObject* parent = nullptr);
    ~FakeBackend() override;

    // Listens on a fixed loopback port instead (programs built for one address); false when
    // the port is taken.
    bool listenOn(quint16 port);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;

    void on(const QByteArray& method, const QString& path, const ScriptedReply& reply);
    void onJson(const QByteArray& method, const QString& path, const nlohmann::ordered_json& body,
                int status = 200);
    void enqueue(const QByteArray& method, const QString& path, const ScriptedReply& reply);
    // A reply computed from the request.
    void onHandler(const QByteArray& method, const QString& path,
                   std::function<ScriptedReply(const RecordedRequest&)> fn);

    // From now on every request, whatever its route, gets the reply computed here (a server
    // that has gone bad); an empty function gives the routes back.
    void answerEveryRequest(std::function<ScriptedReply(const RecordedRequest&)> fn)
    {
        m_everyRequest = std::move(fn);
    }

    // A request to a route nothing scripted gets the reply computed here instead of a 404 (a
    // server that accepts whatever is sent to it); an empty function gives the 404 back.
    void answerUnscripted(std::function<ScriptedReply(const RecordedRequest&)> fn)
    {
        m_unscripted = std::move(fn);
    }
    // While on, every reply, whatever its route, waits at the held gate (a slow server), as one
    // scripted with heldBy = heldReplies() does.
    void holdEveryReply(bool on) { m_holdEvery = on; }
    // From now on replies keep their connection open for the next request, as an HTTP/1.1 server
    // does, and a connection on which nothing has come for closeIdleAfter is closed (zero: never),
    // whether or not a request is arriving on it just then. By default every reply says
    // "Connection: close" and the server closes the connection once it is sent.
    void keepConnectionsAlive(int closeIdleAfterMs = 0);
    // Replies that went out whole, their last byte handed to the connection.
    int repliesSent() const { return m_repliesSent; }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    RecordedRequest last() const;
    void clearRequests() { m_requests.clear(); }
    // A gate of the backend's own (ScriptedReply::heldBy): its replies wait until answerHeld(),
    // which sends those waiting so far (how many) and gives the next ones a new gate to wait at.
    std::shared_ptr<ReplyGate> heldReplies() const { return m_held; }
    int answerHeld();
    void reset();

private:
    void onReadyRead(QTcpSocket* socket);
    // After a reply on a kept connection: the connection waits for the next request.
    void awaitNextRequest(QTcpSocket* socket);
    // A reply has gone out whole: the connection closes, or waits for the next request.
    void finishReply(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const RecordedRequest& request);
    void streamEndlessly(QTcpSocket* socket, const QByteArray& head, const QByteArray& chunk);
    // Sends a reply that stalls or is paced (ScriptedReply::stallAfter, bytesPerSecond).
    void trickle(QPointer<QTcpSocket> socket, const QByteArray& head, const ScriptedReply& reply);
    static QString routeKey(const QByteArray& method, const QString& path);

    QTcpServer* m_server = nullptr;
    QHash<QString, ScriptedReply> m_routes;
    QHash<QString, QList<ScriptedReply>> m_queued;
    QHash<QString, std::function<ScriptedReply(const RecordedRequest&)>> m_handlers;
    QList<RecordedRequest> m_requests;
    std::function<ScriptedReply(const RecordedRequest&)> m_everyRequest;
    std::function<ScriptedReply(const RecordedRequest&)> m_unscripted;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, int> m_connectionOf;
    int m_connections = 0;
    bool m_keepAlive = false;
    int m_closeIdleAfterMs = 0;
    int m_repliesSent = 0;
    bool m_holdEvery = false;
    std::shared_ptr<ReplyGate> m_held = std::make_shared<ReplyGate>();
};
