#include "scanner/scanner_engine.h"

#include "backend/app_session.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine_internal.h"

#include <chrono>

using namespace std::chrono_literals;
using namespace ScannerEngineParts;

namespace {
const QString kPlayerSilent = QStringLiteral("The audio player did not answer.");

// A player's own failure: its text is shown as the player gave it.
class PlayerError final : public AppError {
public:
    using AppError::AppError;
    QString fullText() const override { return message(); }
};
} // namespace

// ---- waiting for a player ----

struct ScannerEngine::PlayerWait {
    std::function<bool(const AudioPlayer&)> carriedOut;
    std::coroutine_handle<> waiting;
    bool done = false;
    std::optional<QString> error;
    ScheduledHandle deadline;
};

namespace {
struct WaitAwaiter {
    std::shared_ptr<void> keep;
    bool* done;
    std::coroutine_handle<>* waiting;
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { *waiting = h; }
    void await_resume() const noexcept {}
};
} // namespace

AudioPlayer* ScannerEngine::player(Role role) const
{
    return role == Role::live ? m_livePlayer.get() : m_fallbackPlayer.get();
}

QCoro::Task<void> ScannerEngine::playerCommand(Role role, PlayerCheck carriedOut,
                                               std::function<void(AudioPlayer&)> command)
{
    auto* p = player(role);
    if (!p) {
        co_return;
    }
    // A newer command replaces a waiting one; the older caller goes on and finds that it has
    // been overtaken by its generation check.
    resolveWait(role, std::nullopt);
    auto wait = std::make_shared<PlayerWait>();
    wait->carriedOut = std::move(carriedOut);
    m_waits[int(role)] = wait;
    command(*p);
    if (!wait->done && m_waits[int(role)] == wait && wait->carriedOut(*p)) {
        resolveWait(role, std::nullopt);
    }
    if (!wait->done) {
        wait->deadline =
            m_scheduler.after(playerAnswerDeadline, this, [this, role, w = wait.get()] {
                if (m_waits[int(role)].get() == w) {
                    resolveWait(role, kPlayerSilent);
                }
            });
    }
    WaitAwaiter awaiter{wait, &wait->done, &wait->waiting};
    co_await awaiter;
    if (wait->error) {
        throw PlayerError(*wait->error);
    }
}

void ScannerEngine::resolveWait(Role role, std::optional<QString> error)
{
    auto wait = std::move(m_waits[int(role)]);
    m_waits[int(role)].reset();
    if (!wait || wait->done) {
        return;
    }
    wait->done = true;
    wait->error = std::move(error);
    if (wait->deadline) {
        wait->deadline->cancel();
    }
    if (auto h = std::exchange(wait->waiting, {})) {
        h.resume();
    }
}

void ScannerEngine::onPlayerState(Role role, AudioPlayer::State state)
{
    if (m_disposed) {
        return;
    }
    if (role == Role::live) {
        if (state == AudioPlayer::State::playing) {
            // Whether it is heard is for the sound check to say: a stream that hangs says it
            // plays as soon as it is asked to.
            checkSound();
        } else {
            m_s.playing = false;
        }
    } else {
        m_s.fallbackPlaying = state == AudioPlayer::State::playing;
    }
    update();
    const auto& wait = m_waits[int(role)];
    if (wait && !wait->done && player(role) && wait->carriedOut(*player(role))) {
        resolveWait(role, std::nullopt);
    }
}

void ScannerEngine::onPlayerError(Role role, const QString& message)
{
    if (m_disposed) {
        return;
    }
    if (m_waits[int(role)]) {
        resolveWait(role, message);
        return;
    }
    if (role != Role::live || !LivePlayback::loadedCallId(m_s.live)) {
        return;
    }
    // A loaded call whose source failed later would otherwise hold live monitoring forever
    // (it never completes). A live call is tried once more and then passed over; a replay the
    // user chose is unloaded, and live audio goes on, as when it stalls.
    const auto call = *LivePlayback::shownCall(m_s.live);
    if (!LivePlayback::isManual(m_s.live)) {
        // Neither a source refused for what it is nor a call given up as too slow, having
        // sounded what came, is asked for again: it would come the same.
        liveCallFailed(call, message, !m_livePlayer->lastErrorIsFinal() && !m_soundingWhatCame);
        return;
    }
    replayFailed(message);
}

// ---- the live player's state ----

bool ScannerEngine::moveTo(LivePlayback::State next)
{
    using namespace LivePlayback;
    const auto from = kindOf(m_s.live);
    const auto to = kindOf(next);
    if (!allowed(from, to)) {
        qWarning("[scanner] live playback may not go from %s to %s", nameOf(from), nameOf(to));
        return false;
    }
    m_s.live = std::move(next);
    if (const auto* p = std::get_if<Playing>(&m_s.live); !p || !p->awaitingSound) {
        m_startupWatchdog.reset();
    }
    m_s.currentCall = shownCall(m_s.live);
    m_s.manualPlayback = isManual(m_s.live);
    return true;
}

