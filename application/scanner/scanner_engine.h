#pragma once

#include "audio_playback/audio_player.h"
#include "platform/http.h"
#include "platform/scheduler.h"
#include "scanner/scanner_models.h"
#include "scanner/scanner_playback_history.h"
#include "scanner/scanner_playback_sequence.h"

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
#include <vector>

// What the live engine asks of the scanner service and of the main backend. The program uses
// ScannerApiService (ScannerApi plus the listener report over the backend's address); a test or
// a benchmark may hand in another.
class ScannerService {
public:
    virtual ~ScannerService() = default;

    virtual QCoro::Task<QList<ScannerChannel>> fetchChannels() = 0;
    virtual QCoro::Task<QList<ScannerCall>> fetchRecentCalls() = 0;
    virtual QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId) = 0;
    virtual QCoro::Task<QList<ScannerMainChannelFallback>>
    fetchMainChannelFallbacks(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> clearQueue(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> resetQueue(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId) = 0;
    virtual QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                        std::optional<qint64> channelId) = 0;
    virtual QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode) = 0;
    virtual QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId) = 0;
    // Channel set-up and the channel-down report; the scanner service's client unless a test
    // or a benchmark replaces them.
    virtual QCoro::Task<void> setChannelMonitor(qint64 userId, qint64 channelId, bool enabled);
    virtual QCoro::Task<QString> reportMainChannelDown(qint64 userId, qint64 channelId);
    virtual std::optional<QString> resolveAudioUri(const std::optional<QString>& audioText) = 0;
    // One listener report (a JSON body) to the main backend; any HTTP status is a reply.
    virtual QCoro::Task<HttpResponse> sendListenerReport(QByteArray body, QString token) = 0;
};

class ScannerApiService final : public ScannerService {
public:
    QCoro::Task<QList<ScannerChannel>> fetchChannels() override;
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override;
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId) override;
    QCoro::Task<QList<ScannerMainChannelFallback>>
    fetchMainChannelFallbacks(qint64 userId) override;
    QCoro::Task<ScannerQueueState> clearQueue(qint64 userId) override;
    QCoro::Task<ScannerQueueState> resetQueue(qint64 userId) override;
    QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId) override;
    QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                std::optional<qint64> channelId) override;
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode) override;
    QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId) override;
    std::optional<QString> resolveAudioUri(const std::optional<QString>& audioText) override;
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray body, QString token) override;

    // The listener report's request to the backend at apiBase (exposed for tests).
    static HttpRequest listenerRequest(QByteArray body, const QString& token,
                                       const QString& apiBase);
};

// Everything the scanner screen shows of live playback. The engine changes it and then emits
// changed(); the screen only reads it.
struct ScannerEngineState {
    QList<ScannerChannel> channels;
    QList<ScannerCall> recentCalls;
    std::optional<ScannerQueueState> queueState;
    QList<ScannerMainChannelFallback> fallbacks;
    std::optional<qint64> activeFallbackChannelId;
    bool fallbackPlaying = false;
    std::optional<ScannerCall> currentCall;
    bool loading = false;
    bool actionBusy = false;
    bool playing = false;
    std::optional<QString> errorText;
    std::optional<QDateTime> lastUpdated;
    std::optional<qint64> autoReleasedHoldBannerChannelId;
    QString listenerSessionBase;
    bool listenerReportInFlight = false;
    qint64 ackCommandId = 0;
    std::optional<std::chrono::milliseconds> refreshTimerInterval;
    std::optional<QDateTime> channelsFetchedAt;
    std::optional<QDateTime> recentCallsFetchedAt;
    bool manualPlayback = false;
    std::optional<qint64> liveCallId;
    std::optional<qint64> loadedCallId;
    std::optional<qint64> pendingStartCallId;
    std::optional<qint64> skipPendingCallId;
    bool playRequestInFlight = false;
    bool refreshInFlight = false;
    std::optional<qint64> completedCallId;
    ScannerPlaybackHistory history;
    ScannerPlaybackSequence sequence;
    quint64 playGeneration = 0;
    bool liveStoppedByUser = false;
    // Which live call could not be played and was passed over, and why. Unlike the error text
    // it outlives the refreshes that follow, so that the listener can read it; it goes when a
    // later live call has played through or the queue is cleared or reset.
    std::optional<QString> skippedCallNotice;
    // Moves on whenever loaded data (channels, recent calls, queue state) is replaced, so that
    // a view keeps what it derives from them until this changes.
    quint64 dataRevision = 0;
};

