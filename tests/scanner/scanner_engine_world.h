/*
 * Builds a complete scanner engine that a test can drive step by step. The World constructor signs
 * a user in, sets the default replies and creates the engine; a test then calls start, moves on
 * with tick or refreshNow, and reads the state, player logs, errors and recorded requests.
 * Scheduler time moves by hand, while loopback replies arrive through the real event loop, so each
 * step ends by waiting for the engine to settle. The set of bootstrapped users is static, so World
 * empties it at both ends.
 */
#pragma once

// The live engine's test world: the fake scanner service and backend over loopback, scripted
// players whose logs tell which call played, the hand-driven scheduler and a session of its own.
#include "backend/api.h"
#include "backend/app_session.h"
#include "backend/zel_user.h"
#include "platform/scheduler.h"
#include "scanner/scanner_engine.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/fake_players.h"
#include "support/fake_scanner_service.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using OJson = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {
// The session, the monitored channels and the bootstrapped set all use this id; they must agree
// for the replies to belong to the signed-in user.
constexpr qint64 kUser = 7;
const QString kToken = QStringLiteral("tok-123");

// The engine's scanner service over loopback; listener reports go to the fake backend.
class LoopbackService final : public ScannerService {
public:
    LoopbackService(Scheduler& scheduler, QString apiBase)
        : m_api(scheduler), m_apiBase(std::move(apiBase))
    {
    }

    // This and the other overrides forward to m_api, except sendListenerReport.
    QCoro::Task<QList<ScannerChannel>> fetchChannels() override { return m_api.fetchChannels(); }
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override { return m_api.fetchRecentCalls(); }
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId) override
    {
        return m_api.fetchQueueState(userId);
    }
    QCoro::Task<QList<ScannerMainChannelFallback>> fetchMainChannelFallbacks(qint64 userId) override
    {
        return m_api.fetchMainChannelFallbacks(userId);
    }
    QCoro::Task<ScannerQueueState> clearQueue(qint64 userId) override
    {
        return m_api.clearQueue(userId);
    }
    QCoro::Task<ScannerQueueState> resetQueue(qint64 userId) override
    {
        return m_api.resetQueue(userId);
    }
    QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId) override
    {
        return m_api.skipQueue(userId, callId);
    }
    QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                std::optional<qint64> channelId) override
    {
        return m_api.setQueueHold(userId, enabled, channelId);
    }
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode) override
    {
        return m_api.setPlaybackMode(userId, std::move(mode));
    }
    QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId) override
    {
        return m_api.setChannelAvoid(userId, channelId);
    }
    QCoro::Task<void> setChannelMonitor(qint64 userId, qint64 channelId, bool enabled) override
    {
        return m_api.setChannelMonitor(userId, channelId, enabled);
    }
    QCoro::Task<QString> reportMainChannelDown(qint64 userId, qint64 channelId) override
    {
        return m_api.reportMainChannelDown(userId, channelId);
    }
    std::optional<QString> resolveAudioUri(const std::optional<QString>& text) override
    {
        return m_api.resolveAudioUri(text);
    }
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray body, QString token) override
    {
        // Built with m_apiBase instead of going through m_api, which is what steers the report to
        // the fake backend. The request is a local of the coroutine, so it stays alive while the
        // send is suspended.
        const auto request = ScannerApiService::listenerRequest(std::move(body), token, m_apiBase);
        co_return co_await Api::send(request);
    }

private:
    ScannerApiService m_api;
    QString m_apiBase;
};

