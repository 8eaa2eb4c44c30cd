#include "scanner/scanner_engine.h"

#include "backend/app_session.h"
#include "backend/json_read.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "scanner/scanner_api.h"

#include <QDebug>
#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {
const QString kNeedsUser = QStringLiteral("Scanner requires a signed-in user.");
const QString kAudioUrlMissing = QStringLiteral("Audio URL missing for this call.");
const QString kAudioStalled = QStringLiteral("Audio stalled.");
const QString kAudioBuffering =
    QStringLiteral("Audio is buffering. Waiting for this recording to finish.");
const QString kPlayerSilent = QStringLiteral("The audio player did not answer.");
const QString kTonesOnly = QStringLiteral("tones_only");

QString noProgressText()
{
    return QStringLiteral("Its audio made no progress for %1 seconds.")
        .arg(std::chrono::seconds(ScannerEngine::stallLimit).count());
}
const QString kRanPastItsEnd = QStringLiteral("Its audio ran past its end without finishing.");

// Which call could not be played, in the words the panel uses for it, and why.
QString skippedCallText(const ScannerCall& call, const QString& reason)
{
    QString which = call.resolvedChannelName();
    if (const auto at = call.localStartedTime(); at && !at->trimmed().isEmpty()) {
        which += QStringLiteral(" at ") + at->trimmed();
    }
    return QStringLiteral("Could not play the call on %1 (%2). It was skipped, and live audio "
                          "goes on with the next call.")
        .arg(which, reason.trimmed());
}

// A player's own failure: its text is shown as the player gave it.
class PlayerError final : public AppError {
public:
    using AppError::AppError;
    QString fullText() const override { return message(); }
};

QCoro::Task<void> runLogged(QCoro::Task<void> task, QByteArray tag)
{
    // Nothing may escape a task that nobody awaits.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8(tag) + fullText(e);
    }
}

bool sameId(const std::optional<qint64>& a, qint64 b)
{
    return a && *a == b;
}

std::function<bool(const AudioPlayer&)> inState(AudioPlayer::State state)
{
    return [state](const AudioPlayer& p) { return p.state() == state; };
}

// A play request is taken once the player holds the new source; starting to sound is what the
// start-up watchdog looks after.
std::function<bool(const AudioPlayer&)> holds(const QUrl& url)
{
    return [url](const AudioPlayer& p) { return p.source() == url; };
}
} // namespace

// ---- the scanner service of the program ----

