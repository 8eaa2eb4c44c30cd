/*
 * Plays an HTTP server on loopback, driven by socket signals and timers, so the owning thread must
 * keep its event loop running. Bytes gather per socket until they make a request, which is
 * recorded and then matched to a script by method and path. The chosen reply is written straight
 * out or packed into a closure that pacing, a delay and a gate may wrap. Once a reply is out
 * whole, the connection is closed or kept for the next request.
 */
#include "support/fake_backend.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <utility>

namespace {
// One chunk of a chunked body; an empty piece is the last chunk, which ends the body.
QByteArray asChunk(const QByteArray& piece)
{
    // The size goes out in hex, as chunked coding wants it: 26 bytes give "1a", and an empty piece
    // gives "0\r\n\r\n".
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}
} // namespace

nlohmann::ordered_json RecordedRequest::json() const
{
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

ScriptedReply ScriptedReply::json(const nlohmann::ordered_json& body, int status)
{
    ScriptedReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ScriptedReply ScriptedReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", contentType}};
    r.body = body;
    return r;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray& location)
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Location", location}, {"Content-Type", "text/plain"}};
    return r;
}

FakeBackend::FakeBackend(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // drained.
        while (auto* socket = m_server->nextPendingConnection()) {
            m_connectionOf.insert(socket, ++m_connections);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Both tables are keyed by the raw pointer, so a later socket at the same address
                // must not find old entries. deleteLater is needed because the socket is still
                // emitting this signal.
                m_buffers.remove(socket);
                m_connectionOf.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeBackend::~FakeBackend() = default;

// The old port is given up first, since a QTcpServer that is listening cannot listen again. If the
// new port is taken, nothing listens afterwards and port() gives 0.
bool FakeBackend::listenOn(quint16 port)
{
    m_server->close();
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeBackend::port() const
{
    return m_server->serverPort();
}

QString FakeBackend::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// The route tables are all keyed this way: "get" and "/x" become "GET /x", so method case is
// ignored while path case counts.
QString FakeBackend::routeKey(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

void FakeBackend::on(const QByteArray& method, const QString& path, const ScriptedReply& reply)
{
    m_routes.insert(routeKey(method, path), reply);
}

void FakeBackend::onJson(const QByteArray& method, const QString& path,
                         const nlohmann::ordered_json& body, int status)
{
    on(method, path, ScriptedReply::json(body, status));
}

void FakeBackend::enqueue(const QByteArray& method, const QString& path, const ScriptedReply& reply)
{
    m_queued[routeKey(method, path)].append(reply);
}

void FakeBackend::onHandler(const QByteArray& method, const QString& path,
                            std::function<ScriptedReply(const RecordedRequest&)> fn)
{
    m_handlers.insert(routeKey(method, path), std::move(fn));
}

QList<RecordedRequest> FakeBackend::requestsTo(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path) {
            out << r;
        }
    }
    return out;
}

RecordedRequest FakeBackend::last() const
{
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

// A reply scripted with a gate fetched from heldReplies() before this call points at the released
// gate and no longer waits.
int FakeBackend::answerHeld()
{
    // Replies held from now on wait at a new gate; the old one lets its own go.
    const auto gate = std::exchange(m_held, std::make_shared<ReplyGate>());
    return gate->release();
}

// The listener stays open, so port() and origin() keep their values, and connection numbers go on
// rising instead of restarting at 1.
void FakeBackend::reset()
{
    m_routes.clear();
    m_queued.clear();
    m_handlers.clear();
    m_requests.clear();
    m_everyRequest = {};
    m_unscripted = {};
    m_keepAlive = false;
    m_closeIdleAfterMs = 0;
    m_repliesSent = 0;
}

void FakeBackend::keepConnectionsAlive(int closeIdleAfterMs)
{
    m_keepAlive = true;
    m_closeIdleAfterMs = closeIdleAfterMs;
}

// The timer is a child of the socket and is found again by name, so a connection has one at most
// and it dies with the socket.
void FakeBackend::awaitNextRequest(QTcpSocket* socket)
{
    if (m_closeIdleAfterMs <= 0) {
        return;
    }
    auto* idle = socket->findChild<QTimer*>(QStringLiteral("idle"));
    if (!idle) {
        idle = new QTimer(socket);
        idle->setObjectName(QStringLiteral("idle"));
        idle->setSingleShot(true);
        // Closed on the timer alone, as a server does: a request on its way in is not waited for.
        connect(idle, &QTimer::timeout, socket, [socket] { socket->disconnectFromHost(); });
    }
    idle->start(m_closeIdleAfterMs);
}

void FakeBackend::onReadyRead(QTcpSocket* socket)
{
    if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("idle"))) {
        idle->stop();
    }
    auto& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request line starts with a letter, a TLS greeting with byte 0x16. The cast matters because
    // isalpha is undefined for negative values. Removing the entry invalidates the buffer
    // reference, so nothing may use it afterwards.
    if (!buffer.isEmpty() && !std::isalpha(static_cast<unsigned char>(buffer.front()))) {
        m_buffers.remove(socket);
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    RecordedRequest request;
    if (!takeRequest(socket, buffer, request)) {
        return;
    }
    request.connection = m_connectionOf.value(socket);
    // Recorded before it is answered, so a handler that looks at requests() or last() finds the
    // request it is answering.
    m_requests.append(request);
    respond(socket, request);
}

void FakeBackend::respond(QTcpSocket* socket, const RecordedRequest& request)
{
    const auto key = routeKey(request.method, request.path);
    ScriptedReply reply;
    // The first match wins, and a handler beats a standing reply for the same route. With one
    // reply queued and a standing one set, the first request takes the queued one and the second
    // gets the standing one. A used-up queue stays in the table as an empty list, hence the
    // isEmpty test.
    if (m_everyRequest) {
        reply = m_everyRequest(request);
    } else if (auto it = m_queued.find(key); it != m_queued.end() && !it->isEmpty()) {
        reply = it->takeFirst();
    } else if (auto h = m_handlers.find(key); h != m_handlers.end()) {
        reply = (*h)(request);
    } else if (auto r = m_routes.find(key); r != m_routes.end()) {
        reply = *r;
    } else if (m_unscripted) {
        reply = m_unscripted(request);
    } else {
        reply = ScriptedReply::text({}, 404, "text/plain");
    }
    if (m_holdEvery && !reply.heldBy) {
        reply.heldBy = m_held;
    }
    // This form and the closeUnanswered, raw and endless ones return before the gate and the delay
    // are looked at, and repliesSent() does not count them.
    if (reply.hang) {
        return;
    }
    if (reply.closeUnanswered) {
        socket->disconnectFromHost();
        return;
    }
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto& [k, v] : reply.headers) {
        out += k + ": " + v + "\r\n";
    }
    // With no length given, only the close can end the body, so this header is sent even when
    // connections are kept. An empty chunk would never pass the pump's size test, hence the
    // filler.
    if (reply.endless) {
        out += "Connection: close\r\n\r\n";
        streamEndlessly(socket, out,
                        reply.body.isEmpty() ? QByteArray(64 * 1024, 'x') : reply.body);
        return;
    }
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    } else {
        const auto length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    out += m_keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    // The body is written apart from the head: joined, a reply of megabytes was copied once
    // more on the thread that serves it, which in a benchmark is the window's.
    QPointer<QTcpSocket> guard(socket);
    // A client that asks for the connection to close has it closed after the reply, as an
    // HTTP/1.1 server must, though the reply need not say so.
    const bool asksToClose =
        request.header("Connection").trimmed().compare("close", Qt::CaseInsensitive) == 0;
    // The closure may run much later, so it holds copies and a guarded pointer; if the client has
    // gone by then, it does nothing. disconnectFromHost lets written bytes go out before it
    // closes.
    std::function<void()> send = [this, guard, out, body = reply.body, asksToClose,
                                  chunked = reply.chunked] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState) {
            guard->write(out);
            if (chunked) {
                guard->write(body.isEmpty() ? asChunk({}) : asChunk(body) + asChunk({}));
            } else {
                guard->write(body);
            }
            ++m_repliesSent;
            if (asksToClose) {
                guard->disconnectFromHost();
            } else {
                finishReply(guard);
            }
        }
    };
    // The closure is wrapped from the inside out: pacing replaces the plain send, the delay goes
    // around that, and the gate holds the result. With delayMs 200, a held reply starts its 200 ms
    // at the release.
    if (reply.stallAfter >= 0 || reply.bytesPerSecond > 0) {
        send = [this, guard, out, reply] { trickle(guard, out, reply); };
    }
    if (reply.delayMs > 0) {
        send = [this, delayed = std::move(send), delay = reply.delayMs] {
            QTimer::singleShot(delay, this, delayed);
        };
    }
    if (reply.heldBy && !reply.heldBy->released) {
        reply.heldBy->waiting.push_back(std::move(send));
    } else {
        send();
    }
}

