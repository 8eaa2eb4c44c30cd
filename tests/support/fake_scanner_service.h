#pragma once

// FakeScannerService: a stand-in for the scanner-audio service, for every scanner test.
//
// Bases. The service listens on one or more loopback ports; each is a "base" of its own with
// the address "http://127.0.0.1:<port>/scanner" (baseUrl(i)). All bases share one state, so a
// client that fails over from base 0 to base 1 sees the same data. Each base has a behaviour
// that a test switches at any time with setMode():
//   Serve        answers as the service does (below);
//   Hang         accepts the connection, reads the request and never answers (a time-out);
//   Refuse       the port is closed: connecting is refused at once;
//   Garbage      answers 200 with an HTML page (a body that is not JSON);
//   ServerError  answers 500 with {"success": false, "message": "Scanner backend unavailable."};
//   CloseEarly   closes the connection after the request, before any header (a socket error).
//
// Key. Every request must carry api_key (query of a GET, form field of a POST) equal to key()
// (the test deployment's key by default); otherwise 401 {"success": false, "error": "Invalid API
// key."}.
//
// Endpoints (any path ending in the file name; requests are routed by the last path segment):
//   GET  channels.php                the channels set by setChannels(), {"success": true,
//   "channels": [...]} GET  recent_calls.php            the calls set by setRecentCalls(),
//   {"success": true, "calls": [...]} GET  queue_state.php             the queue of user_id (see
//   below), at most "limit" queued calls GET  main_channel_fallbacks.php  the rows set by
//   setFallbacks(), {"success": true, "fallbacks": [...]} POST queue_clear.php             empties
//   current and queue; with startup=1 remembers the newest
//                                    known call id as meta.cleared_after_call_id
//   POST queue_reset.php             empties the queue, releases hold and manual call, ends the
//   tone latch POST queue_skip.php              drops call_id (or, without it, the current call);
//   the next queued
//                                    call becomes current
//   POST queue_hold.php              enabled=1 holds channel_id (else the current call's channel);
//                                    enabled=0 releases
//   POST queue_playback_mode.php     "normal" or "tones_only"; anything else 400 with an error
//   POST channel_monitor_set.php     adds or removes channel_id from the monitored ids
//   POST channel_avoid_set.php       avoids channel_id: unmonitors it and drops its queued calls
//   POST main_channel_report_down.php marks the fallback row of channel_id active
//   Every queue command answers with the user's queue state:
//     {"success": true, "user_id", "current", "queue", "queue_count", "hold_channel_id",
//      "manual_call_id", "monitored_channel_ids", "playback_mode", "meta": {...}}
// Feed a user's queue with enqueueCall(); read it back with queueState().
// script(file, reply) answers one endpoint with a fixed reply instead (reply-rule tests).
//
// Audio. GET audio/<name>.mp3 serves a short MPEG-1 Layer III file of silence built in code
// (silentMp3(), "audio/mpeg"); GET audio/<name>.m3u8 serves an HLS playlist
// ("application/vnd.apple.mpegurl") whose one segment is audio/<name>.mp3. audioUrl(i, name, hls)
// gives the full address on a base.
//
// Requests. Every request is recorded with the base it reached (requests(), requestsTo(file)).
//
// ScannerTestDeployment installs a deployment store whose API base and scanner base are the
// given addresses (the rest as TestEnv's test deployment), for the tests of the scanner client.
// The scanner client's compiled-in addresses, which it asks after the deployment's, are
// replaced too: by a loopback port where nothing listens, unless the test names its own.

#include "platform/http.h"
#include "support/received_request.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

class FakeBackend;
class QTcpServer;
class QTcpSocket;
class NelvoDeploymentStore;
class PreferenceStore;

// A request as it reached a base; its path is "/scanner/queue_state.php".
struct ScannerRequest : ReceivedRequest {
    int base = -1;
    QString file;                              // "queue_state.php"
    QList<std::pair<QString, QString>> fields; // query of a GET, form of a POST, decoded, in order

    std::optional<QString> field(const QString& name) const;
    QStringList fieldNames() const;
};

struct ScannerReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    static ScannerReply json(const nlohmann::ordered_json& body, int status = 200);
    static ScannerReply text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = "text/html");
};

class FakeScannerService : public QObject {
    Q_OBJECT
public:
    enum class Mode { Serve, Hang, Refuse, Garbage, ServerError, CloseEarly };

    explicit FakeScannerService(int bases = 1, QObject* parent = nullptr);
    ~FakeScannerService() override;

