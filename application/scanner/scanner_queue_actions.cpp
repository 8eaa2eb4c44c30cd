// The user's queue actions and the playback mode, as operations of the live engine.
#include "scanner/scanner_queue_actions.h"

#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine.h"

std::optional<qint64> scannerActionChannel(const std::optional<ScannerCall>& shown,
                                           const std::optional<ScannerQueueState>& queue)
{
    if (shown && shown->channelId) {
        return shown->channelId;
    }
    if (queue && queue->current) {
        return queue->current->channelId;
    }
    return std::nullopt;
}

bool scannerStopKeepsLive(const std::optional<ScannerQueueState>& queue)
{
    return queue && queue->playbackMode == QStringLiteral("tones_only") && queue->meta &&
           queue->meta->toneLatchActive;
}

QCoro::Task<void> ScannerEngine::performAction(std::function<QCoro::Task<void>()> action)
{
    if (m_s.actionBusy || m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    m_s.actionBusy = true;
    update();
    std::optional<QString> failure;
    beginQueueChange();
    try {
        co_await action();
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!alive) {
        co_return;
    }
    endQueueChange();
    if (!failure) {
        co_await followUpRefresh();
        if (!alive) {
            co_return;
        }
    } else {
        m_s.errorText = failure;
    }
    m_s.actionBusy = false;
    update();
}

QCoro::Task<bool> ScannerEngine::runAction(std::function<QCoro::Task<void>()> action)
{
    if (m_s.actionBusy || m_disposed) {
        co_return false;
    }
    co_await performAction(std::move(action));
    co_return true;
}

QCoro::Task<void> ScannerEngine::skipQueue()
{
    if (m_disposed) {
        co_return;
    }
    std::optional<qint64> id = m_s.loadedCallId();
    if (!id && m_s.currentCall) {
        id = m_s.currentCall->callId;
    }
    if (!id) {
        if (const auto live = effectiveLiveCurrentCall()) {
            id = live->callId;
        }
    }
    const auto userId = effectiveUserId();
    if (userId < 1 || !id) {
        co_return;
    }
    const auto alive = this->alive();
    // A refresh already on its way still lists the call being skipped.
    beginQueueChange();
    // Nothing starts by itself while the skip runs.
    const bool stoppedBefore = m_s.liveStoppedByUser();
    cancelPlaybackRequests();
    m_s.history.add(*id);
    finishedNoLongerListed();
    moveTo(LivePlayback::Stopped{m_s.currentCall});
    try {
        co_await stopPlayer(Role::live);
    } catch (const std::exception& e) {
        qWarning("%s", qUtf8Printable(Detached::failureLine("[scanner] stop failed:", e)));
    }
    if (!alive) {
        co_return;
    }
    const auto callId = *id;
    endQueueChange();
    auto step = performAction([this, alive, userId, callId]() -> QCoro::Task<void> {
        const auto next = co_await m_service.skipQueue(userId, callId);
        if (alive) {
            applyQueueState(next);
        }
    });
    co_await std::move(step);
    if (!alive) {
        co_return;
    }
    moveTo(LivePlayback::withLiveStopped(m_s.live, stoppedBefore));
    syncAutoPlayback();
}

QCoro::Task<void> ScannerEngine::stopPlayback()
{
    if (m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    cancelPlaybackRequests();
    const bool keepLive = scannerStopKeepsLive(m_s.queueState);
    if (const auto* waiting = std::get_if<LivePlayback::Playing>(&m_s.live)) {
        auto unwatched = *waiting;
        unwatched.awaitingSound = false;
        moveTo(unwatched);
    }
    m_s.finished.reset();
    std::optional<QString> failure;
    try {
        co_await stopPlayer(Role::live);
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!alive) {
        co_return;
    }
    m_s.playing = false;
    if (keepLive) {
        moveTo(LivePlayback::Idle{});
    } else {
        const bool listed = m_s.queueState && m_s.queueState->current;
        moveTo(LivePlayback::Stopped{listed ? m_s.queueState->current : m_s.currentCall});
    }
    if (failure) {
        m_s.errorText = failure;
    }
    update();
    if (keepLive) {
        co_await refresh(false);
    }
}

QCoro::Task<void> ScannerEngine::toggleHold()
{
    if (m_disposed) {
        co_return;
    }
    cancelReplyWait();
    const auto hold = m_s.queueState ? m_s.queueState->holdChannelId : std::nullopt;
    const bool holding = hold && *hold > 0;
    const auto channel = scannerActionChannel(m_s.currentCall, m_s.queueState);
    const auto userId = effectiveUserId();
    if (userId < 1) {
        co_return;
    }
    const auto alive = this->alive();
    auto step = performAction([this, alive, userId, holding, channel]() -> QCoro::Task<void> {
        const std::optional<qint64> sent = holding ? std::nullopt : channel;
        const auto next = co_await m_service.setQueueHold(userId, !holding, sent);
        if (alive) {
            applyQueueState(next);
        }
    });
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::clearQueue()
{
    if (m_disposed) {
        co_return;
    }
    cancelPlaybackRequests();
    const auto userId = effectiveUserId();
    if (userId < 1) {
        co_return;
    }
    const auto alive = this->alive();
    // A refresh already on its way brings the queue as it was before the clear.
    beginQueueChange();
    m_s.finished.reset();
    m_s.history.clear();
    m_s.skippedCallNotice.reset();
    m_liveFailures.clear();
    m_s.playing = false;
    moveTo(LivePlayback::Idle{});
    update();
    try {
        co_await stopPlayer(Role::live);
    } catch (const std::exception& e) {
        qWarning("%s", qUtf8Printable(Detached::failureLine("[scanner] stop failed:", e)));
    }
    if (!alive) {
        co_return;
    }
    endQueueChange();
    auto step = performAction([this, alive, userId]() -> QCoro::Task<void> {
        const auto next = co_await m_service.clearQueue(userId);
        if (alive) {
            applyQueueState(next);
        }
    });
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::resetQueueLatch()
{
    if (m_disposed) {
        co_return;
    }
    cancelPlaybackRequests();
    const auto userId = effectiveUserId();
    if (userId < 1) {
        co_return;
    }
    const auto alive = this->alive();
    auto step = performAction([this, alive, userId]() -> QCoro::Task<void> {
        const auto next = co_await m_service.resetQueue(userId);
        if (!alive) {
            co_return;
        }
        applyQueueState(next);
        moveTo(LivePlayback::unloaded(m_s.live, std::nullopt));
        finishedNoLongerListed();
        m_s.history.clear();
        m_s.skippedCallNotice.reset();
        m_liveFailures.clear();
        update();
    });
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::avoidCurrentChannel()
{
    if (m_disposed) {
        co_return;
    }
    const auto channel = scannerActionChannel(m_s.currentCall, m_s.queueState);
    const auto userId = effectiveUserId();
    if (userId < 1 || !channel) {
        co_return;
    }
    const auto channelId = *channel;
    auto step = performAction([this, userId, channelId]() -> QCoro::Task<void> {
        co_await m_service.setChannelAvoid(userId, channelId);
    });
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::togglePlayPause()
{
    if (m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    const bool pausing = m_s.playing;
    if (!pausing) {
        moveTo(LivePlayback::withLiveStopped(m_s.live, false));
    }
    std::optional<QString> failure;
    try {
        if (pausing) {
            auto step = playerCommand(
                Role::live,
                [](const AudioPlayer& p) { return p.state() == AudioPlayer::State::paused; },
                [](AudioPlayer& p) { p.pause(); });
            co_await std::move(step);
        } else {
            auto step = playerCommand(
                Role::live,
                [](const AudioPlayer& p) { return p.state() == AudioPlayer::State::playing; },
                [](AudioPlayer& p) { p.resume(); });
            co_await std::move(step);
        }
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        // A player that refuses or does not answer is shown as a failed play is: the button
        // must not seem dead.
        m_s.errorText = failure;
        update();
        co_return;
    }
    if (pausing) {
        m_s.playing = false;
        moveTo(LivePlayback::withLiveStopped(m_s.live, true));
    } else if (std::holds_alternative<LivePlayback::Playing>(m_s.live)) {
        // Played on: it counts as playing once it is heard again.
        watchSound(false);
    } else {
        m_s.playing = true;
    }
    update();
}

QCoro::Task<void> ScannerEngine::setPlaybackMode(QString mode)
{
    if (m_disposed) {
        co_return;
    }
    const auto userId = effectiveUserId();
    if (userId < 1) {
        co_return;
    }
    const auto alive = this->alive();
    auto step = performAction([this, alive, userId, mode]() -> QCoro::Task<void> {
        const auto next = co_await m_service.setPlaybackMode(userId, mode);
        if (alive) {
            applyQueueState(next);
        }
    });
    co_await std::move(step);
}