void FakeBackend::trickle(QPointer<QTcpSocket> socket, const QByteArray& head,
                          const ScriptedReply& reply)
{
    if (!socket) {
        return;
    }
    // With a 1000-byte body and stallAfter 300, only 300 bytes are sent and stalls is true, while
    // the head was already built from the full body's size.
    const QByteArray body = reply.stallAfter >= 0 ? reply.body.left(reply.stallAfter) : reply.body;
    const bool stalls = body.size() < reply.body.size();
    const bool chunked = reply.chunked;
    socket->write(head);
    if (reply.bytesPerSecond <= 0) {
        if (!body.isEmpty()) {
            socket->write(chunked ? asChunk(body) : body);
        }
        return; // stalls: the connection stays open, and nothing more comes
    }
    // One piece goes out per 100 ms tick, so 2500 bytes a second gives pieces of 250. Below 10 the
    // division gives 0, and the floor of one byte keeps the pump moving.
    const qint64 piece = std::max<qint64>(1, reply.bytesPerSecond / 10);
    auto* pump = new QTimer(socket.data());
    auto sent = std::make_shared<qint64>(0);
    const auto next = [this, socket, pump, body, piece, sent, stalls, chunked] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            pump->stop();
            return;
        }
        const QByteArray part = body.mid(*sent, piece);
        socket->write(chunked ? asChunk(part) : part);
        *sent += piece;
        if (*sent >= body.size()) {
            pump->stop();
            // A stalling reply skips the closing chunk, the count and finishReply, so the client
            // is left with an unfinished body on an open connection.
            if (!stalls) {
                if (chunked) {
                    socket->write(asChunk({}));
                }
                ++m_repliesSent;
                finishReply(socket);
            }
        }
    };
    connect(pump, &QTimer::timeout, socket.data(), next);
    next();
    pump->start(100);
}

void FakeBackend::finishReply(QTcpSocket* socket)
{
    if (m_keepAlive) {
        awaitNextRequest(socket);
    } else {
        socket->disconnectFromHost();
    }
}

void FakeBackend::streamEndlessly(QTcpSocket* socket, const QByteArray& head,
                                  const QByteArray& chunk)
{
    // Paced by a timer, a few chunks queued at most: fast enough to flood a client, while the
    // server's own event loop still accepts other connections and sees this one close.
    socket->write(head);
    // The pump belongs to the socket and ends with it. With 65536-byte chunks, another is added
    // only while fewer than 262144 bytes wait, which bounds memory when the client reads slowly.
    auto* pump = new QTimer(socket);
    connect(pump, &QTimer::timeout, socket, [socket, chunk] {
        if (socket->state() == QAbstractSocket::ConnectedState &&
            socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
        }
    });
    pump->start(1);
}
