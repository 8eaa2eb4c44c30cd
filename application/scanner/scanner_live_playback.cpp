// Live playback: which call starts, the play request, the start watchdog, the progress watch,
// and what happens when a call finishes or fails.
#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine.h"
#include "scanner/scanner_engine_internal.h"

using namespace ScannerEngineParts;
using LivePlayback::Idle;
using LivePlayback::Paused;
using LivePlayback::Playing;
using LivePlayback::ReplayFailed;
using LivePlayback::Starting;

namespace {
const QString kAudioUrlMissing = QStringLiteral("Audio URL missing for this call.");
const QString kAudioStalled = QStringLiteral("Audio stalled.");
const QString kAudioBuffering =
    QStringLiteral("Audio is buffering. Waiting for this recording to finish.");
const QString kRanPastItsEnd = QStringLiteral("Its audio ran past its end without finishing.");

QString noProgressText()
{
    return QStringLiteral("Its audio made no progress for %1 seconds.")
        .arg(std::chrono::seconds(ScannerEngine::stallLimit).count());
}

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

// Where a play request ends once the player has taken the call: a live call the listener
// paused meanwhile is paused, anything else plays.
LivePlayback::State taken(const Starting& request, bool awaitingSound)
{
    if (request.liveStopped && !request.manual) {
        return Paused{request.call, false};
    }
    return Playing{request.call, request.manual, awaitingSound, request.liveStopped};
}
} // namespace

void ScannerEngine::cancelReplyWait()
{
    m_replyWaitTimer.reset();
    m_s.sequence.cancelReplyWait();
}

void ScannerEngine::cancelPlaybackRequests()
{
    if (const auto* running = std::get_if<Starting>(&m_s.live)) {
        const auto request = *running;
        if (request.held) {
            moveTo(taken(request, false));
        } else if (request.manual) {
            moveTo(ReplayFailed{request.call, request.liveStopped});
        } else {
            moveTo(LivePlayback::unloaded(m_s.live, request.call));
        }
    }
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
    Detached::run(stopPlayer(Role::live), "[scanner] stop failed:");
}

void ScannerEngine::syncAutoPlayback()
{
    // Only live audio that is armed and holds nothing starts a call by itself.
    if (m_disposed || !std::holds_alternative<Idle>(m_s.live)) {
        return;
    }
    if (const auto next = effectiveLiveCurrentCall()) {
        Detached::run(playCall(*next, false), "[scanner] play failed:");
        return;
    }
    const auto& current = m_s.queueState ? m_s.queueState->current : std::nullopt;
    if (current && sameId(m_s.completedCallId(), current->callId)) {
        // The service still lists the call that has just finished: keep showing it.
        stopLivePlayerNow();
        m_s.playing = false;
        moveTo(Idle{current});
        update();
        return;
    }
    m_s.finished.reset();
    stopLivePlayerNow();
    m_s.playing = false;
    moveTo(Idle{});
    update();
}

