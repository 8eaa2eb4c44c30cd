// Boot and refresh: the queue clear once per user and run, the refresh of what the screen
// shows, the follow-up refresh after an action, and the refresh timer.
#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine.h"
#include "scanner/scanner_engine_internal.h"

#include <algorithm>

using namespace ScannerEngineParts;

// Clears the user's queue on the service at most once per run, resets the local playback state,
// loads everything through refresh, then starts the timer. A failed clear does not end the
// start-up: its text is shown, the local state stays as it was, and the refresh still runs.
QCoro::Task<void> ScannerEngine::boot()
{
    const auto alive = this->alive();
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
            // Noted before the alive check: the set is process-wide and the service has done the
            // clear, so it counts even if the screen closed meanwhile. A clear that throws leaves
            // the user out, and the next boot tries again.
            bootstrappedQueueUserIds().insert(userId);
            if (!alive) {
                co_return;
            }
            m_s.queueState = cleared;
        } catch (const std::exception& e) {
            // Kept in a local, as the engine may be gone by now; its state is touched only after
            // the check below.
            failure = displayText(e);
        }
        if (!alive) {
            co_return;
        }
    }
    if (failure) {
        m_s.errorText = *failure;
    } else {
        // Also reached when this run had already cleared the queue, so a reopened screen starts
        // without old history or failure counts.
        LivePlayback::dropMarks(m_s.finished, false, true);
        moveTo(LivePlayback::Idle{});
        m_s.history.clear();
        m_s.skippedCallNotice.reset();
        m_liveFailures.clear();
        m_partlyHeard.clear();
    }
    update();
    co_await refresh(true, true);
    if (!alive) {
        co_return;
    }
    scheduleRefreshTimer();
}

// One refresh at a time: a call made while another runs returns at once with nothing fetched. The
// replies are gathered in locals and applied together, so one failed request leaves the lists and
// their fetch times as they were.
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
    const auto alive = this->alive();
    m_s.refreshInFlight = true;
    const auto revision = m_queueRevision;
    // The flag must drop before the waiters go on: followUpRefresh tests it again and would
    // otherwise park itself once more with no refresh left to wake it.
    const auto ended = [this] {
        m_s.refreshInFlight = false;
        resumeRefreshWaiters();
    };
    if (showLoading) {
        m_s.loading = true;
        update();
    }
    const auto started = now();
    // Numbered before the request goes out, so that the history places this listing by when it was
    // asked for, not by when it arrived.
    const auto listing = m_s.history.ask();
    // Channels fetched 59 s ago are kept, at 60 s they are due; an empty list is asked for on
    // every refresh.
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
            // Backup rows have no fetch time of their own and go by the channels' age.
            fallbacksTask.emplace(m_service.fetchMainChannelFallbacks(userId));
        }
        // What is not due keeps its present value, since all three lists are written back below.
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
        failure = displayText(e);
    }
    if (!alive) {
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

    const auto at = now();
    m_s.channels = std::move(channels);
    m_s.recentCalls = std::move(recent);
    applyQueueState(queue, listing);
    // A call the listing brings back after it was heard or skipped goes at once, whatever plays.
    skipListedAgain();
    m_s.fallbacks = std::move(fallbacks);
    // Only noted here; the stop starts after update(), once the new state is complete.
    bool dropFallback = false;
    if (m_s.activeFallbackChannelId) {
        dropFallback = std::none_of(m_s.fallbacks.begin(), m_s.fallbacks.end(), [this](auto& row) {
            return row.active && row.channelId == *m_s.activeFallbackChannelId;
        });
    }
    if (channelsDue) {
        m_s.channelsFetchedAt = at;
    }
    if (recentDue) {
        m_s.recentCallsFetchedAt = at;
    }
    m_s.lastUpdated = at;
    ++m_s.dataRevision;
    clearPassingError();
    m_s.loading = false;
    // With call 7 finished, a listing whose current call is still 7 keeps the mark; 8 or no
    // current call ends it. This comes before syncAutoPlayback, which then sees the mark settled.
    if (const auto finished = m_s.completedCallId();
        finished && (!queue.current || queue.current->callId != *finished)) {
        finishedNoLongerListed();
    }
    update();
    if (dropFallback) {
        Detached::run(stopMainChannelFallback(), "[scanner] backup stop failed:");
    }
    syncAutoPlayback();
    scheduleRefreshTimer();
    // Not ended(), because refreshed() has to go out between dropping the flag and waking the
    // waiters.
    m_s.refreshInFlight = false;
    Q_EMIT refreshed();
    resumeRefreshWaiters();
}

namespace {
// Suspends unconditionally, so the caller tests the flag first. On the one UI thread nothing can
// end the refresh between that test and the parking.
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
    const auto alive = this->alive();
    // `alive` is asked first, since m_s may be gone after a resume.
    while (alive && m_s.refreshInFlight) {
        co_await RefreshEndAwaiter{&m_refreshWaiters};
    }
    if (!alive) {
        co_return;
    }
    co_await refresh(false);
}

// Both ends of a change move the revision. A refresh begun at 4 finds 5 or 6 and is dropped; one
// begun during the change at 5 is caught by the running count, or by 6 once the change has ended.
void ScannerEngine::beginQueueChange()
{
    ++m_queueRevision;
    ++m_queueChangesRunning;
}

void ScannerEngine::endQueueChange()
{
    ++m_queueRevision;
    // Never below zero: at -1 the next change would count as 0 and go unnoticed.
    m_queueChangesRunning = std::max(0, m_queueChangesRunning - 1);
}

void ScannerEngine::scheduleRefreshTimer()
{
    if (m_disposed) {
        return;
    }
    const auto interval = refreshInterval();
    // Called after every refresh, so an unchanged interval keeps the running timer and its rhythm.
    if (m_refreshTimer && m_s.refreshTimerInterval == interval) {
        return;
    }
    m_refreshTimer = m_scheduler.every(interval, this, [this] {
        Detached::run(refresh(false), "[scanner] periodic refresh failed:");
    });
    m_s.refreshTimerInterval = interval;
}

void ScannerEngine::applyQueueState(const ScannerQueueState& next, std::optional<quint64> listing)
{
    // Both are read before the new state replaces them.
    const auto oldHold = m_s.queueState ? m_s.queueState->holdChannelId : std::nullopt;
    const auto oldReleased = m_s.queueState && m_s.queueState->meta
                                 ? m_s.queueState->meta->autoReleasedHoldChannelId
                                 : std::nullopt;
    m_s.queueState = next;
    ++m_s.dataRevision;
    m_s.history.listed(listedCalls(), listing ? *listing : m_s.history.ask());
    const auto released = next.meta ? next.meta->autoReleasedHoldChannelId : std::nullopt;
    // Hold on 12, then released 12: the banner shows. The next listing, still released 12 but with
    // no hold before it, does not raise it again, so a dismissed banner stays away.
    if (released && *released > 0 && (oldHold == released || oldReleased != released)) {
        m_s.autoReleasedHoldBannerChannelId = released;
    }
}
