#pragma once

#include "audio_playback/audio_player.h"
#include "platform/scheduler.h"
#include "scanner/live_playback_state.h"
#include "scanner/scanner_models.h"
#include "scanner/scanner_playback_history.h"
#include "scanner/scanner_playback_sequence.h"
#include "scanner/scanner_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class AppSession;

// How the call in the live player stands, as the panel tells it: asked to play and not heard
// yet, the same after a failed try, heard, or held without sound (paused, stopped, or finished
// while still listed). `none`: no call is shown.
enum class LiveAudio { none, loading, retrying, playing, paused };

// Everything the scanner screen shows of live playback. The engine changes it and then emits
// changed(); the screen only reads it.
struct ScannerEngineState {
    QList<ScannerChannel> channels;
    QList<ScannerCall> recentCalls;
    std::optional<ScannerQueueState> queueState;
    QList<ScannerMainChannelFallback> fallbacks;
    std::optional<qint64> activeFallbackChannelId;
    bool fallbackPlaying = false;

    // What the live player does (live_playback_state.h). Only ScannerEngine::moveTo changes it,
    // and it sets the two fields below from it each time, for the screen.
    LivePlayback::State live;
    // The call shown as playing, and whether it is a replay the listener chose.
    std::optional<ScannerCall> currentCall;
    bool manualPlayback = false;
    // The live player's call is heard: the player says it plays and, when it can tell, its
    // position moves on. Not while a source loads, whatever the player says of itself.
    bool playing = false;
    // The call that has just played to its end, until the service has moved past it.
    std::optional<LivePlayback::FinishedCall> finished;

    bool loading = false;
    bool actionBusy = false;
    bool refreshInFlight = false;
    std::optional<QString> errorText;
    std::optional<QDateTime> lastUpdated;
    std::optional<qint64> autoReleasedHoldBannerChannelId;
    QString listenerSessionBase;
    bool listenerReportInFlight = false;
    qint64 ackCommandId = 0;
    std::optional<std::chrono::milliseconds> refreshTimerInterval;
    std::optional<QDateTime> channelsFetchedAt;
    std::optional<QDateTime> recentCallsFetchedAt;
    ScannerPlaybackHistory history;
    ScannerPlaybackSequence sequence;
    // Which live call could not be played and was passed over, and why. Unlike the error text
    // it outlives the refreshes that follow, so that the listener can read it; it goes once a
    // later live call is heard and it has been in view long enough to be read, at once when a
    // later call fails a try (whose reason is then the newest word), or when the queue is
    // cleared or reset.
    std::optional<QString> skippedCallNotice;
    // Moves on whenever loaded data (channels, recent calls, queue state) is replaced, so that
    // a view keeps what it derives from them until this changes.
    quint64 dataRevision = 0;

    // ---- read from `live` and `finished` ----
    std::optional<qint64> loadedCallId() const { return LivePlayback::loadedCallId(live); }
    std::optional<qint64> pendingStartCallId() const
    {
        return LivePlayback::pendingStartCallId(live);
    }
    bool playRequestInFlight() const { return LivePlayback::requestRunning(live); }
    bool liveStoppedByUser() const { return LivePlayback::liveStopped(live); }
    // The finished call while the service still lists it as current.
    std::optional<qint64> completedCallId() const
    {
        return finished && finished->stillListed ? std::optional(finished->id) : std::nullopt;
    }
    // The finished call while its skip is on its way to the service.
    std::optional<qint64> skipPendingCallId() const
    {
        return finished && finished->skipOnItsWay ? std::optional(finished->id) : std::nullopt;
    }
};