    // Opens one more base; its index.
    int addBase(Mode mode = Mode::Serve);
    void setMode(int base, Mode mode);
    Mode mode(int base) const;
    int baseCount() const { return static_cast<int>(m_bases.size()); }
    quint16 port(int base) const;
    QString origin(int base) const;  // "http://127.0.0.1:<port>"
    QString baseUrl(int base) const; // origin + "/scanner"
    QString audioUrl(int base, const QString& name, bool hls = false) const;

    void setKey(const QString& key) { m_key = key; }
    QString key() const { return m_key; }

    void setChannels(const nlohmann::ordered_json& channels) { m_channels = channels; }
    void setRecentCalls(const nlohmann::ordered_json& calls) { m_recentCalls = calls; }
    void setFallbacks(const nlohmann::ordered_json& fallbacks) { m_fallbacks = fallbacks; }
    void enqueueCall(qint64 userId, const nlohmann::ordered_json& call);
    void setMonitored(qint64 userId, const QList<qint64>& channelIds);
    nlohmann::ordered_json queueState(qint64 userId, int limit = 75) const;

    void script(const QString& file, const ScannerReply& reply) { m_scripts.insert(file, reply); }
    // Replies to the file are worked out when each request arrives (the state of that moment)
    // but held back until releaseHeld(), which sends them and stops holding: a late reply.
    void holdReplies(const QString& file) { m_holdFile = file; }
    int heldCount() const { return int(m_held.size()); }
    void releaseHeld();
    void clearScripts() { m_scripts.clear(); }

    const QList<ScannerRequest>& requests() const { return m_requests; }
    QList<ScannerRequest> requestsTo(const QString& file) const;
    void clearRequests() { m_requests.clear(); }

    // The endpoints' file names, as listed above.
    static const QStringList& endpoints();
    // A short MP3 of silence: frames of 26 ms each.
    static QByteArray silentMp3(int frames = 40);
    static QByteArray hlsPlaylist(const QString& segment);

private:
    struct Base {
        QTcpServer* server = nullptr;
        quint16 port = 0;
        Mode mode = Mode::Serve;
    };
    struct UserQueue {
        std::optional<nlohmann::ordered_json> current;
        QList<nlohmann::ordered_json> queue;
        std::optional<qint64> holdChannelId;
        std::optional<qint64> manualCallId;
        QList<qint64> monitored;
        QString playbackMode = QStringLiteral("normal");
        bool toneLatch = false;
        qint64 clearedAfterCallId = 0;
    };

    void listen(int base);
    void onReadyRead(int base, QTcpSocket* socket);
    ScannerReply serve(const ScannerRequest& request);
    ScannerReply queueCommand(const ScannerRequest& request, qint64 userId);
    void write(QTcpSocket* socket, const ScannerReply& reply);
    qint64 newestCallId() const;

    std::vector<Base> m_bases;
    QString m_key;
    nlohmann::ordered_json m_channels = nlohmann::ordered_json::array();
    nlohmann::ordered_json m_recentCalls = nlohmann::ordered_json::array();
    nlohmann::ordered_json m_fallbacks = nlohmann::ordered_json::array();
    QHash<qint64, UserQueue> m_queues;
    QHash<QString, ScannerReply> m_scripts;
    QList<ScannerRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QString m_holdFile;
    QList<std::pair<QPointer<QTcpSocket>, ScannerReply>> m_held;
};

// Every endpoint of the service under "/scanner/" on the fake backend, asked by GET or POST, gets
// a reply cut short (a connection that drops): a scanner base on the backend's own host that the
// scanner client has to move on from.
void dropScannerRequests(FakeBackend& backend);

// Points the deployment in use at the given API base and scanner base for its lifetime (the
// other fields as TestEnv's test deployment). Create it after the TestEnv it relies on.
// builtInBases take the place of the scanner client's compiled-in addresses for as long, so
// that a test whose bases all fail never goes on to the real service's host.
class ScannerTestDeployment {
public:
    ScannerTestDeployment(PreferenceStore& prefs, const QString& apiBase,
                          const QString& scannerBase, const QString& scannerKey = {},
                          const QStringList& builtInBases = {deadBase()});
    ~ScannerTestDeployment();
    ScannerTestDeployment(const ScannerTestDeployment&) = delete;
    ScannerTestDeployment& operator=(const ScannerTestDeployment&) = delete;

    // A loopback port that nobody can listen on without privileges: connecting is refused.
    static QString deadBase() { return QStringLiteral("http://127.0.0.1:9/scanner"); }

private:
    NelvoDeploymentStore* m_previous = nullptr; // TestEnv's store, installed again at the end
    QStringList m_previousBuiltIn;
    std::unique_ptr<NelvoDeploymentStore> m_store;
};