QCoro::Task<void> ScannerEngine::playCall(ScannerCall call, bool manual)
{
    if (m_disposed || LivePlayback::requestRunning(m_s.live)) {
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
    const auto g = ++m_playGeneration;
    const bool resuming = sameId(LivePlayback::loadedCallId(m_s.live), call.callId);
    // A live call lifts the listener's hold on live audio; a replay keeps it for afterwards.
    const bool liveStopped = manual && LivePlayback::liveStopped(m_s.live);
    if (!moveTo(Starting{call, manual, g, resuming, liveStopped})) {
        co_return;
    }
    if (manual) {
        cancelReplyWait();
    }
    const auto current = alive(g);
    const auto request = [this] { return std::get<Starting>(m_s.live); };
    std::optional<QString> failure;
    try {
        co_await stopMainChannelFallback();
        if (!current) {
            co_return;
        }
        LivePlayback::dropMarks(m_s.finished, !manual, true);
        update();
        if (resuming) {
            auto step = playerCommand(Role::live, inState(AudioPlayer::State::playing),
                                      [](AudioPlayer& p) { p.resume(); });
            co_await std::move(step);
            if (!current) {
                co_return;
            }
            m_s.playing = true;
            moveTo(taken(request(), false));
        } else {
            co_await stopPlayer(Role::live);
            if (!current) {
                co_return;
            }
            auto handing = request();
            handing.held = true;
            moveTo(handing);
            const QUrl url(*address);
            auto step = playerCommand(Role::live, holds(url), [url](AudioPlayer& p) {
                p.play(url, QStringLiteral("audio/mpeg"));
            });
            co_await std::move(step);
            if (!current) {
                co_return;
            }
            // The player's own report counts, not the flag raised below: a source that was
            // accepted but never starts is what the watchdog is there for.
            const bool sounding = m_livePlayer->state() == AudioPlayer::State::playing;
            m_s.playing = true;
            moveTo(taken(request(), !sounding));
            if (LivePlayback::pendingStartCallId(m_s.live)) {
                m_startupWatchdog = m_scheduler.after(startupWatchdogDelay, this, [this, call] {
                    handlePlaybackStartupTimeout(call, false);
                });
            }
        }
        if (!manual) {
            watchLiveProgress(call.callId);
        }
        update();
        co_return;
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!current) {
        co_return;
    }
    if (!manual) {
        liveCallFailed(call, *failure);
        co_return;
    }
    m_s.errorText = *failure;
    m_s.playing = false;
    moveTo(ReplayFailed{call, request().liveStopped});
    update();
}

void ScannerEngine::liveCallFailed(const ScannerCall& call, const QString& reason)
{
    if (m_disposed) {
        return;
    }
    const auto id = call.callId;
    const int tries = ++m_liveFailures[id];
    m_progressTimer.reset();
    const bool loaded = LivePlayback::loadedCallId(m_s.live).has_value();
    m_s.playing = false;
    moveTo(LivePlayback::unloaded(m_s.live, m_s.currentCall));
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
    Detached::run(skipFailedCall(id), "[scanner] skip of a failed call failed:");
}

QCoro::Task<void> ScannerEngine::skipFailedCall(qint64 callId)
{
    const auto userId = effectiveUserId();
    if (userId < 1 || m_disposed) {
        co_return;
    }
    const auto alive = this->alive();
    std::optional<ScannerQueueState> next;
    std::optional<QString> failure;
    try {
        next = co_await m_service.skipQueue(userId, callId);
    } catch (const std::exception& e) {
        failure = fullText(e);
    }
    if (!alive) {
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
    m_progressAt = now();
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
    if (!sameId(m_s.loadedCallId(), m_progressCallId) || m_s.manualPlayback || !m_livePlayer) {
        m_progressTimer.reset();
        return;
    }
    const auto at = now();
    if (m_s.liveStoppedByUser()) {
        // A pause of the listener's own is no stall.
        m_progressAt = at;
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
        m_progressAt = at;
        m_progressStarted = true;
    }
    // The time it may take to play is counted from when it began to sound, so that a slow
    // start is not held against it.
    if (m_progressStarted) {
        m_progressWatched += progressCheckInterval;
    }
    std::optional<QString> reason;
    const auto length = m_livePlayer->duration();
    if (m_progressAt.msecsTo(at) >= std::chrono::milliseconds(stallLimit).count()) {
        reason = noProgressText();
    } else if (length && m_progressWatched >= *length + overrunGrace) {
        reason = kRanPastItsEnd;
    }
    if (!reason) {
        return;
    }
    liveCallFailed(*m_s.currentCall, *reason);
}

void ScannerEngine::handlePlaybackStartupTimeout(const ScannerCall& call, bool)
{
    const auto* waiting = std::get_if<Playing>(&m_s.live);
    if (m_disposed || !waiting || !waiting->awaitingSound || waiting->call.callId != call.callId) {
        return;
    }
    auto next = *waiting;
    next.awaitingSound = false;
    // The player's own report counts here, not the flag the engine raised when the player took
    // the request: a source that was accepted but never started is exactly what this catches.
    if (m_livePlayer && m_livePlayer->state() == AudioPlayer::State::playing) {
        moveTo(next);
        update();
        return;
    }
    m_s.playing = false;
    if (next.manual) {
        m_s.errorText = kAudioStalled;
        moveTo(ReplayFailed{next.call, next.liveStopped});
    } else {
        // A live call stays loaded: it holds live audio until it completes or the user acts.
        LivePlayback::dropMarks(m_s.finished, false, true);
        m_s.errorText = kAudioBuffering;
        moveTo(next);
    }
    update();
}

QCoro::Task<void> ScannerEngine::handlePlaybackCompleted()
{
    const auto loaded = LivePlayback::loadedCallId(m_s.live);
    const bool holding =
        std::holds_alternative<Playing>(m_s.live) || std::holds_alternative<Paused>(m_s.live);
    if (m_disposed || !holding || !m_livePlayer ||
        m_livePlayer->state() != AudioPlayer::State::completed) {
        co_return;
    }
    const auto alive = this->alive();
    const auto call = *m_s.currentCall;
    const auto id = *loaded;
    const bool manual = m_s.manualPlayback;
    if (!manual) {
        m_progressTimer.reset();
        m_liveFailures.remove(id);
        // Live audio has moved on since a call was passed over.
        m_s.skippedCallNotice.reset();
        m_s.history.add(id);
        m_s.sequence.finish(call, now());
        m_replyWaitTimer = m_scheduler.after(ScannerPlaybackSequence::replyWait, this, [this] {
            if (!m_disposed) {
                syncAutoPlayback();
            }
        });
    }
    m_s.finished = LivePlayback::FinishedCall{id, true, !manual};
    m_s.playing = false;
    update();
    if (manual) {
        moveTo(Idle{});
        update();
        co_await refresh(false);
        co_return;
    }
    moveTo(LivePlayback::unloaded(m_s.live, call));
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
    if (!alive) {
        co_return;
    }
    if (next) {
        skipAnswered(id);
        applyQueueState(*next);
        update();
        co_await refresh(false);
    } else {
        LivePlayback::dropMarks(m_s.finished, false, true);
        m_s.errorText = failure;
        update();
    }
}

void ScannerEngine::returnToLive()
{
    if (m_disposed) {
        return;
    }
    cancelPlaybackRequests();
    stopLivePlayerNow();
    moveTo(Idle{});
    update();
    syncAutoPlayback();
}
