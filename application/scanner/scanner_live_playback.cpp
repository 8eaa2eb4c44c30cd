// Live playback: which call starts, the play request, the start watchdog, the sound check,
// and what happens when a call finishes or fails.
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/redact.h"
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
const QString kRanPastItsEnd = QStringLiteral("Its audio ran past its end without finishing.");

// Why a try failed when its sound did not come in time: silent, or quiet after some of the call
// was heard. The figure is the stall limit, whichever limit gave the try up: each is at least that
// long, so the words hold, and the listener meets one figure.
QString silentText(bool heard)
{
    const auto seconds = std::chrono::seconds(ScannerEngine::stallLimit).count();
    if (heard) {
        return QStringLiteral("Its audio stopped for %1 seconds.").arg(seconds);
    }
    return QStringLiteral("Its audio did not start within %1 seconds.").arg(seconds);
}

// A reason as a sentence of its own: a player's or the network's words may come without a stop.
QString asSentence(const QString& reason)
{
    QString text = reason.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?')) {
        text += u'.';
    }
    return text;
}

// A call in the words the panel uses for it: its channel and when it began.
QString callName(const ScannerCall& call)
{
    QString which = call.resolvedChannelName();
    if (const auto at = call.localStartedTime(); at && !at->trimmed().isEmpty()) {
        which += QStringLiteral(" at ") + at->trimmed();
    }
    return which;
}

const QString kSkippedGoingOn =
    QStringLiteral(" It was skipped, and live audio goes on with the next call.");

// The words of a live call that failed, both from the one fact of whether any of it was heard, in
// any try: what became of the call, and why its last try failed (the player's or the server's
// words, or, when its sound did not come, that it did not start or that it stopped).
struct FailedCallWords {
    QString what;
    QString why;
};
FailedCallWords failedCallWords(const ScannerCall& call, const std::optional<QString>& reason,
                                bool heard)
{
    const QString which = callName(call);
    return {heard ? QStringLiteral("The call on %1 could not be played to its end.").arg(which)
                  : QStringLiteral("Could not play the call on %1.").arg(which),
            asSentence(reason ? *reason : silentText(heard))};
}

// Which call was passed over, what was heard of it and why, and that live audio has moved on.
QString skippedCallText(const FailedCallWords& words)
{
    QString text = words.what;
    if (!words.why.isEmpty()) {
        text += u' ' + words.why;
    }
    return text + kSkippedGoingOn;
}