QCoro::Task<QList<ScannerChannel>> ScannerApiService::fetchChannels()
{
    return ScannerApi::fetchChannels();
}
QCoro::Task<QList<ScannerCall>> ScannerApiService::fetchRecentCalls()
{
    return ScannerApi::fetchRecentCalls();
}
QCoro::Task<ScannerQueueState> ScannerApiService::fetchQueueState(qint64 userId)
{
    return ScannerApi::fetchQueueState(userId);
}
QCoro::Task<QList<ScannerMainChannelFallback>>
ScannerApiService::fetchMainChannelFallbacks(qint64 userId)
{
    return ScannerApi::fetchMainChannelFallbacks(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::clearQueue(qint64 userId)
{
    return ScannerApi::clearQueue(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::resetQueue(qint64 userId)
{
    return ScannerApi::resetQueue(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::skipQueue(qint64 userId, qint64 callId)
{
    return ScannerApi::skipQueue(userId, callId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::setQueueHold(qint64 userId, bool enabled,
                                                               std::optional<qint64> channelId)
{
    return ScannerApi::setQueueHold(userId, enabled, channelId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::setPlaybackMode(qint64 userId, QString mode)
{
    return ScannerApi::setPlaybackMode(userId, std::move(mode));
}
QCoro::Task<void> ScannerApiService::setChannelAvoid(qint64 userId, qint64 channelId)
{
    return ScannerApi::setChannelAvoid(userId, channelId);
}
std::optional<QString> ScannerApiService::resolveAudioUri(const std::optional<QString>& audioText)
{
    return ScannerApi::resolveAudioUri(audioText);
}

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
            cancelStartupWatchdog();
            m_s.pendingStartCallId.reset();
            m_s.playing = true;
            m_s.errorText.reset();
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
    // A loaded call whose source failed later would otherwise hold live monitoring forever
    // (it never completes). A live call is tried once more and then passed over; a replay the
    // user chose is only unloaded.
    if (role == Role::live && m_s.loadedCallId && !m_s.manualPlayback) {
        ScannerCall failed;
        failed.callId = *m_s.loadedCallId;
        if (m_s.currentCall && m_s.currentCall->callId == failed.callId) {
            failed = *m_s.currentCall;
        }
        liveCallFailed(failed, message);
        return;
    }
    if (role == Role::live && m_s.loadedCallId) {
        cancelStartupWatchdog();
        m_s.loadedCallId.reset();
        m_s.pendingStartCallId.reset();
        m_s.playing = false;
        m_s.errorText = message;
        update();
    }
}

// ---- life cycle ----

ScannerEngine::ScannerEngine(ScannerService& service, std::unique_ptr<AudioPlayer> livePlayer,
                             std::unique_ptr<AudioPlayer> fallbackPlayer, Scheduler& scheduler,
                             QObject* parent)
    : QObject(parent), m_service(service), m_livePlayer(std::move(livePlayer)),
      m_fallbackPlayer(std::move(fallbackPlayer)), m_scheduler(scheduler)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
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
        detach(reportListenerPlayback(), "[scanner] listener report failed: ");
    });
    // The players keep a stopped or completed source loaded by contract; there is nothing
    // else to configure on this platform.
    m_livePlayer->setOnStateChanged([this](AudioPlayer::State s) { onPlayerState(Role::live, s); });
    m_livePlayer->setOnCompleted(
        [this] { detach(handlePlaybackCompleted(), "[scanner] completion failed: "); });
    m_livePlayer->setOnError([this](const QString& m) { onPlayerError(Role::live, m); });
    m_fallbackPlayer->setOnStateChanged(
        [this](AudioPlayer::State s) { onPlayerState(Role::fallback, s); });
    m_fallbackPlayer->setOnError([this](const QString& m) { onPlayerError(Role::fallback, m); });
    detach(boot(), "[scanner] boot failed: ");
}

void ScannerEngine::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    ++m_s.playGeneration;
    m_replyWaitTimer.reset();
    cleanupPlaybackFile();
    m_listenerTimer.reset();
    m_refreshTimer.reset();
    m_startupWatchdog.reset();
    m_progressTimer.reset();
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

void ScannerEngine::detach(QCoro::Task<void> task, const char* tag)
{
    // Dropping the returned task detaches the coroutine; it frees itself when it ends.
    (void)runLogged(std::move(task), QByteArray(tag));
}

void ScannerEngine::onResumed()
{
    if (m_started && !m_disposed) {
        detach(refresh(false), "[scanner] resume refresh failed: ");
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

// ---- accessors ----

qint64 ScannerEngine::effectiveUserId() const
{
    const auto& session = AppSession::I();
    const qint64 id = session.user() ? session.user()->id : session.dispatcherId();
    return id < 1 ? 0 : id;
}

QString ScannerEngine::userToken() const
{
    const auto& token = AppSession::I().token();
    return token ? token->trimmed() : QString();
}

bool ScannerEngine::isLiveMonitoringArmed() const
{
    if (effectiveUserId() == 0 || (!m_refreshTimer && !m_s.queueState) || m_s.liveStoppedByUser) {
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
    const auto id = call.callId;
    if (sameId(m_s.skipPendingCallId, id) || sameId(m_s.completedCallId, id) ||
        m_s.history.contains(id)) {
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

QList<ScannerCall> ScannerEngine::autoplayCandidateCalls() const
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
    QList<ScannerCall> playable;
    for (const auto& c : all) {
        if (seen.contains(c.callId)) {
            continue;
        }
        seen.insert(c.callId);
        if (isCallPlayable(c)) {
            playable << c;
        }
    }
    return m_s.sequence.ordered(playable);
}

std::optional<ScannerCall> ScannerEngine::effectiveLiveCurrentCall() const
{
    if (!m_s.queueState || !m_s.queueState->manualCallId) {
        const auto candidates = autoplayCandidateCalls();
        if (!candidates.isEmpty() && m_s.sequence.mayStart(candidates.first())) {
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

// ---- boot and refresh ----

QCoro::Task<void> ScannerEngine::boot()
{
    QPointer self(this);
    const auto userId = effectiveUserId();
    if (userId == 0) {
        m_s.errorText = kNeedsUser;
        update();
        co_return;
    }
    std::optional<QString> failure;
    if (!bootstrappedQueueUserIds().contains(userId)) {
        try {
            const auto cleared = co_await m_service.clearQueue(userId);
            bootstrappedQueueUserIds().insert(userId);
            if (!open(self)) {
                co_return;
            }
            m_s.queueState = cleared;
        } catch (const std::exception& e) {
            failure = fullText(e);
        }
        if (!open(self)) {
            co_return;
        }
    }
    if (failure) {
        m_s.errorText = *failure;
    } else {
        m_s.currentCall.reset();
        m_s.liveCallId.reset();
        m_s.loadedCallId.reset();
        m_s.skipPendingCallId.reset();
        m_s.pendingStartCallId.reset();
        m_s.manualPlayback = false;
        m_s.liveStoppedByUser = false;
        m_s.history.clear();
        m_s.skippedCallNotice.reset();
        m_liveFailures.clear();
    }
    update();
    co_await refresh(true, true);
    if (!open(self)) {
        co_return;
    }
    scheduleRefreshTimer();
}

QCoro::Task<void> ScannerEngine::refresh(bool showLoading, bool forceChannels)
{
    if (m_s.refreshInFlight || m_disposed) {
        co_return;
    }
    const auto userId = effectiveUserId();
    if (userId == 0) {
        m_s.errorText = kNeedsUser;
        update();
        co_return;
    }
    QPointer self(this);
    m_s.refreshInFlight = true;
    const auto revision = m_queueRevision;
    const auto ended = [this] {
        m_s.refreshInFlight = false;
        resumeRefreshWaiters();
    };
    if (showLoading) {
        m_s.loading = true;
        update();
    }
    const auto started = Clock::now();
    const bool channelsDue = forceChannels || m_s.channels.isEmpty() || !m_s.channelsFetchedAt ||
                             m_s.channelsFetchedAt->msecsTo(started) >=
                                 std::chrono::milliseconds(channelsMaxAge).count();
    const bool recentDue =
        showLoading || m_s.recentCalls.isEmpty() || !m_s.recentCallsFetchedAt ||
        m_s.recentCallsFetchedAt->msecsTo(started) >= recentCallsRefreshInterval().count();

    std::optional<QString> failure;
    QList<ScannerChannel> channels;
    QList<ScannerCall> recent;
    ScannerQueueState queue;
    QList<ScannerMainChannelFallback> fallbacks;
    try {
        // All that is due starts at once; the awaits below only collect the replies.
        std::optional<QCoro::Task<QList<ScannerChannel>>> channelsTask;
        std::optional<QCoro::Task<QList<ScannerCall>>> recentTask;
        std::optional<QCoro::Task<QList<ScannerMainChannelFallback>>> fallbacksTask;
        if (channelsDue) {
            channelsTask.emplace(m_service.fetchChannels());
        }
        if (recentDue) {
            recentTask.emplace(m_service.fetchRecentCalls());
        }
        auto queueTask = m_service.fetchQueueState(userId);
        if (channelsDue) {
            fallbacksTask.emplace(m_service.fetchMainChannelFallbacks(userId));
        }
        channels = m_s.channels;
        recent = m_s.recentCalls;
        fallbacks = m_s.fallbacks;
        if (channelsTask) {
            channels = co_await std::move(*channelsTask);
        }
        if (recentTask) {
            recent = co_await std::move(*recentTask);
        }
        queue = co_await std::move(queueTask);
        if (fallbacksTask) {
            fallbacks = co_await std::move(*fallbacksTask);
        }
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!open(self)) {
        if (self) {
            self->m_s.refreshInFlight = false;
        }
        co_return;
    }
    if (failure) {
        m_s.errorText = *failure;
        m_s.loading = false;
        update();
        scheduleRefreshTimer();
        ended();
        co_return;
    }
    if (revision != m_queueRevision || m_queueChangesRunning > 0) {
        // The listener changed the queue while this snapshot was on its way: it is older than
        // what the action brought and would undo it (a cleared call would start again). It is
        // dropped; the action's own refresh follows this one.
        if (m_s.loading) {
            m_s.loading = false;
            update();
        }
        scheduleRefreshTimer();
        ended();
        co_return;
    }

    const auto now = Clock::now();
    m_s.channels = std::move(channels);
    m_s.recentCalls = std::move(recent);
    applyQueueState(queue);
    m_s.fallbacks = std::move(fallbacks);
    bool dropFallback = false;
    if (m_s.activeFallbackChannelId) {
        dropFallback = std::none_of(m_s.fallbacks.begin(), m_s.fallbacks.end(), [this](auto& row) {
            return row.active && row.channelId == *m_s.activeFallbackChannelId;
        });
    }
    if (channelsDue) {
        m_s.channelsFetchedAt = now;
    }
    if (recentDue) {
        m_s.recentCallsFetchedAt = now;
    }
    m_s.lastUpdated = now;
    ++m_s.dataRevision;
    m_s.errorText.reset();
    m_s.loading = false;
    if (m_s.completedCallId && (!queue.current || queue.current->callId != *m_s.completedCallId)) {
        m_s.completedCallId.reset();
    }
    update();
    if (dropFallback) {
        detach(stopMainChannelFallback(), "[scanner] backup stop failed: ");
    }
    syncAutoPlayback();
    scheduleRefreshTimer();
    m_s.refreshInFlight = false;
    Q_EMIT refreshed();
    resumeRefreshWaiters();
}

namespace {
struct RefreshEndAwaiter {
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};
} // namespace

void ScannerEngine::resumeRefreshWaiters()
{
    // Each goes on at once; the first may start a refresh, and the others then wait for it.
    const auto waiting = std::exchange(m_refreshWaiters, {});
    for (const auto h : waiting) {
        h.resume();
    }
}

QCoro::Task<void> ScannerEngine::followUpRefresh()
{
    QPointer self(this);
    while (open(self) && m_s.refreshInFlight) {
        co_await RefreshEndAwaiter{&m_refreshWaiters};
    }
    if (!open(self)) {
        co_return;
    }
    co_await refresh(false);
}

void ScannerEngine::beginQueueChange()
{
    ++m_queueRevision;
    ++m_queueChangesRunning;
}

void ScannerEngine::endQueueChange()
{
    ++m_queueRevision;
    m_queueChangesRunning = std::max(0, m_queueChangesRunning - 1);
}

void ScannerEngine::scheduleRefreshTimer()
{
    if (m_disposed) {
        return;
    }
    const auto interval = refreshInterval();
    if (m_refreshTimer && m_s.refreshTimerInterval == interval) {
        return;
    }
    m_refreshTimer = m_scheduler.every(
        interval, this, [this] { detach(refresh(false), "[scanner] periodic refresh failed: "); });
    m_s.refreshTimerInterval = interval;
}

void ScannerEngine::applyQueueState(const ScannerQueueState& next)
{
    const auto oldHold = m_s.queueState ? m_s.queueState->holdChannelId : std::nullopt;
    const auto oldReleased = m_s.queueState && m_s.queueState->meta
                                 ? m_s.queueState->meta->autoReleasedHoldChannelId
                                 : std::nullopt;
    m_s.queueState = next;
    ++m_s.dataRevision;
    const auto released = next.meta ? next.meta->autoReleasedHoldChannelId : std::nullopt;
    if (released && *released > 0 && (oldHold == released || oldReleased != released)) {
        m_s.autoReleasedHoldBannerChannelId = released;
    }
}

// ---- playback ----

void ScannerEngine::cancelReplyWait()
{
    m_replyWaitTimer.reset();
    m_s.sequence.cancelReplyWait();
}

void ScannerEngine::cancelPlaybackRequests()
{
    ++m_s.playGeneration;
    m_s.playRequestInFlight = false;
    cancelReplyWait();
}

void ScannerEngine::cancelStartupWatchdog()
{
    m_startupWatchdog.reset();
}

QCoro::Task<void> ScannerEngine::stopPlayer(Role role)
{
    return playerCommand(role, inState(AudioPlayer::State::stopped),
                         [](AudioPlayer& p) { p.stop(); });
}

void ScannerEngine::stopLivePlayerNow()
{
    detach(stopPlayer(Role::live), "[scanner] stop failed: ");
}

void ScannerEngine::syncAutoPlayback()
{
    if (m_disposed || m_s.manualPlayback || m_s.liveStoppedByUser || m_s.playRequestInFlight ||
        m_s.loadedCallId) {
        return;
    }
    const auto next = effectiveLiveCurrentCall();
    if (next) {
        if (sameId(m_s.liveCallId, next->callId)) {
            m_s.currentCall = next;
            update();
            if (m_s.playing || m_s.pendingStartCallId) {
                return;
            }
        }
        detach(playCall(*next, false), "[scanner] play failed: ");
        return;
    }
    const auto& current = m_s.queueState ? m_s.queueState->current : std::nullopt;
    if (current && sameId(m_s.completedCallId, current->callId)) {
        // The service still lists the call that has just finished: keep showing it.
        cancelStartupWatchdog();
        m_s.pendingStartCallId.reset();
        stopLivePlayerNow();
        m_s.playing = false;
        m_s.loadedCallId.reset();
        m_s.currentCall = current;
        update();
        return;
    }
    m_s.currentCall.reset();
    m_s.liveCallId.reset();
    m_s.loadedCallId.reset();
    m_s.completedCallId.reset();
    m_s.pendingStartCallId.reset();
    m_s.skipPendingCallId.reset();
    cancelStartupWatchdog();
    stopLivePlayerNow();
    m_s.playing = false;
    update();
}

QCoro::Task<void> ScannerEngine::playCall(ScannerCall call, bool manual)
{
    if (m_s.playRequestInFlight || m_disposed) {
        co_return;
    }
    const auto address = m_service.resolveAudioUri(call.audioUrl);
    if (!address || address->isEmpty()) {
        m_s.errorText = kAudioUrlMissing;
        if (!manual) {
            // A live call without audio must not block every call behind it: it counts as
            // played, and live monitoring moves on to the next one.
            m_s.history.add(call.callId);
        }
        update();
        if (!manual) {
            syncAutoPlayback();
        }
        co_return;
    }
    QPointer self(this);
    const auto g = ++m_s.playGeneration;
    m_s.playRequestInFlight = true;
    if (manual) {
        cancelReplyWait();
    }
    auto current = [&self, g] {
        return self && !self->m_disposed && self->m_s.playGeneration == g;
    };
    std::optional<QString> failure;
    try {
        co_await stopMainChannelFallback();
        if (!current()) {
            co_return;
        }
        m_s.currentCall = call;
        m_s.manualPlayback = manual;
        if (!manual) {
            m_s.liveCallId = call.callId;
            m_s.liveStoppedByUser = false;
            m_s.completedCallId.reset();
        }
        m_s.pendingStartCallId = call.callId;
        m_s.skipPendingCallId.reset();
        update();
        if (sameId(m_s.loadedCallId, call.callId)) {
            cancelStartupWatchdog();
            m_s.pendingStartCallId.reset();
            auto step = playerCommand(Role::live, inState(AudioPlayer::State::playing),
                                      [](AudioPlayer& p) { p.resume(); });
            co_await std::move(step);
            if (!current()) {
                co_return;
            }
            m_s.playing = true;
            if (!manual) {
                watchLiveProgress(call.callId);
            }
            update();
        } else {
            cancelStartupWatchdog();
            m_s.loadedCallId.reset();
            co_await stopPlayer(Role::live);
            if (!current()) {
                co_return;
            }
            cleanupPlaybackFile();
            m_s.loadedCallId = call.callId;
            const QUrl url(*address);
            auto step = playerCommand(Role::live, holds(url), [url](AudioPlayer& p) {
                p.play(url, QStringLiteral("audio/mpeg"));
            });
            co_await std::move(step);
            if (!current()) {
                co_return;
            }
            m_startupWatchdog =
                m_scheduler.after(startupWatchdogDelay, this, [this, g, call, manual] {
                    if (m_s.playGeneration == g) {
                        handlePlaybackStartupTimeout(call, manual);
                    }
                });
            m_s.playing = true;
            if (!manual) {
                watchLiveProgress(call.callId);
            }
            update();
        }
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!current()) {
        co_return;
    }
    m_s.playRequestInFlight = false;
    if (failure && !manual) {
        liveCallFailed(call, *failure);
    } else if (failure) {
        m_s.errorText = *failure;
        m_s.loadedCallId.reset();
        m_s.pendingStartCallId.reset();
        m_s.playing = false;
        cancelStartupWatchdog();
        update();
    }
}

void ScannerEngine::liveCallFailed(const ScannerCall& call, const QString& reason)
{
    if (m_disposed) {
        return;
    }
    const auto id = call.callId;
    const int tries = ++m_liveFailures[id];
    cancelStartupWatchdog();
    m_progressTimer.reset();
    const bool loaded = m_s.loadedCallId.has_value();
    m_s.loadedCallId.reset();
    m_s.pendingStartCallId.reset();
    m_s.playing = false;
    if (loaded) {
        // A player that hangs or says it plays while nothing moves is silenced before the
        // next try; one that failed is stopped already and does not mind.
        stopLivePlayerNow();
    }
    if (tries < liveCallAttempts) {
        // Tried again at the next look at the queue.
        m_s.errorText = reason;
        update();
        return;
    }
    // It has had its second chance: it counts as played, the service moves past it as after
    // a Skip, and the calls behind it are no longer held up.
    m_liveFailures.remove(id);
    m_s.history.add(id);
    if (sameId(m_s.liveCallId, id)) {
        m_s.liveCallId.reset();
    }
    m_s.errorText.reset();
    m_s.skippedCallNotice = skippedCallText(call, reason);
    update();
    // The next call starts once the player has finished reporting this failure: a media
    // backend that is still inside its error report tears down a source started from there.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_disposed) {
                syncAutoPlayback();
            }
        },
        Qt::QueuedConnection);
    detach(skipFailedCall(id), "[scanner] skip of a failed call failed: ");
}

QCoro::Task<void> ScannerEngine::skipFailedCall(qint64 callId)
{
    const auto userId = effectiveUserId();
    if (userId < 1 || m_disposed) {
        co_return;
    }
    QPointer self(this);
    std::optional<ScannerQueueState> next;
    std::optional<QString> failure;
    try {
        next = co_await m_service.skipQueue(userId, callId);
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!open(self)) {
        co_return;
    }
    if (!next) {
        m_s.errorText = failure;
        update();
        co_return;
    }
    applyQueueState(*next);
    update();
    co_await followUpRefresh();
}

void ScannerEngine::watchLiveProgress(qint64 callId)
{
    m_progressCallId = callId;
    m_progressAt = Clock::now();
    m_progressPosition = m_livePlayer ? m_livePlayer->position() : std::nullopt;
    m_progressWatched = std::chrono::milliseconds(0);
    m_progressStarted = false;
    m_progressTimer =
        m_scheduler.every(progressCheckInterval, this, [this] { checkLiveProgress(); });
}

void ScannerEngine::checkLiveProgress()
{
    if (m_disposed) {
        return;
    }
    if (!sameId(m_s.loadedCallId, m_progressCallId) || m_s.manualPlayback || !m_livePlayer) {
        m_progressTimer.reset();
        return;
    }
    const auto now = Clock::now();
    if (m_s.liveStoppedByUser) {
        // A pause of the listener's own is no stall.
        m_progressAt = now;
        return;
    }
    const auto position = m_livePlayer->position();
    bool moved = false;
    if (position) {
        moved = !m_progressPosition || *position > *m_progressPosition;
        m_progressPosition = position;
    } else {
        // A player that cannot tell its position is taken at its word.
        moved = m_livePlayer->state() == AudioPlayer::State::playing;
    }
    if (moved) {
        m_progressAt = now;
        m_progressStarted = true;
    }
    // The time it may take to play is counted from when it began to sound, so that a slow
    // start is not held against it.
    if (m_progressStarted) {
        m_progressWatched += progressCheckInterval;
    }
    std::optional<QString> reason;
    const auto length = m_livePlayer->duration();
    if (m_progressAt.msecsTo(now) >= std::chrono::milliseconds(stallLimit).count()) {
        reason = noProgressText();
    } else if (length && m_progressWatched >= *length + overrunGrace) {
        reason = kRanPastItsEnd;
    }
    if (!reason) {
        return;
    }
    ScannerCall failed;
    failed.callId = m_progressCallId;
    if (m_s.currentCall && m_s.currentCall->callId == m_progressCallId) {
        failed = *m_s.currentCall;
    }
    liveCallFailed(failed, *reason);
}

void ScannerEngine::handlePlaybackStartupTimeout(const ScannerCall& call, bool manual)
{
    if (m_disposed || !sameId(m_s.pendingStartCallId, call.callId)) {
        return;
    }
    m_s.pendingStartCallId.reset();
    // The player's own report counts here, not the flag the engine raised when the player took
    // the request: a source that was accepted but never started is exactly what this catches.
    if (m_livePlayer && m_livePlayer->state() == AudioPlayer::State::playing) {
        update();
        return;
    }
    m_s.playing = false;
    if (manual) {
        m_s.loadedCallId.reset();
        m_s.errorText = kAudioStalled;
    } else {
        m_s.skipPendingCallId.reset();
        m_s.errorText = kAudioBuffering;
    }
    update();
}

QCoro::Task<void> ScannerEngine::handlePlaybackCompleted()
{
    if (m_disposed || !m_s.currentCall || !sameId(m_s.loadedCallId, m_s.currentCall->callId) ||
        !m_livePlayer || m_livePlayer->state() != AudioPlayer::State::completed) {
        co_return;
    }
    QPointer self(this);
    const auto id = m_s.currentCall->callId;
    cancelStartupWatchdog();
    m_s.pendingStartCallId.reset();
    const bool manual = m_s.manualPlayback;
    if (!manual) {
        m_progressTimer.reset();
        m_liveFailures.remove(id);
        // Live audio has moved on since a call was passed over.
        m_s.skippedCallNotice.reset();
        m_s.history.add(id);
        m_s.sequence.finish(*m_s.currentCall);
        m_replyWaitTimer = m_scheduler.after(ScannerPlaybackSequence::replyWait, this, [this] {
            if (!m_disposed) {
                syncAutoPlayback();
            }
        });
    }
    m_s.skipPendingCallId = id;
    m_s.completedCallId = id;
    m_s.playing = false;
    update();
    if (manual) {
        m_s.manualPlayback = false;
        m_s.currentCall.reset();
        m_s.liveCallId.reset();
        m_s.loadedCallId.reset();
        m_s.completedCallId.reset();
        m_s.liveStoppedByUser = false;
        update();
        co_await refresh(false);
        co_return;
    }
    m_s.loadedCallId.reset();
    // The next call starts from the queue already known instead of after the skip's and the
    // refresh's round trips: the finished call is in history, so it cannot start again, and the
    // sync after the refresh finds the next call already playing.
    syncAutoPlayback();
    const auto userId = effectiveUserId();
    if (userId < 1) {
        co_return;
    }
    std::optional<ScannerQueueState> next;
    std::optional<QString> failure;
    try {
        next = co_await m_service.skipQueue(userId, id);
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!self) {
        co_return;
    }
    if (next) {
        if (sameId(m_s.skipPendingCallId, id)) {
            m_s.skipPendingCallId.reset();
        }
        if (sameId(m_s.completedCallId, id)) {
            m_s.completedCallId.reset();
        }
        if (m_disposed) {
            co_return;
        }
        applyQueueState(*next);
        update();
        co_await refresh(false);
    } else {
        m_s.skipPendingCallId.reset();
        if (!m_disposed) {
            m_s.errorText = failure;
            update();
        }
    }
}

void ScannerEngine::returnToLive()
{
    if (m_disposed) {
        return;
    }
    cancelPlaybackRequests();
    m_s.loadedCallId.reset();
    stopLivePlayerNow();
    m_s.manualPlayback = false;
    m_s.currentCall.reset();
    m_s.liveCallId.reset();
    m_s.liveStoppedByUser = false;
    update();
    syncAutoPlayback();
}