void ScannerEngine::finishedNoLongerListed()
{
    LivePlayback::dropMarks(m_s.finished, true, false);
}

void ScannerEngine::skipAnswered(qint64 callId)
{
    if (m_s.finished && m_s.finished->id == callId) {
        m_s.finished.reset();
    }
}

// ---- life cycle ----

ScannerEngine::ScannerEngine(ScannerService& service, std::unique_ptr<AudioPlayer> livePlayer,
                             std::unique_ptr<AudioPlayer> fallbackPlayer, Scheduler& scheduler,
                             const AppSession& session, Clock now, QObject* parent)
    : QObject(parent), m_service(service), m_livePlayer(std::move(livePlayer)),
      m_fallbackPlayer(std::move(fallbackPlayer)), m_scheduler(scheduler), m_session(session),
      m_now(std::move(now))
{
    const auto micros = this->now().toMSecsSinceEpoch() * 1000;
    m_s.listenerSessionBase = QStringLiteral("android-") + QString::number(micros);
}

ScannerEngine::~ScannerEngine()
{
    dispose();
}

QSet<qint64>& ScannerEngine::bootstrappedQueueUserIds()
{
    static QSet<qint64> ids;
    return ids;
}

void ScannerEngine::start()
{
    if (m_started || m_disposed) {
        return;
    }
    m_started = true;
    m_listenerTimer = m_scheduler.every(listenerInterval, this, [this] {
        Detached::run(reportListenerPlayback(), "[scanner] listener report failed:");
    });
    // The players keep a stopped or completed source loaded by contract; there is nothing
    // else to configure on this platform.
    m_livePlayer->setOnStateChanged([this](AudioPlayer::State s) { onPlayerState(Role::live, s); });
    m_livePlayer->setOnCompleted(
        [this] { Detached::run(handlePlaybackCompleted(), "[scanner] completion failed:"); });
    m_livePlayer->setOnError([this](const QString& m) { onPlayerError(Role::live, m); });
    m_fallbackPlayer->setOnStateChanged(
        [this](AudioPlayer::State s) { onPlayerState(Role::fallback, s); });
    m_fallbackPlayer->setOnError([this](const QString& m) { onPlayerError(Role::fallback, m); });
    Detached::run(boot(), "[scanner] boot failed:");
}

void ScannerEngine::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_replyWaitTimer.reset();
    m_listenerTimer.reset();
    m_refreshTimer.reset();
    m_startupWatchdog.reset();
    m_soundTimer.reset();
    m_syncSoon.reset();
    m_noticeTimer.reset();
    // Whatever is on its way finds the engine closed and leaves these alone.
    m_s.refreshInFlight = false;
    m_s.listenerReportInFlight = false;
    for (auto* p : {m_livePlayer.get(), m_fallbackPlayer.get()}) {
        if (p) {
            p->setOnStateChanged({});
            p->setOnCompleted({});
            p->setOnError({});
        }
    }
    // Whatever waits for a player goes on now and finds the engine closed.
    resolveWait(Role::live, std::nullopt);
    resolveWait(Role::fallback, std::nullopt);
    // Whoever waits for a refresh to end goes on now and finds the engine closed.
    resumeRefreshWaiters();
    for (auto* p : {m_livePlayer.get(), m_fallbackPlayer.get()}) {
        if (p) {
            p->stop();
        }
    }
    m_livePlayer.reset();
    m_fallbackPlayer.reset();
}