// A call played or skipped here that the service has listed again. It says nothing of what plays
// next: a newer call may be playing already, or none be left.
QString listedAgainText(const ScannerCall& call)
{
    return QStringLiteral("The call on %1 came back after it had been played or skipped. It was "
                          "skipped again.")
        .arg(callName(call));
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

QCoro::Task<void> ScannerEngine::pauseOrResume(Role role, bool pausing)
{
    if (pausing) {
        return playerCommand(role, inState(AudioPlayer::State::paused),
                             [](AudioPlayer& p) { p.pause(); });
    }
    return playerCommand(role, inState(AudioPlayer::State::playing),
                         [](AudioPlayer& p) { p.resume(); });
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
    if (const auto* p = std::get_if<Playing>(&m_s.live);
        p && p->awaitingSound && p->manual == manual && sameId(p->call.callId, call.callId)) {
        // Already on its way: a press while it loads neither starts its try over nor lengthens
        // it, which would cost live audio each time a listener who hears nothing presses Play.
        co_return;
    }
    const auto address = m_service.resolveAudioUri(call.audioUrl);
    if (!address || address->isEmpty()) {
        m_s.errorText = kAudioUrlMissing;
        if (!manual) {
            // A live call without audio must not block every call behind it: it counts as
            // played, and live monitoring moves on to the next one.
            m_s.history.add(call);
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
            moveTo(taken(request(), false));
            watchSound(false);
        } else {
            co_await stopPlayer(Role::live);
            if (!current) {
                co_return;
            }
            auto handing = request();
            handing.held = true;
            moveTo(handing);
            const QUrl url(*address);
            auto step =
                playerCommand(Role::live, holds(url), [url](AudioPlayer& p) { p.playClip(url); });
            co_await std::move(step);
            if (!current) {
                co_return;
            }
            moveTo(taken(request(), false));
            watchSound(true);
        }
        update();
        co_return;
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!current) {
        co_return;
    }
    if (!manual) {
        liveCallFailed(call, *failure, !m_livePlayer->lastErrorIsFinal());
        co_return;
    }
    replayFailed(*failure);
}

void ScannerEngine::replayFailed(const QString& reason)
{
    if (m_disposed) {
        return;
    }
    // A recent call the listener chose that does not come, or fails, says so, and live audio goes
    // on as after a replay that ended: by itself, unless the listener had stopped it.
    m_soundTimer.reset();
    const bool loaded = LivePlayback::loadedCallId(m_s.live).has_value();
    m_s.playing = false;
    m_s.errorText = reason;
    m_errorHeldUntil = now().addMSecs(std::chrono::milliseconds(replayFailureShownFor).count());
    moveTo(LivePlayback::unloaded(m_s.live, std::nullopt));
    if (loaded) {
        stopLivePlayerNow();
    }
    update();
    syncSoon();
}

void ScannerEngine::clearPassingError()
{
    if (m_errorHeldUntil.isValid() && now() < m_errorHeldUntil) {
        return;
    }
    m_errorHeldUntil = {};
    m_s.errorText.reset();
}

void ScannerEngine::holdErrorText()
{
    m_errorHeldUntil = now().addMSecs(std::chrono::milliseconds(replayFailureShownFor).count());
}

void ScannerEngine::holdNotice()
{
    m_noticeTimer.reset();
    m_noticeHeldUntil = now().addMSecs(std::chrono::milliseconds(replayFailureShownFor).count());
}

void ScannerEngine::dropNotice()
{
    const auto left = now().msecsTo(m_noticeHeldUntil);
    if (!m_s.skippedCallNotice || left <= 0) {
        m_s.skippedCallNotice.reset();
        return;
    }
    // A short call played through before the notice could be read: it goes once read.
    m_noticeTimer = m_scheduler.after(std::chrono::milliseconds(left), this, [this] {
        m_s.skippedCallNotice.reset();
        update();
    });
}

void ScannerEngine::liveCallFailed(const ScannerCall& call, const std::optional<QString>& reason,
                                   bool again)
{
    if (m_disposed) {
        return;
    }
    const auto id = call.callId;
    const int tries = again ? ++m_liveFailures[id] : liveCallAttempts;
    // A call heard and then cut says so for long enough to be read, though its next try sounds.
    const bool cut = m_heardThisTry && m_watchCallId == id;
    if (cut) {
        m_partlyHeard.insert(id);
    }
    const auto words = failedCallWords(call, reason, m_partlyHeard.contains(id));
    m_soundTimer.reset();
    const bool loaded = LivePlayback::loadedCallId(m_s.live).has_value();
    m_s.playing = false;
    moveTo(LivePlayback::unloaded(m_s.live, m_s.currentCall));
    if (loaded) {
        // A player that hangs or says it plays while nothing moves is silenced before the
        // next try; one that failed is stopped already and does not mind.
        stopLivePlayerNow();
    }
    if (tries < liveCallAttempts) {
        // Tried again at once, not at the next look at the queue: every second of waiting is
        // live audio lost. The panel says it is being tried again meanwhile, and why: the
        // newest word about live audio, in place of a call passed over before it.
        m_s.errorText = words.why;
        m_noticeTimer.reset();
        m_s.skippedCallNotice.reset();
        if (cut) {
            holdErrorText();
        }
        update();
        syncSoon();
        return;
    }
    // It has had its second chance: it counts as played, the service moves past it as after
    // a Skip, and the calls behind it are no longer held up. The panel goes on to the next call
    // at once; the notice tells of this one.
    m_liveFailures.remove(id);
    m_partlyHeard.remove(id);
    moveTo(LivePlayback::unloaded(m_s.live, std::nullopt));
    m_s.history.add(call);
    m_s.errorText.reset();
    m_s.skippedCallNotice = skippedCallText(words);
    qInfo("[scanner] passed over call %lld: %s", qlonglong(id),
          qUtf8Printable(withoutHeldSecrets(words.why)));
    holdNotice();
    update();
    // The next call starts at once too.
    syncSoon();
    Detached::run(skipFailedCall(id), "[scanner] skip of a failed call failed:");
}

void ScannerEngine::skipListedAgain()
{
    if (!m_s.queueState || effectiveUserId() < 1) {
        return;
    }
    for (const auto& call : listedCalls()) {
        if (!m_s.history.listedAgain(call) || !playableButForHistory(call)) {
            continue;
        }
        // Barred again until the service moves past it once more; one at a time, since the
        // sync after the skip's refresh finds the next.
        m_s.history.add(call);
        m_s.skippedCallNotice = listedAgainText(call);
        holdNotice();
        update();
        Detached::run(skipFailedCall(call.callId), "[scanner] skip of a call listed again failed:");
        return;
    }
}

void ScannerEngine::syncSoon()
{
    // On a turn of its own, once the player has finished reporting the failure: a media
    // backend that is still inside its error report tears down a source started from there.
    m_syncSoon = m_scheduler.after(std::chrono::milliseconds(0), this, [this] {
        if (!m_disposed) {
            syncAutoPlayback();
        }
    });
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
        failure = displayText(e);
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

void ScannerEngine::watchSound(bool afresh)
{
    const auto* p = std::get_if<Playing>(&m_s.live);
    if (!p || !m_livePlayer) {
        return;
    }
    if (afresh || m_watchCallId != p->call.callId) {
        m_heardFor = std::chrono::milliseconds(0);
        m_heardThisTry = false;
        m_soundingWhatCame = false;
    }
    m_watchCallId = p->call.callId;
    m_playerBegun = playerBegun();
    beginTry();
    m_soundTimer = m_scheduler.every(soundCheckInterval, this, [this] { checkSound(true); });
    auto waiting = *p;
    waiting.awaitingSound = true;
    m_s.playing = false;
    moveTo(waiting);
    // A player that cannot tell its position is heard as soon as it says it plays.
    checkSound();
    if (LivePlayback::pendingStartCallId(m_s.live)) {
        armStartupWatchdog();
    }
}

bool ScannerEngine::playerBegun() const
{
    // A player handed out before the media framework has started says it is stopped and can tell
    // nothing of its call until it can play it (AudioPlayerFactory); one that has begun says it
    // plays (a media layer does so at once, sound or none) or tells what it has of the call.
    return m_livePlayer && (m_livePlayer->state() != AudioPlayer::State::stopped ||
                            m_livePlayer->position() || m_livePlayer->arrived());
}

void ScannerEngine::beginTry()
{
    m_watchPosition = m_livePlayer->position();
    m_watchArrived = m_livePlayer->arrived();
    m_triedAt = now();
    m_movedAt = m_triedAt;
    m_progressAt = m_triedAt;
}

void ScannerEngine::armStartupWatchdog()
{
    const auto call = std::get<Playing>(m_s.live).call;
    if (!m_playerBegun) {
        // Its try has not begun: the player cannot fetch the call before the media framework has
        // started, which may take many seconds on a busy machine, and the call's time runs from
        // when it can. A player that never begins is given up after as long as one that cannot
        // tell a call's length gets.
        m_dueForLateness = false;
        const auto due = m_triedAt.addMSecs(std::chrono::milliseconds(arrivingLimit).count());
        const auto delay = std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(due)));
        m_startupWatchdog =
            m_scheduler.after(delay, this, [this, call] { handlePlaybackStartupTimeout(call); });
        return;
    }
    // Slow is not hung: the time runs from the last progress. The first try of a call not heard
    // yet waits longest, for a server that answers late; a second try, or a call that was heard,
    // is given up sooner, since live audio is lost all the while.
    const bool firstTry = !m_heardThisTry && (std::get<Playing>(m_s.live).manual ||
                                              !m_liveFailures.contains(call.callId));
    const auto limit = std::chrono::milliseconds(firstTry ? firstTryLimit : stallLimit);
    auto due = m_progressAt.addMSecs(limit.count());
    // However much still comes in, a try absurdly late against the call's length is given up.
    const auto length = m_livePlayer ? m_livePlayer->duration() : std::nullopt;
    const auto late = length ? std::chrono::milliseconds(firstTryLimit) + lateFactor * *length
                             : std::chrono::milliseconds(arrivingLimit);
    const auto latest = (m_heardThisTry ? m_movedAt : m_triedAt).addMSecs(late.count());
    m_dueForLateness = latest < due;
    due = std::min(due, latest);
    const auto delay = std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(due)));
    m_startupWatchdog =
        m_scheduler.after(delay, this, [this, call] { handlePlaybackStartupTimeout(call); });
}