// The live playback engine of the scanner screen: it keeps the listener's queue in view, plays
// the calls that live monitoring should be on through one player and backup streams through the
// other, carries out the user's queue actions and reports what the user listens to. It runs on
// the UI thread. The live player's state is one LivePlayback::State, moved only by moveTo; a
// play request is the Starting state of its generation. Every coroutine takes an Alive before
// its first wait and asks it after each wait whether it may go on.
//
// The work is spread over files by job: scanner_engine.cpp (life cycle, players, the state's
// moves, what the queue allows), scanner_engine_refresh.cpp (boot, refresh, follow-ups),
// scanner_live_playback.cpp (starting, finishing and failing live calls),
// scanner_queue_actions.cpp (the listener's actions) and scanner_backup.cpp (backup streams and
// the listener report).
class ScannerEngine final : public QObject {
    Q_OBJECT
public:
    // When a try of a call is given up: after this long with neither sound nor anything more of
    // its audio coming in, on the first try of a call not heard yet (long enough for a server
    // that answers late)...
    static constexpr std::chrono::seconds firstTryLimit{6};
    // ...after this long on its second try, and when it was heard and then went quiet: the
    // player's own limit, after which it sounds what came of a call, so that a pause shorter than
    // both cuts nothing; a server that does not answer at all so costs live audio about the sum of
    // the two...
    static constexpr std::chrono::seconds stallLimit = AudioPlayer::stallLimit;
    // ...and, while its audio keeps coming in without being heard, only once it is absurdly late
    // against its own length: past the first-try limit and three times the call's length (a
    // link at a third of the audio's speed; one at half of it is heard whole, later), the
    // listener has waited twice the call in silence with the calls behind it held. A player
    // that cannot tell the length gets this long, four times a long call. A try given up while
    // its audio came in plays what came and is not tried again: the second would be as slow.
    static constexpr int lateFactor = 3;
    static constexpr std::chrono::seconds arrivingLimit{60};
    static constexpr std::chrono::seconds listenerInterval{5};
    static constexpr std::chrono::seconds channelsMaxAge{60};
    static constexpr std::chrono::seconds listenerTimeout{8};
    // A player that does not carry out a play, pause, resume or stop within this time is
    // taken as failed, so that a hung player cannot hold live audio up for good.
    static constexpr std::chrono::seconds playerAnswerDeadline{3};
    // A live call that fails to start, or fails before it has played through, is tried this
    // many times in all, the second try at once; then it is passed over as played and skipped
    // on the service.
    static constexpr int liveCallAttempts = 2;
    // How often the loaded call's sound is looked at; how long a heard call's position may stay
    // put before it counts as loading again (the give-up timer then runs from its last
    // progress); how far past its length (when the player knows it) it may play, or, from a
    // player that cannot tell its position, for how long, before it counts as failed.
    static constexpr std::chrono::milliseconds soundCheckInterval{250};
    static constexpr std::chrono::seconds quietLimit{1};
    static constexpr std::chrono::seconds overrunGrace{5};
    // How long the word that a recent call could not be played, or that a call was cut, stays in
    // view, whatever sounds or refreshes meanwhile: long enough to be read.
    static constexpr std::chrono::seconds replayFailureShownFor{8};

    // "Now", for the refresh's ages, the reply wait and the sound check.
    using Clock = std::function<QDateTime()>;

    // The session is read whenever the engine needs the user or the token, so that a sign-out
    // while the screen is open is seen at once.
    ScannerEngine(ScannerService& service, std::unique_ptr<AudioPlayer> livePlayer,
                  std::unique_ptr<AudioPlayer> fallbackPlayer, Scheduler& scheduler,
                  const AppSession& session, Clock now, QObject* parent = nullptr);
    ~ScannerEngine() override;

    const ScannerEngineState& state() const { return m_s; }
    bool isOpen() const { return !m_disposed; }

    // Start-up when the screen is first shown: listener report timer, player subscriptions,
    // then the boot (queue clear once per user and run, first refresh, refresh timer).
    void start();
    // Ends everything at once: timers, the listener report, both players. Nothing is sent.
    void dispose();

    // ---- live engine ----
    qint64 effectiveUserId() const;
    QString userToken() const;
    bool isLiveMonitoringArmed() const;
    std::chrono::milliseconds refreshInterval() const;
    std::chrono::milliseconds recentCallsRefreshInterval() const;
    QSet<qint64> monitoredChannelIds() const;
    bool isCallPlayable(const ScannerCall& call) const;
    // The rule above without the played history.
    bool playableButForHistory(const ScannerCall& call) const;
    // The service's current call (unless it plays a call of the listener's choice) and its
    // queue, each id once.
    QList<ScannerCall> listedCalls() const;
    QList<ScannerCall> autoplayCandidateCalls() const;
    std::optional<ScannerCall> effectiveLiveCurrentCall() const;
    std::optional<ScannerCall> displayedCall() const;
    LiveAudio liveAudio() const;

    QCoro::Task<void> boot();
    QCoro::Task<void> refresh(bool showLoading, bool forceChannels = false);
    void syncAutoPlayback();
    QCoro::Task<void> playCall(ScannerCall call, bool manual);
    void returnToLive();
    void cancelReplyWait();
    // The application came back to the foreground: a quiet refresh.
    void onResumed();

    // ---- queue actions and playback mode ----
    QCoro::Task<void> skipQueue();
    QCoro::Task<void> stopPlayback();
    QCoro::Task<void> toggleHold();
    QCoro::Task<void> clearQueue();
    QCoro::Task<void> resetQueueLatch();
    QCoro::Task<void> avoidCurrentChannel();
    QCoro::Task<void> togglePlayPause();
    QCoro::Task<void> setPlaybackMode(QString mode);
    // Runs a user action one at a time beside the queue actions: refused (false) while another
    // runs; otherwise busy while it runs, a quiet refresh after success, its failure in the
    // error banner. True when it ran, whether or not it succeeded.
    QCoro::Task<bool> runAction(std::function<QCoro::Task<void>()> action);
    ScannerService& service() const { return m_service; }
    // The error banner's text, for failures the screen meets outside the engine.
    void setErrorText(std::optional<QString> text);
    // The listener closed the auto-released hold notice.
    void dismissAutoReleasedHoldBanner();

