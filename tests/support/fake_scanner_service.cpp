/*
 * Runs a small HTTP service on loopback ports and keeps per-user call queues behind it.
 * onReadyRead() gathers bytes per socket until a request is complete, records it, and lets the
 * mode of the base decide whether it gets a proper reply. serve() then routes by file name and
 * passes POST commands to queueCommand(), which changes the user's queue and answers with its new
 * state; write() sends one reply and closes the connection. All of it works through Qt signals, so
 * the event loop must run. The deployment class at the end swaps global settings and puts them
 * back.
 */
#include "support/fake_scanner_service.h"

#include "backend/nelvo_deployments.h"
#include "scanner/scanner_api.h"
#include "support/audio_test_support.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using OJson = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {
// Splits a query or form body into decoded pairs, keeping order and duplicates. For example
// "a=x+y&b" gives ("a", "x y") and ("b", "").
QList<std::pair<QString, QString>> decodeForm(const QByteArray& encoded)
{
    QList<std::pair<QString, QString>> out;
    if (encoded.isEmpty()) {
        return out;
    }
    for (const auto& part : encoded.split('&')) {
        const auto eq = part.indexOf('=');
        auto decode = [](QByteArray bytes) {
            // Plus signs must become spaces before percent-decoding, otherwise an encoded plus
            // ("%2B") would turn into a space as well.
            bytes.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
        };
        // Only the first '=' separates name from value, so "k=a=b" gives the value "a=b".
        out.append(
            {decode(eq < 0 ? part : part.left(eq)), eq < 0 ? QString() : decode(part.mid(eq + 1))});
    }
    return out;
}

// A missing or non-integer id reads as 0, which the queue commands treat as no id.
qint64 idOf(const OJson& call)
{
    const auto it = call.find("id");
    return it != call.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

std::optional<qint64> channelOf(const OJson& call)
{
    const auto it = call.find("channel_id");
    if (it != call.end() && it->is_number_integer()) {
        return it->get<qint64>();
    }
    return std::nullopt;
}

OJson idOrNull(const std::optional<qint64>& id)
{
    return id ? OJson(*id) : OJson(nullptr);
}
} // namespace

// ---- records ----

std::optional<QString> ScannerRequest::field(const QString& name) const
{
    // With a repeated field name the first value wins.
    for (const auto& [k, v] : fields) {
        if (k == name) {
            return v;
        }
    }
    return std::nullopt;
}

QStringList ScannerRequest::fieldNames() const
{
    QStringList names;
    for (const auto& f : fields) {
        names << f.first;
    }
    return names;
}

