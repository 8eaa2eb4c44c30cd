// The user's queue actions and the playback mode, as operations of the live engine.
#include "scanner/scanner_queue_actions.h"

#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine.h"

// A shown call without a channel does not end the search: the queue's current call is asked next,
// and it may have no channel either.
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

// Tells stopPlayback() whether to leave live Idle and refresh, instead of Stopped. Both the mode
// and an active latch are needed.
bool scannerStopKeepsLive(const std::optional<ScannerQueueState>& queue)
{
    return queue && queue->playbackMode == QStringLiteral("tones_only") && queue->meta &&
           queue->meta->toneLatchActive;
}

// Lets one action run at a time: a call while another is busy, or after disposal, returns
// silently. A failure ends up in errorText and skips the follow-up refresh.
QCoro::Task<void> ScannerEngine::performAction(std::function<QCoro::Task<void>()> action)
{
    if (m_s.actionBusy || m_disposed) {
        co_return;
    }
    // Tested after every co_await here, before any member is touched, since the engine may be gone
    // by the time the coroutine resumes.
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
    // Closes the change on failure as well, and before the refresh that follows a success.
    endQueueChange();
    if (!failure) {
        co_await followUpRefresh();
        if (!alive) {
            co_return;
        }
    } else {
        m_s.errorText = failure;
    }
    // Cleared only after the follow-up refresh, so a second action is still refused while that
    // refresh runs.
    m_s.actionBusy = false;
    update();
}

// The result says whether the action was let in, not whether it succeeded: a failed request still
// gives true, with its text in errorText.
QCoro::Task<bool> ScannerEngine::runAction(std::function<QCoro::Task<void>()> action)
{
    if (m_s.actionBusy || m_disposed) {
        co_return false;
    }
    co_await performAction(std::move(action));
    co_return true;
}

// Common entry of the queue actions: applies the chosen cancellation, then yields the user id. The
// cancellation takes place even when there turns out to be no user.
std::optional<qint64> ScannerEngine::openQueueAction(Cancels cancels)
{
    if (m_disposed) {
        return std::nullopt;
    }
    if (cancels == Cancels::replyWait) {
        cancelReplyWait();
    } else if (cancels == Cancels::playbackRequests) {
        cancelPlaybackRequests();
    }
    const auto userId = effectiveUserId();
    // Ids below 1 mean no user: 0 gives nullopt, 1 gives 1.
    return userId < 1 ? std::nullopt : std::optional(userId);
}

// Sends a request that answers with the new queue state. If the request throws, neither the state
// nor the applied step is touched, and performAction() reports the error.
QCoro::Task<void>
ScannerEngine::sendQueueChange(std::function<QCoro::Task<ScannerQueueState>()> request,
                               std::function<void()> applied)
{
    const auto alive = this->alive();
    // The lambda is a coroutine that reads its captures after suspending. performAction() takes it
    // by value, so the closure lives in that frame until the action is done.
    auto step = performAction([this, alive, request = std::move(request),
                               applied = std::move(applied)]() -> QCoro::Task<void> {
        const auto next = co_await request();
        if (!alive) {
            co_return;
        }
        applyQueueState(next);
        // Runs on top of the new queue state and still ahead of the follow-up refresh.
        if (applied) {
            applied();
        }
    });
    co_await std::move(step);
}