// The live playback engine of the scanner screen: it keeps the listener's queue in view, plays
// the calls that live monitoring should be on through one player and backup streams through the
// other, carries out the user's queue actions and reports what the user listens to. It runs on
// the UI thread; overlapping work is kept apart by in-flight flags and a play generation, and
// every step after a wait checks that the engine is still open.
class ScannerEngine final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds startupWatchdogDelay{4};
    static constexpr std::chrono::seconds listenerInterval{5};
    static constexpr std::chrono::seconds channelsMaxAge{60};
    static constexpr std::chrono::seconds listenerTimeout{8};
    // A player that does not carry out a play, pause, resume or stop within this time is
    // taken as failed, so that a hung player cannot hold live audio up for good.
    static constexpr std::chrono::seconds playerAnswerDeadline{3};
    // A live call that fails to start, or fails before it has played through, is tried this
    // many times in all; then it is passed over as played and skipped on the service.
    static constexpr int liveCallAttempts = 2;
    // How often a loaded live call's progress is looked at, how long its position may stay
    // put, and how long past its length (when the player knows it) it may take to finish.
    static constexpr std::chrono::seconds progressCheckInterval{1};
    static constexpr std::chrono::seconds stallLimit{12};
    static constexpr std::chrono::seconds overrunGrace{5};

    ScannerEngine(ScannerService& service, std::unique_ptr<AudioPlayer> livePlayer,
                  std::unique_ptr<AudioPlayer> fallbackPlayer, Scheduler& scheduler,
                  QObject* parent = nullptr);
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
    QList<ScannerCall> autoplayCandidateCalls() const;
    std::optional<ScannerCall> effectiveLiveCurrentCall() const;
    std::optional<ScannerCall> displayedCall() const;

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

    AudioPlayer* player(Role role) const;
    using PlayerCheck = std::function<bool(const AudioPlayer&)>;
    // Runs one player command and waits until the player shows that it has carried it out,
    // reports an error, or the deadline passes. Throws on error and on deadline.
    QCoro::Task<void> playerCommand(Role role, PlayerCheck carriedOut,
                                    std::function<void(AudioPlayer&)> command);
    QCoro::Task<void> stopPlayer(Role role);
    void resolveWait(Role role, std::optional<QString> error);
    void onPlayerState(Role role, AudioPlayer::State state);
    void onPlayerError(Role role, const QString& message);

    void update();
    static bool open(const QPointer<ScannerEngine>& self) { return self && !self->m_disposed; }
    void detach(QCoro::Task<void> task, const char* tag);
    void scheduleRefreshTimer();
    void applyQueueState(const ScannerQueueState& next);
    void cancelPlaybackRequests();
    void cancelStartupWatchdog();
    void stopLivePlayerNow();
    void handlePlaybackStartupTimeout(const ScannerCall& call, bool manual);
    QCoro::Task<void> handlePlaybackCompleted();
    QCoro::Task<void> performAction(std::function<QCoro::Task<void>()> action);
    // The refresh that follows an action: it waits for one that is already running, whose
    // older snapshot is not applied, and then asks again.
    QCoro::Task<void> followUpRefresh();
    void resumeRefreshWaiters();
    // A change of the listener's queue on the service (a user action) begins or ends; a
    // refresh whose snapshot was asked for before the latest of these is not applied.
    void beginQueueChange();
    void endQueueChange();
    // A live call failed to start or to play through: try it once more, else pass it over.
    void liveCallFailed(const ScannerCall& call, const QString& reason);
    QCoro::Task<void> skipFailedCall(qint64 callId);
    void watchLiveProgress(qint64 callId);
    void checkLiveProgress();
    void cleanupPlaybackFile() {}

    ScannerService& m_service;
    std::unique_ptr<AudioPlayer> m_livePlayer;
    std::unique_ptr<AudioPlayer> m_fallbackPlayer;
    Scheduler& m_scheduler;
    ScannerEngineState m_s;
    bool m_started = false;
    bool m_disposed = false;
    std::shared_ptr<PlayerWait> m_waits[2];
    ScheduledHandle m_listenerTimer;
    ScheduledHandle m_refreshTimer;
    ScheduledHandle m_startupWatchdog;
    ScheduledHandle m_replyWaitTimer;
    ScheduledHandle m_progressTimer;
    // Failed tries of live calls, by call id.
    QHash<qint64, int> m_liveFailures;
    // The loaded live call whose progress is watched.
    qint64 m_progressCallId = 0;
    QDateTime m_progressAt;
    std::optional<std::chrono::milliseconds> m_progressPosition;
    std::chrono::milliseconds m_progressWatched{0};
    bool m_progressStarted = false;
    quint64 m_queueRevision = 0;
    int m_queueChangesRunning = 0;
    // Follow-up refreshes waiting for the one that runs.
    std::vector<std::coroutine_handle<>> m_refreshWaiters;
};