void ScannerEngine::checkSound(bool onTick)
{
    if (m_disposed || !m_livePlayer) {
        return;
    }
    const auto* p = std::get_if<Playing>(&m_s.live);
    // Nothing to listen for, or a pause of the listener's own, which is no stall: playing on
    // watches afresh.
    if (!p || p->call.callId != m_watchCallId) {
        m_soundTimer.reset();
        return;
    }
    if (!m_playerBegun) {
        if (!playerBegun()) {
            return;
        }
        // The player can play the call now: its try starts from here, and what the player tells
        // of it from now on is its progress (a position it could not tell before is no sound).
        m_playerBegun = true;
        beginTry();
        if (p->awaitingSound) {
            armStartupWatchdog();
        }
    }
    const auto at = now();
    const auto position = m_livePlayer->position();
    bool moving = false;
    if (position) {
        // Only a position that moves on is sound: a stream that hangs sits at where it began,
        // and a new source's position going back to the start is no sound either.
        moving = !m_watchPosition || *position > *m_watchPosition;
        m_watchPosition = position;
    } else {
        // A player that cannot tell its position is taken at its word.
        moving = m_livePlayer->state() == AudioPlayer::State::playing;
    }
    // More of the audio coming in is progress too, though nothing sounds yet: a slow link fills
    // the player's buffer before it plays.
    // A player that holds still for more of its audio sounds nothing: the listener hears so at
    // once, not only once it has been quiet for a while.
    const bool held = m_livePlayer->waitsForData();
    const auto arrived = m_livePlayer->arrived();
    const bool arriving = arrived && m_watchArrived && *arrived != *m_watchArrived;
    m_watchArrived = arrived;
    if (moving) {
        m_movedAt = at;
    }
    if (moving || arriving) {
        m_progressAt = at;
    }
    auto next = *p;
    if (p->awaitingSound) {
        if (!moving || held) {
            // Told to sound what came, it has its stall limit for that, however much still comes.
            if (arriving && !m_soundingWhatCame) {
                armStartupWatchdog();
            }
            return;
        }
        next.awaitingSound = false;
        m_heardThisTry = true;
        m_s.playing = true;
        clearPassingError();
        if (!next.manual) {
            // Live audio plays well again: the word of a call passed over goes once read.
            dropNotice();
        }
        moveTo(next);
        update();
        return;
    }
    if (held ||
        (!moving && m_movedAt.msecsTo(at) >= std::chrono::milliseconds(quietLimit).count())) {
        // Gone quiet: it no longer counts as playing, and is given up unless it makes progress.
        next.awaitingSound = true;
        m_s.playing = false;
        moveTo(next);
        armStartupWatchdog();
        update();
        return;
    }
    if (!onTick) {
        return;
    }
    m_heardFor += soundCheckInterval;
    const auto length = m_livePlayer->duration();
    const auto played = position ? *position : m_heardFor;
    if (!next.manual && length && played >= *length + overrunGrace) {
        liveCallFailed(next.call, kRanPastItsEnd);
    }
}