    // ---- backup streams and listener report ----
    QCoro::Task<void> toggleMainChannelFallback(ScannerMainChannelFallback row);
    QCoro::Task<void> stopMainChannelFallback();
    QCoro::Task<void> reportListenerPlayback();

    // Process-wide: users whose server queue has been cleared at start-up in this run.
    static QSet<qint64>& bootstrappedQueueUserIds();

Q_SIGNALS:
    void changed();
    // After each refresh that succeeded, once its results are in the state.
    void refreshed();

private:
    enum class Role { live = 0, fallback = 1 };
    struct PlayerWait;

    // What a coroutine of the engine asks after each wait: whether the engine is still there
    // and open and, for a play request, whether the request is still the one running.
    class Alive {
    public:
        explicit Alive(const ScannerEngine* engine, std::optional<quint64> request = {})
            : m_engine(const_cast<ScannerEngine*>(engine)), m_request(request)
        {
        }
        explicit operator bool() const
        {
            if (!m_engine || m_engine->m_disposed) {
                return false;
            }
            if (!m_request) {
                return true;
            }
            const auto* starting = std::get_if<LivePlayback::Starting>(&m_engine->m_s.live);
            return starting && starting->generation == *m_request;
        }

    private:
        QPointer<ScannerEngine> m_engine;
        std::optional<quint64> m_request;
    };
    Alive alive(std::optional<quint64> request = {}) const { return Alive(this, request); }

    // The one place the live player's state changes. Refuses (and logs) a move the state table
    // does not allow; on a move, the start watchdog goes unless the new state awaits sound, and
    // the shown call and the replay flag follow the new state.
    bool moveTo(LivePlayback::State next);
    // The finished call is no longer the service's current call / its skip has been answered.
    void finishedNoLongerListed();
    void skipAnswered(qint64 callId);
    QDateTime now() const { return m_now(); }

    AudioPlayer* player(Role role) const;
    using PlayerCheck = std::function<bool(const AudioPlayer&)>;
    // Runs one player command and waits until the player shows that it has carried it out,
    // reports an error, or the deadline passes. Throws on error and on deadline.
    QCoro::Task<void> playerCommand(Role role, PlayerCheck carriedOut,
                                    std::function<void(AudioPlayer&)> command);
    QCoro::Task<void> stopPlayer(Role role);
    // Pauses or resumes what the role's player holds, as playerCommand does.
    QCoro::Task<void> pauseOrResume(Role role, bool pausing);
    void resolveWait(Role role, std::optional<QString> error);
    void onPlayerState(Role role, AudioPlayer::State state);
    void onPlayerError(Role role, const QString& message);