// The caller must have called beginQueueChange() first, so that the time spent stopping the player
// is covered too. A player that fails to stop is only logged, and the request is sent all the
// same.
QCoro::Task<void>
ScannerEngine::stopLiveThenSend(std::function<QCoro::Task<ScannerQueueState>()> request)
{
    const auto alive = this->alive();
    try {
        co_await stopPlayer(Role::live);
    } catch (const std::exception& e) {
        qWarning("%s", qUtf8Printable(Detached::failureLine("[scanner] stop failed:", e)));
    }
    if (!alive) {
        co_return;
    }
    // Ends the caller's change; performAction() opens its own for the request. Nothing suspends
    // between the two, as a QCoro task runs at once up to its first real wait.
    endQueueChange();
    auto step = sendQueueChange(std::move(request));
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::skipQueue()
{
    const auto user = openQueueAction(Cancels::nothing);
    // The call in the player, else the one shown, else the one live audio is on.
    std::optional<ScannerCall> skipped;
    if (m_s.loadedCallId()) {
        skipped = LivePlayback::shownCall(m_s.live);
    }
    if (!skipped) {
        skipped = m_s.currentCall;
    }
    if (!skipped) {
        skipped = effectiveLiveCurrentCall();
    }
    // Without a user or a call to skip, it leaves before any state has changed.
    if (!user || !skipped) {
        co_return;
    }
    const auto id = std::optional(skipped->callId);
    const auto alive = this->alive();
    // A refresh already on its way still lists the call being skipped.
    beginQueueChange();
    // Nothing starts by itself while the skip runs.
    const bool stoppedBefore = m_s.liveStoppedByUser();
    // From here to the stop nothing suspends, so the history already holds the call when other
    // code next runs.
    cancelPlaybackRequests();
    m_s.history.add(*skipped);
    finishedNoLongerListed();
    moveTo(LivePlayback::Stopped{m_s.currentCall});
    auto step = stopLiveThenSend(
        [this, userId = *user, callId = *id] { return m_service.skipQueue(userId, callId); });
    co_await std::move(step);
    if (!alive) {
        co_return;
    }
    // The Stopped state above served the skip alone, so the flag read before it is put back: live
    // that the user had stopped stays stopped. This has to come before syncAutoPlayback().
    moveTo(LivePlayback::withLiveStopped(m_s.live, stoppedBefore));
    syncAutoPlayback();
}

// Acts on the player without a queue request and without performAction(), so it also works while
// another action is busy.
QCoro::Task<void> ScannerEngine::stopPlayback()
{
    if (m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    cancelPlaybackRequests();
    // Read before the first suspension, because the queue state may be replaced while the player
    // stops.
    const bool keepLive = scannerStopKeepsLive(m_s.queueState);
    if (const auto* waiting = std::get_if<LivePlayback::Playing>(&m_s.live)) {
        // Only the sound watch is dropped at this point; the state stays Playing until the stop
        // has been answered.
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
        // The queue's current call is preferred, and the shown call is kept when the queue has
        // none.
        const bool listed = m_s.queueState && m_s.queueState->current;
        moveTo(LivePlayback::Stopped{listed ? m_s.queueState->current : m_s.currentCall});
    }
    // The state has moved on even when the player failed to stop; the failure is just shown.
    if (failure) {
        m_s.errorText = failure;
    }
    update();
    if (keepLive) {
        co_await refresh(false);
    }
}

// Releases a hold if there is one, else asks for one. With channel 42 held it sends false and no
// channel; with none held and a shown call on 42 it sends true and 42.
QCoro::Task<void> ScannerEngine::toggleHold()
{
    const auto user = openQueueAction(Cancels::replyWait);
    if (!user) {
        co_return;
    }
    const auto hold = m_s.queueState ? m_s.queueState->holdChannelId : std::nullopt;
    // A hold channel of 0 counts as no hold, the same as an absent one.
    const bool holding = hold && *hold > 0;
    const std::optional<qint64> sent =
        holding ? std::nullopt : scannerActionChannel(m_s.currentCall, m_s.queueState);
    auto step = sendQueueChange([this, userId = *user, holding, sent] {
        return m_service.setQueueHold(userId, !holding, sent);
    });
    co_await std::move(step);
}

// Empties the local state before the service is asked, so the screen clears at once and stays
// cleared if the request fails.
QCoro::Task<void> ScannerEngine::clearQueue()
{
    const auto user = openQueueAction(Cancels::playbackRequests);
    if (!user) {
        co_return;
    }
    // A refresh already on its way brings the queue as it was before the clear.
    beginQueueChange();
    m_s.finished.reset();
    m_s.history.clear();
    m_s.skippedCallNotice.reset();
    m_liveFailures.clear();
    m_partlyHeard.clear();
    m_s.playing = false;
    moveTo(LivePlayback::Idle{});
    update();
    auto step = stopLiveThenSend([this, userId = *user] { return m_service.clearQueue(userId); });
    co_await std::move(step);
}

// Unlike clearQueue(), the local cleanup waits for the reply, so a failed reset leaves history,
// notice and failure records as they were.
QCoro::Task<void> ScannerEngine::resetQueueLatch()
{
    const auto user = openQueueAction(Cancels::playbackRequests);
    if (!user) {
        co_return;
    }
    auto step = sendQueueChange([this, userId = *user] { return m_service.resetQueue(userId); },
                                [this] {
                                    moveTo(LivePlayback::unloaded(m_s.live, std::nullopt));
                                    finishedNoLongerListed();
                                    m_s.history.clear();
                                    m_s.skippedCallNotice.reset();
                                    m_liveFailures.clear();
                                    m_partlyHeard.clear();
                                    update();
                                });
    co_await std::move(step);
}

QCoro::Task<void> ScannerEngine::avoidCurrentChannel()
{
    const auto user = openQueueAction(Cancels::nothing);
    const auto channel = scannerActionChannel(m_s.currentCall, m_s.queueState);
    if (!user || !channel) {
        co_return;
    }
    // Goes to performAction() directly, as no queue state is applied from this call; a success is
    // followed by its refresh.
    auto step = performAction([this, userId = *user, channelId = *channel]() -> QCoro::Task<void> {
        co_await m_service.setChannelAvoid(userId, channelId);
    });
    co_await std::move(step);
}

// The player is asked first and the playing flag follows its answer, so a failed pause leaves both
// that flag and the live state untouched.
QCoro::Task<void> ScannerEngine::togglePlayPause()
{
    if (m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    // Kept from before the wait, so the steps after it match what the player was asked to do, even
    // if the flag changes meanwhile.
    const bool pausing = m_s.playing;
    if (!pausing) {
        moveTo(LivePlayback::withLiveStopped(m_s.live, false));
    }
    std::optional<QString> failure;
    try {
        co_await pauseOrResume(Role::live, pausing);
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
        // With no call in the Playing state there is no sound to wait for, so the flag is set at
        // once.
        m_s.playing = true;
    }
    update();
}

// Changes nothing locally beforehand: the new mode arrives with the queue state in the reply, so a
// refused change leaves the old one in force.
QCoro::Task<void> ScannerEngine::setPlaybackMode(QString mode)
{
    const auto user = openQueueAction(Cancels::nothing);
    if (!user) {
        co_return;
    }
    auto step = sendQueueChange(
        [this, userId = *user, mode] { return m_service.setPlaybackMode(userId, mode); });
    co_await std::move(step);
}