ScannerReply ScannerReply::json(const OJson& body, int status)
{
    ScannerReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ScannerReply ScannerReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    ScannerReply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// ---- the service ----

FakeScannerService::FakeScannerService(int bases, QObject* parent)
    : QObject(parent), m_key(QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef"))
{
    for (int i = 0; i < bases; ++i) {
        addBase();
    }
}

FakeScannerService::~FakeScannerService() = default;

int FakeScannerService::addBase(Mode mode)
{
    const int index = static_cast<int>(m_bases.size());
    Base base;
    base.server = new QTcpServer(this);
    // Port 0 lets the system pick a free port. It is stored because the server no longer reports
    // it once closed, and setMode() needs it to reopen.
    base.server->listen(QHostAddress::LocalHost, 0);
    base.port = base.server->serverPort();
    base.mode = Mode::Serve;
    // The handler captures the index, not a reference to the base: m_bases may reallocate when
    // another base is added.
    connect(base.server, &QTcpServer::newConnection, this, [this, index] {
        auto* server = m_bases[index].server;
        while (auto* socket = server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, index, socket] { onReadyRead(index, socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer is keyed by socket address, so it has to go before the socket is
                // deleted; a later socket could get the same address and inherit stale bytes.
                // Deletion is deferred because this runs inside the socket's own signal.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    m_bases.push_back(base);
    // Comes after push_back(), since setMode() looks the base up by index. A base created as
    // Refuse has listened briefly by then, which is how it got its port.
    setMode(index, mode);
    return index;
}

void FakeScannerService::setMode(int base, Mode mode)
{
    auto& b = m_bases[base];
    b.mode = mode;
    if (mode == Mode::Refuse) {
        b.server->close();
    } else if (!b.server->isListening()) {
        // Reopens on the port it had before, so addresses already given to a client stay valid
        // after a spell of Refuse.
        b.server->listen(QHostAddress::LocalHost, b.port);
    }
}

FakeScannerService::Mode FakeScannerService::mode(int base) const
{
    return m_bases[base].mode;
}

quint16 FakeScannerService::port(int base) const
{
    return m_bases[base].port;
}

QString FakeScannerService::origin(int base) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port(base));
}

QString FakeScannerService::baseUrl(int base) const
{
    return origin(base) + QStringLiteral("/scanner");
}

QString FakeScannerService::audioUrl(int base, const QString& name, bool hls) const
{
    return baseUrl(base) + QStringLiteral("/audio/") + name +
           (hls ? QStringLiteral(".m3u8") : QStringLiteral(".mp3"));
}

QList<ScannerRequest> FakeScannerService::requestsTo(const QString& file) const
{
    QList<ScannerRequest> out;
    for (const auto& r : m_requests) {
        if (r.file == file) {
            out << r;
        }
    }
    return out;
}

const QStringList& FakeScannerService::endpoints()
{
    static const QStringList files{u"channels.php"_s,
                                   u"recent_calls.php"_s,
                                   u"queue_state.php"_s,
                                   u"main_channel_fallbacks.php"_s,
                                   u"queue_clear.php"_s,
                                   u"queue_reset.php"_s,
                                   u"queue_skip.php"_s,
                                   u"queue_hold.php"_s,
                                   u"queue_playback_mode.php"_s,
                                   u"channel_monitor_set.php"_s,
                                   u"channel_avoid_set.php"_s,
                                   u"main_channel_report_down.php"_s};
    return files;
}

QByteArray FakeScannerService::silentMp3(int frames)
{
    return mp3Silence(frames);
}

QByteArray FakeScannerService::hlsPlaylist(const QString& segment)
{
    // The segment length goes with the default of silentMp3(): 40 frames of about 26 ms come to
    // roughly 1.04 s. Change the two together.
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1."
           "045,\n" +
           segment.toUtf8() + "\n#EXT-X-ENDLIST\n";
}

void FakeScannerService::enqueueCall(qint64 userId, const OJson& call)
{
    // The first access creates the user's queue with its defaults. A call becomes current only
    // when nothing is current; later ones wait in order.
    auto& q = m_queues[userId];
    if (!q.current) {
        q.current = call;
    } else {
        q.queue.append(call);
    }
}

void FakeScannerService::setMonitored(qint64 userId, const QList<qint64>& channelIds)
{
    m_queues[userId].monitored = channelIds;
}

OJson FakeScannerService::queueState(qint64 userId, int limit) const
{
    // value() gives an unknown user a default queue without inserting one, so asking for state
    // leaves m_queues unchanged.
    const auto q = m_queues.value(userId);
    OJson queue = OJson::array();
    // The limit shortens only the listed calls; queue_count below still counts them all. With
    // three queued calls and a limit of 2, the list has two entries and the count is 3. A limit of
    // 0 or less lists none.
    for (qsizetype i = 0; i < q.queue.size() && i < limit; ++i) {
        queue.push_back(q.queue[i]);
    }
    OJson monitored = OJson::array();
    for (const auto id : q.monitored) {
        monitored.push_back(id);
    }
    OJson state;
    state["success"] = true;
    state["user_id"] = userId;
    state["current"] = q.current ? *q.current : OJson(nullptr);
    state["queue"] = queue;
    state["queue_count"] = q.queue.size();
    state["hold_channel_id"] = idOrNull(q.holdChannelId);
    state["manual_call_id"] = idOrNull(q.manualCallId);
    state["monitored_channel_ids"] = monitored;
    state["playback_mode"] = q.playbackMode.toStdString();
    state["meta"] = {{"autoplay_after_call_id", 0},
                     {"tone_latch_active", q.toneLatch},
                     {"tone_latch_start_call_id", 0},
                     {"cleared_after_call_id", q.clearedAfterCallId}};
    return state;
}

// Looks through the recent calls and the queues of all users, not just one; 0 when no call has a
// positive id.
qint64 FakeScannerService::newestCallId() const
{
    qint64 newest = 0;
    for (const auto& call : m_recentCalls) {
        newest = std::max(newest, idOf(call));
    }
    for (const auto& q : m_queues) {
        if (q.current) {
            newest = std::max(newest, idOf(*q.current));
        }
        for (const auto& call : q.queue) {
            newest = std::max(newest, idOf(call));
        }
    }
    return newest;
}

void FakeScannerService::onReadyRead(int base, QTcpSocket* socket)
{
    auto& buffer = m_buffers[socket];
    buffer += socket->readAll();
    ScannerRequest request;
    // A request may arrive in several pieces. Until takeRequest() reports a whole one, the bytes
    // stay in the buffer and nothing is recorded.
    if (!takeRequest(socket, buffer, request)) {
        return;
    }
    request.base = base;
    // A path without a slash is taken whole, because lastIndexOf() then gives -1 and the cut
    // starts at 0.
    request.file = request.path.mid(request.path.lastIndexOf(QLatin1Char('/')) + 1);
    request.fields = decodeForm(request.method == "POST" ? request.body : request.rawQuery);
    // Recorded before the mode is looked at, so tests can also count requests that were left
    // hanging or answered with an error.
    m_requests.append(request);

    switch (m_bases[base].mode) {
    case Mode::Hang:
        return;
    case Mode::CloseEarly:
        socket->disconnectFromHost();
        return;
    case Mode::Garbage:
        write(socket,
              ScannerReply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 200));
        return;
    case Mode::ServerError:
        write(socket, ScannerReply::json(
                          {{"success", false}, {"message", "Scanner backend unavailable."}}, 500));
        return;
    // Closing the server stops new connections only. A request on a connection accepted earlier
    // can still arrive in Refuse mode, and is served normally.
    case Mode::Refuse:
    case Mode::Serve:
        break;
    }
    if (!m_holdFile.isEmpty() && request.file == m_holdFile) {
        // serve() runs now, so a held POST changes the queue on arrival and only its reply is
        // late. The QPointer turns null if the client gives up and the socket is deleted
        // meanwhile.
        m_held.append({QPointer<QTcpSocket>(socket), serve(request)});
        return;
    }
    write(socket, serve(request));
}

void FakeScannerService::releaseHeld()
{
    m_holdFile.clear();
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, reply] : held) {
        if (socket) {
            write(socket, reply);
        }
    }
}

void FakeScannerService::write(QTcpSocket* socket, const ScannerReply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    // The data is only queued here; disconnectFromHost() waits for it to be written before it
    // closes.
    socket->write(out);
    socket->disconnectFromHost();
}

// The order of the checks matters. Audio is served without a key, and the key is checked before
// the scripts, so a wrong key gives 401 even for a scripted file. A script applies to both GET and
// POST and bypasses the queue logic, so a scripted command changes no state.
ScannerReply FakeScannerService::serve(const ScannerRequest& request)
{
    if (request.path.contains(QStringLiteral("/audio/"))) {
        if (request.file.endsWith(QStringLiteral(".mp3"))) {
            return ScannerReply::text(silentMp3(), 200, "audio/mpeg");
        }
        if (request.file.endsWith(QStringLiteral(".m3u8"))) {
            // Dropping the five characters of ".m3u8" turns "call.m3u8" into "call.mp3". The name
            // is relative, so the player fetches it from the same base.
            const auto segment = request.file.chopped(5) + QStringLiteral(".mp3");
            return ScannerReply::text(hlsPlaylist(segment), 200, "application/vnd.apple.mpegurl");
        }
        return ScannerReply::text("Not Found", 404, "text/plain");
    }
    if (request.field(QStringLiteral("api_key")) != m_key) {
        return ScannerReply::json({{"success", false}, {"error", "Invalid API key."}}, 401);
    }
    if (const auto it = m_scripts.find(request.file); it != m_scripts.end()) {
        return *it;
    }
    // A missing or non-numeric user_id becomes 0. Queue commands refuse that with 400, while
    // queue_state.php answers it with whatever is stored for user 0, normally an empty queue.
    const auto userId = request.field(QStringLiteral("user_id")).value_or(QString()).toLongLong();
    if (request.method == "GET") {
        if (request.file == u"channels.php") {
            return ScannerReply::json({{"success", true}, {"channels", m_channels}});
        }
        if (request.file == u"recent_calls.php") {
            return ScannerReply::json({{"success", true}, {"calls", m_recentCalls}});
        }
        if (request.file == u"queue_state.php") {
            const auto limit =
                request.field(QStringLiteral("limit")).value_or(QStringLiteral("75")).toInt();
            return ScannerReply::json(queueState(userId, limit));
        }
        if (request.file == u"main_channel_fallbacks.php") {
            return ScannerReply::json({{"success", true}, {"fallbacks", m_fallbacks}});
        }
    } else if (request.method == "POST") {
        return queueCommand(request, userId);
    }
    return ScannerReply::text("Not Found", 404, "text/plain");
}

ScannerReply FakeScannerService::queueCommand(const ScannerRequest& request, qint64 userId)
{
    if (userId < 1) {
        return ScannerReply::json({{"success", false}, {"error", "Missing user_id."}}, 400);
    }
    auto& q = m_queues[userId];
    const auto channelId =
        request.field(QStringLiteral("channel_id")).value_or(QString()).toLongLong();
    const bool enabled = request.field(QStringLiteral("enabled")) == QStringLiteral("1");
    const auto& file = request.file;
    if (file == u"queue_clear.php") {
        q.current.reset();
        q.queue.clear();
        q.manualCallId.reset();
        if (request.field(QStringLiteral("startup")) == QStringLiteral("1")) {
            q.clearedAfterCallId = newestCallId();
        }
    } else if (file == u"queue_reset.php") {
        // Monitored channels, playback mode and clearedAfterCallId survive a reset.
        q.current.reset();
        q.queue.clear();
        q.holdChannelId.reset();
        q.manualCallId.reset();
        q.toneLatch = false;
    } else if (file == u"queue_skip.php") {
        const auto callId =
            request.field(QStringLiteral("call_id")).value_or(QString()).toLongLong();
        // An id other than the current call's removes just that queued call. With 5 current and 6,
        // 7 queued, skipping 7 leaves 5 current with 6 waiting; skipping 5, or giving no id, makes
        // 6 current. An unknown id changes nothing.
        if (callId > 0 && !(q.current && idOf(*q.current) == callId)) {
            q.queue.removeIf([callId](const OJson& c) { return idOf(c) == callId; });
        } else {
            q.current.reset();
            if (!q.queue.isEmpty()) {
                q.current = q.queue.takeFirst();
            }
        }
    } else if (file == u"queue_hold.php") {
        // An explicit channel wins over the current call's. With neither, the existing hold stays
        // as it was; a current call without a channel_id clears it.
        if (!enabled) {
            q.holdChannelId.reset();
        } else if (channelId > 0) {
            q.holdChannelId = channelId;
        } else if (q.current) {
            q.holdChannelId = channelOf(*q.current);
        }
    } else if (file == u"queue_playback_mode.php") {
        const auto mode = request.field(QStringLiteral("playback_mode")).value_or(QString());
        // Checked before the assignment, so a rejected mode leaves the old one in force.
        if (mode != u"normal" && mode != u"tones_only") {
            return ScannerReply::json({{"success", false}, {"error", "Invalid playback mode."}},
                                      400);
        }
        q.playbackMode = mode;
    } else if (file == u"channel_monitor_set.php") {
        // Removing first keeps the list free of duplicates; enabling a channel that is already
        // monitored moves it to the end.
        q.monitored.removeAll(channelId);
        if (enabled && channelId > 0) {
            q.monitored.append(channelId);
        }
    } else if (file == u"channel_avoid_set.php") {
        q.monitored.removeAll(channelId);
        // Only waiting calls are dropped; the current one stays even if it is on this channel.
        // Calls without a channel_id have no value to compare and never match.
        q.queue.removeIf([channelId](const OJson& c) { return channelOf(c) == channelId; });
    } else if (file == u"main_channel_report_down.php") {
        for (auto& row : m_fallbacks) {
            // value() throws on anything but an object, hence the check before it.
            if (row.is_object() && row.value("channel_id", qint64(0)) == channelId) {
                row["active"] = true;
            }
        }
        return ScannerReply::json(
            {{"success", true}, {"message", "Thanks, the backup stream is on."}});
    } else {
        return ScannerReply::text("Not Found", 404, "text/plain");
    }
    // Reached by the commands that change the queue. The list uses the default limit, whatever
    // limit the request carried.
    return ScannerReply::json(queueState(userId));
}

void dropScannerRequests(FakeBackend& backend)
{
    // The body is one byte long while 4096 are announced, so the client can tell that the reply is
    // incomplete.
    ScriptedReply dropped;
    dropped.body = "{";
    dropped.announcedLength = 4096;
    for (const auto& file : FakeScannerService::endpoints()) {
        for (const char* method : {"GET", "POST"}) {
            backend.on(method, QStringLiteral("/scanner/") + file, dropped);
        }
    }
}

// ---- deployment ----

ScannerTestDeployment::ScannerTestDeployment(PreferenceStore& prefs, const QString& apiBase,
                                             const QString& scannerBase, const QString& scannerKey,
                                             const QStringList& builtInBases)
    : m_previousBuiltIn(ScannerApi::builtInBases())
{
    // The previous built-in list was saved in the initializer above, which must happen before this
    // call replaces it.
    ScannerApi::setBuiltInBasesForTest(builtInBases);
    auto catalog = TestEnv::catalogFor(apiBase);
    for (auto& d : catalog) {
        d.apiBaseURLString = apiBase;
        d.scannerBaseURLString = scannerBase;
        // An empty key keeps the one from the catalog.
        if (!scannerKey.isEmpty()) {
            d.scannerAPIKey = scannerKey;
        }
    }
    m_previous = &NelvoDeploymentStore::I();
    m_store = std::make_unique<NelvoDeploymentStore>(catalog, &prefs);
    // The selection is applied before the store is installed, so users of the global instance
    // never see it unselected.
    m_store->applySelection(QStringLiteral("quarnalerts"), {QStringLiteral("quarnalerts")});
    NelvoDeploymentStore::setInstanceForTest(m_store.get());
}

ScannerTestDeployment::~ScannerTestDeployment()
{
    // The earlier store goes back in before m_store is destroyed, which happens after this body;
    // the global pointer thus never refers to a deleted store. Nested deployments must end in
    // reverse order of creation.
    NelvoDeploymentStore::setInstanceForTest(m_previous);
    ScannerApi::setBuiltInBasesForTest(m_previousBuiltIn);
}