    void update();
    void scheduleRefreshTimer();
    // Puts the service's queue in view; `listing` is the number the history gave it when it was
    // asked for, none for the answer to a change of the queue, numbered as it comes.
    void applyQueueState(const ScannerQueueState& next,
                         std::optional<quint64> listing = std::nullopt);
    // A running play request gives up (the player keeps what it was handed) and the reply wait
    // ends.
    void cancelPlaybackRequests();
    void cancelStartupWatchdog();
    void stopLivePlayerNow();
    void handlePlaybackStartupTimeout(const ScannerCall& call);
    // Sets the give-up timer of the loaded call that awaits sound, from its last progress (sound
    // or more of its audio coming in).
    void armStartupWatchdog();
    // Whether the live player has begun the call it holds, and the start of a try from now: what
    // the player tells of the call at this moment is where its progress is measured from.
    bool playerBegun() const;
    void beginTry();
    QCoro::Task<void> handlePlaybackCompleted();
    QCoro::Task<void> performAction(std::function<QCoro::Task<void>()> action);
    // What a queue action cancels before anything else, with or without a user.
    enum class Cancels { nothing, replyWait, playbackRequests };
    // The opening of every queue action: nothing once the engine is closed; otherwise what it
    // cancels, then the user the action is sent for, none when no user is known (the action
    // then sends nothing and shows nothing).
    std::optional<qint64> openQueueAction(Cancels cancels);
    // Sends a change of the listener's queue as a user action (performAction) and applies the
    // queue state the service answers with, then `applied`, unless the engine closed meanwhile.
    QCoro::Task<void> sendQueueChange(std::function<QCoro::Task<ScannerQueueState>()> request,
                                      std::function<void()> applied = {});
    // Stops the live player (one that fails to stop is logged, and the change goes on), ends
    // the queue change the caller began, then sends the change as sendQueueChange does; nothing
    // once the engine closed meanwhile.
    QCoro::Task<void> stopLiveThenSend(std::function<QCoro::Task<ScannerQueueState>()> request);
    // The refresh that follows an action: it waits for one that is already running, whose
    // older snapshot is not applied, and then asks again.
    QCoro::Task<void> followUpRefresh();
    void resumeRefreshWaiters();
    // A change of the listener's queue on the service (a user action) begins or ends; a
    // refresh whose snapshot was asked for before the latest of these is not applied.
    void beginQueueChange();
    void endQueueChange();
    // A live call failed to start or to play through: try it once more, else pass it over;
    // `again` false: a second try would end as this one did. `reason`: the player's or the
    // server's words; none when its sound did not come in time. What the listener reads of it
    // says what was heard of the call in any try, and its reason agrees.
    void liveCallFailed(const ScannerCall& call, const std::optional<QString>& reason,
                        bool again = true);
    // Keeps the error text, or the notice of a call passed over, in view a while.
    void holdErrorText();
    void holdNotice();
    // Live audio has moved on: the notice goes, once it has been in view long enough.
    void dropNotice();
    // A recent call the listener chose could not be heard, whatever the failure: the text says
    // so, and live audio goes on as after a replay that ended.
    void replayFailed(const QString& reason);
    // Clears the failure text on sound or a good refresh, unless it is a recent call's, still held.
    void clearPassingError();
    QCoro::Task<void> skipFailedCall(qint64 callId);
    // A call played or skipped here that the service lists again, after it had moved past it,
    // is not heard twice, and live audio does not stand still on it: it is skipped on the
    // service as the listing that brings it back arrives, whatever plays, and the notice says so.
    void skipListedAgain();
    // Starts what live audio should be on next, on a turn of its own.
    void syncSoon();
    // The player has just been told to play the call it holds, afresh or on from where it was:
    // from now it counts as loading until its sound is heard.
    void watchSound(bool afresh);
    // Also run off its tick, when the player says it plays and before the start watchdog
    // gives a call up; only a tick counts the time heard.
    void checkSound(bool onTick = false);

    ScannerService& m_service;
    std::unique_ptr<AudioPlayer> m_livePlayer;
    std::unique_ptr<AudioPlayer> m_fallbackPlayer;
    Scheduler& m_scheduler;
    const AppSession& m_session;
    Clock m_now;
    ScannerEngineState m_s;
    // The generation of the latest play request.
    quint64 m_playGeneration = 0;
    bool m_started = false;
    bool m_disposed = false;
    std::shared_ptr<PlayerWait> m_waits[2];
    ScheduledHandle m_listenerTimer;
    ScheduledHandle m_refreshTimer;
    ScheduledHandle m_startupWatchdog;
    ScheduledHandle m_replyWaitTimer;
    ScheduledHandle m_soundTimer;
    ScheduledHandle m_syncSoon;
    // Failed tries of live calls, by call id, and those of them heard in part before a try failed.
    QHash<qint64, int> m_liveFailures;
    QSet<qint64> m_partlyHeard;
    // The loaded call whose sound is watched: its position and how much of it had come in at the
    // last look, when this try began, when its position last moved, when it last made progress
    // (moved, or more came in), how long it has counted as heard, and whether it was heard since
    // it was last started.
    qint64 m_watchCallId = 0;
    std::optional<std::chrono::milliseconds> m_watchPosition;
    std::optional<qint64> m_watchArrived;
    QDateTime m_triedAt;
    QDateTime m_movedAt;
    QDateTime m_progressAt;
    std::chrono::milliseconds m_heardFor{0};
    bool m_heardThisTry = false;
    // The player had begun the watched call's try when last looked at.
    bool m_playerBegun = true;
    // Until when the failure text of a recent call is kept in view (clearPassingError), and the
    // notice of a call passed over, whatever plays through meanwhile.
    QDateTime m_errorHeldUntil;
    QDateTime m_noticeHeldUntil;
    ScheduledHandle m_noticeTimer;
    // This try of the loaded call was given up while its audio came in, and the player was told
    // to sound what came.
    bool m_soundingWhatCame = false;
    // The give-up timer is set for the try being absurdly late, not for a stall.
    bool m_dueForLateness = false;
    quint64 m_queueRevision = 0;
    int m_queueChangesRunning = 0;
    // Follow-up refreshes waiting for the one that runs.
    std::vector<std::coroutine_handle<>> m_refreshWaiters;
};