void ScannerEngine::handlePlaybackStartupTimeout(const ScannerCall& call)
{
    const auto waiting = [this, &call] {
        const auto* p = std::get_if<Playing>(&m_s.live);
        return p && p->awaitingSound && p->call.callId == call.callId ? p : nullptr;
    };
    if (m_disposed || !waiting()) {
        return;
    }
    // A last look: sound, or more of the audio, that came since the last check counts (and sets
    // the timer again).
    const auto progressBefore = m_progressAt;
    checkSound();
    const auto* silent = waiting();
    if (!silent || m_progressAt != progressBefore) {
        return;
    }
    const auto came = m_livePlayer->arrived();
    if (m_dueForLateness && !m_soundingWhatCame && came && *came > 0) {
        // Absurdly late while its audio still comes: what came is heard, and its end says that
        // the call was cut. Nothing sounding within the stall limit fails it after all.
        m_soundingWhatCame = true;
        m_livePlayer->soundWhatCame();
        m_startupWatchdog = m_scheduler.after(stallLimit, this,
                                              [this, call] { handlePlaybackStartupTimeout(call); });
        return;
    }
    auto next = *silent;
    m_s.playing = false;
    if (next.manual) {
        replayFailed(kAudioStalled);
        return;
    }
    // A live call that stays silent would hold every call behind it: it has failed this try, and
    // one given up as too slow has had its only one.
    liveCallFailed(next.call, std::nullopt, !m_soundingWhatCame);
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
    m_soundTimer.reset();
    if (!manual) {
        m_liveFailures.remove(id);
        m_partlyHeard.remove(id);
        // Live audio has moved on since a call was passed over.
        dropNotice();
        m_s.history.add(call);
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
        failure = displayText(e);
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