void ScannerEngine::update()
{
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

void ScannerEngine::onResumed()
{
    if (m_started && !m_disposed) {
        Detached::run(refresh(false), "[scanner] resume refresh failed:");
    }
}

void ScannerEngine::setErrorText(std::optional<QString> text)
{
    if (m_disposed) {
        return;
    }
    m_s.errorText = std::move(text);
    update();
}

void ScannerEngine::dismissAutoReleasedHoldBanner()
{
    if (m_disposed) {
        return;
    }
    m_s.autoReleasedHoldBannerChannelId.reset();
    update();
}

// ---- what the session and the queue allow ----

qint64 ScannerEngine::effectiveUserId() const
{
    const qint64 id = m_session.user() ? m_session.user()->id : m_session.dispatcherId();
    return id < 1 ? 0 : id;
}

QString ScannerEngine::userToken() const
{
    return m_session.bearerToken();
}

bool ScannerEngine::isLiveMonitoringArmed() const
{
    if (effectiveUserId() == 0 || (!m_refreshTimer && !m_s.queueState) || m_s.liveStoppedByUser()) {
        return false;
    }
    return !m_s.manualPlayback;
}

std::chrono::milliseconds ScannerEngine::refreshInterval() const
{
    return m_s.queueState && m_s.queueState->playbackMode == kTonesOnly ? 1s : 5s;
}

std::chrono::milliseconds ScannerEngine::recentCallsRefreshInterval() const
{
    return m_s.queueState && m_s.queueState->playbackMode == kTonesOnly ? 12s : 5s;
}

QSet<qint64> ScannerEngine::monitoredChannelIds() const
{
    if (!m_s.queueState) {
        return {};
    }
    return QSet<qint64>(m_s.queueState->monitoredChannelIds.begin(),
                        m_s.queueState->monitoredChannelIds.end());
}

bool ScannerEngine::isCallPlayable(const ScannerCall& call) const
{
    return !m_s.history.contains(call) && playableButForHistory(call);
}

bool ScannerEngine::playableButForHistory(const ScannerCall& call) const
{
    const auto id = call.callId;
    if (sameId(m_s.skipPendingCallId(), id) || sameId(m_s.completedCallId(), id)) {
        return false;
    }
    if (!call.channelId || !monitoredChannelIds().contains(*call.channelId)) {
        return false;
    }
    const auto& q = m_s.queueState;
    if (q && q->holdChannelId && *q->holdChannelId > 0 && *call.channelId != *q->holdChannelId) {
        return false;
    }
    const auto meta = q ? q->meta : std::nullopt;
    if (id <= (meta ? meta->autoplayAfterCallId : 0)) {
        return false;
    }
    if (!q || q->playbackMode != kTonesOnly) {
        return true;
    }
    if (!meta || !meta->toneLatchActive) {
        return call.tonesDetected;
    }
    return meta->toneLatchStartCallId >= 1 && id >= meta->toneLatchStartCallId;
}

QList<ScannerCall> ScannerEngine::listedCalls() const
{
    if (!m_s.queueState) {
        return {};
    }
    const auto& q = *m_s.queueState;
    QList<ScannerCall> all;
    if (!q.manualCallId && q.current) {
        all << *q.current;
    }
    all << q.queue;
    QSet<qint64> seen;
    QList<ScannerCall> listed;
    for (const auto& c : all) {
        if (!seen.contains(c.callId)) {
            seen.insert(c.callId);
            listed << c;
        }
    }
    return listed;
}

QList<ScannerCall> ScannerEngine::autoplayCandidateCalls() const
{
    QList<ScannerCall> playable;
    for (const auto& c : listedCalls()) {
        if (isCallPlayable(c)) {
            playable << c;
        }
    }
    return m_s.sequence.ordered(playable, now());
}

std::optional<ScannerCall> ScannerEngine::effectiveLiveCurrentCall() const
{
    if (!m_s.queueState || !m_s.queueState->manualCallId) {
        const auto candidates = autoplayCandidateCalls();
        if (!candidates.isEmpty() && m_s.sequence.mayStart(candidates.first(), now())) {
            return candidates.first();
        }
        return std::nullopt;
    }
    const auto& current = m_s.queueState->current;
    if (current && isCallPlayable(*current)) {
        return current;
    }
    return std::nullopt;
}

std::optional<ScannerCall> ScannerEngine::displayedCall() const
{
    return m_s.currentCall ? m_s.currentCall : effectiveLiveCurrentCall();
}

LiveAudio ScannerEngine::liveAudio() const
{
    using namespace LivePlayback;
    const auto failedBefore = [this](const ScannerCall& call, bool manual) {
        return !manual && m_liveFailures.contains(call.callId);
    };
    if (const auto* s = std::get_if<Starting>(&m_s.live)) {
        return failedBefore(s->call, s->manual) ? LiveAudio::retrying : LiveAudio::loading;
    }
    if (const auto* p = std::get_if<Playing>(&m_s.live)) {
        if (!p->awaitingSound) {
            return m_s.playing ? LiveAudio::playing : LiveAudio::paused;
        }
        // A second try that was heard and then went quiet is loading, not being tried again.
        const bool heard = m_heardThisTry && m_watchCallId == p->call.callId;
        return failedBefore(p->call, p->manual) && !heard ? LiveAudio::retrying
                                                          : LiveAudio::loading;
    }
    if (const auto* idle = std::get_if<Idle>(&m_s.live)) {
        if (idle->shown && failedBefore(*idle->shown, false)) {
            return LiveAudio::retrying;
        }
        // Live audio is armed and holds nothing: the call it is on starts now.
        if (!idle->shown && effectiveLiveCurrentCall()) {
            return LiveAudio::loading;
        }
    }
    return m_s.currentCall ? LiveAudio::paused : LiveAudio::none;
}