// The call id an address plays ("…/audio/c12.mp3" → 12).
inline qint64 idOf(const QUrl& url)
{
    // Matches the path only, so a query after the file name does not matter. Any other address,
    // such as a fallback stream ending in "/a.m3u8", gives -1.
    static const QRegularExpression name(QStringLiteral("/c(\\d+)\\.mp3$"));
    const auto m = name.match(url.path());
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

inline QList<qint64> playedIds(const ScriptedPlayer::Log& log)
{
    // Keeps play order and repeats: c12, a stream, then c12 again gives 12, -1, 12.
    QList<qint64> out;
    for (const auto& url : log.played()) {
        out << idOf(url);
    }
    return out;
}

// A queued call; its audio address names the call, so the player's log tells which call played.
inline OJson callJson(qint64 id, qint64 channel, bool tones = false, const QString& startedAt = {})
{
    // Id 12 yields an address ending in "/c12.mp3", which idOf turns back into 12; change the two
    // together.
    OJson c{{"id", id},
            {"channel_id", channel},
            {"audio_url",
             QStringLiteral("http://127.0.0.1:9/scanner/audio/c%1.mp3").arg(id).toStdString()},
            {"tones_detected", tones}};
    // With no start time the key is left out altogether, not sent as an empty string.
    if (!startedAt.isEmpty()) {
        c["started_at"] = startedAt.toStdString();
    }
    return c;
}

inline ScannerMainChannelFallback backupRow(qint64 channel, const QString& address,
                                            bool active = true)
{
    // Goes through fromJson so that the record is parsed from the same field names the service
    // replies use.
    return ScannerMainChannelFallback::fromJson(
        OJson{{"channel_id", channel}, {"active", active}, {"stream_url", address.toStdString()}});
}

inline bool waitUntil(const std::function<bool()>& condition, int ms = 15000)
{
    // Runs the event loop while waiting, so network replies can arrive. The limit is real time,
    // not the manual clock; it returns as soon as the condition holds and gives false on timeout.
    return QTest::qWaitFor(condition, ms);
}

// Member order matters: deployment reads env and service, api uses time and backend, and the
// engine uses api, time and session. Each must be declared after what it depends on.
struct World {
    TestEnv env;
    FakeScannerService service;
    FakeBackend backend;
    ScannerTestDeployment deployment{env.prefs(), service.origin(0) + QStringLiteral("/v2"),
                                     service.baseUrl(0)};
    ManualScheduler time;
    AppSession session;
    LoopbackService api{time, backend.origin() + QStringLiteral("/v2")};
    // The logs are shared with the players, so they can still be read after the engine and its
    // players are gone.
    std::shared_ptr<ScriptedPlayer::Log> liveLog = std::make_shared<ScriptedPlayer::Log>();
    std::shared_ptr<ScriptedPlayer::Log> fallbackLog = std::make_shared<ScriptedPlayer::Log>();
    // Borrowed pointers to players the engine owns; they are valid only while that engine lives,
    // and makeEngine replaces them.
    ScriptedPlayer* live = nullptr;
    ScriptedPlayer* fallback = nullptr;
    std::unique_ptr<ScannerEngine> engine;
    QStringList errors; // every banner text shown, in order

    World()
    {
        // An earlier World in the same process may have left ids here, which would change how this
        // engine starts.
        ScannerEngine::bootstrappedQueueUserIds().clear();
        ZelUser user;
        user.id = kUser;
        session.setUser(user);
        session.setToken(kToken);
        backend.onJson("POST", QStringLiteral("/v2/scanner_listener.php"), {{"allowed", true}});
        // The defaults overlap on purpose-built ids: channel 3 is listed, monitored and has a
        // fallback, channel 4 has only a fallback, and channel 5 is only monitored.
        service.setChannels(OJson::array({{{"id", 3}, {"name", "Fire"}}}));
        service.setMonitored(kUser, {3, 5});
        service.setFallbacks(OJson::array(
            {{{"channel_id", 3}, {"active", true}, {"stream_url", "https://feeds.example/a.m3u8"}},
             {{"channel_id", 4},
              {"active", true},
              {"stream_url", "https://feeds.example/b.mp3"}}}));
        // Comes last so that the engine is created with the user, token and replies already in
        // place.
        makeEngine();
    }
    ~World()
    {
        // The engine goes first, so that clearing the session does not reach a live engine.
        engine.reset();
        session.clear();
        ScannerEngine::bootstrappedQueueUserIds().clear();
    }
    void makeEngine()
    {
        // A second call gives fresh logs and players but keeps errors, the session and the
        // bootstrapped set, much like a restart within one run. The new engine is built before the
        // old one is destroyed.
        liveLog = std::make_shared<ScriptedPlayer::Log>();
        fallbackLog = std::make_shared<ScriptedPlayer::Log>();
        auto l = std::make_unique<ScriptedPlayer>(liveLog);
        auto f = std::make_unique<ScriptedPlayer>(fallbackLog);
        // The raw pointers must be taken before the moves below, which leave l and f null.
        live = l.get();
        fallback = f.get();
        // The clock function reads the same manual time as the scheduler, so timestamps and timers
        // advance together.
        engine = std::make_unique<ScannerEngine>(api, std::move(l), std::move(f), time, session,
                                                 [this] { return time.now(); });
        QObject::connect(engine.get(), &ScannerEngine::changed, engine.get(), [this] {
            const auto& text = engine->state().errorText;
            // The signal also fires while a banner stays up, so a text equal to the last one is
            // skipped: A, A, B, A is stored as A, B, A.
            if (text && (errors.isEmpty() || errors.last() != *text)) {
                errors << *text;
            }
        });
    }
    const ScannerEngineState& s() const { return engine->state(); }
    OJson call(qint64 id, qint64 channel, bool tones = false, const QString& startedAt = {})
    {
        return callJson(id, channel, tones, startedAt);
    }
    ScannerCall record(qint64 id, qint64 channel)
    {
        return ScannerCall::fromJson(call(id, channel));
    }
    // Starts the engine with the user's queue already cleared in this run (unless asked not
    // to) and waits for its first refresh.
    bool start(bool bootstrapped = true)
    {
        if (bootstrapped) {
            ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
        }
        engine->start();
        // Being settled is not enough, since that can also be true before the first refresh
        // begins; lastUpdated shows that one has finished.
        return waitUntil([this] { return s().lastUpdated.has_value() && settled(); });
    }
    bool settled() const { return !s().refreshInFlight && !s().actionBusy; }
    bool tick(std::chrono::milliseconds by)
    {
        time.advance(by);
        // Advancing time may start requests, whose replies need the event loop. If nothing is in
        // flight, this returns at once.
        return waitUntil([this] { return settled(); });
    }
    bool refreshNow()
    {
        // Waits for the refresh task itself, so false here means that a refresh or action is still
        // marked as running.
        awaitTask(engine->refresh(false));
        return settled();
    }
    int count(const QString& file) const { return int(service.requestsTo(file).size()); }
    QList<RecordedRequest> reports() const
    {
        // The same path the constructor registers a reply for; sendListenerReport posts there.
        return backend.requestsTo(QStringLiteral("/v2/scanner_listener.php"));
    }
};

// Merges the state's keys into the top level beside "success" instead of nesting them. A "success"
// key in the state wins, so passing false there produces a failure reply.
inline QByteArray queueReply(const OJson& state)
{
    OJson out{{"success", true}};
    for (const auto& [k, v] : state.items()) {
        out[k] = v;
    }
    return QByteArray::fromStdString(out.dump());
}
} // namespace
