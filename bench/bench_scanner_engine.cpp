// The scanner's live engine over time.
//  - Gap: with the audio plug-in's real players on a null sound sink and the fake scanner
//    service on loopback serving short MP3 calls on one channel, the time from one call's
//    completion to the next call's player reporting "playing" (median and 95th percentile over
//    50 calls), beside a bare QMediaPlayer playing the same files back to back (the floor).
//  - Two hours compressed on the hand-driven scheduler with scripted players and an in-memory
//    service (thousands of ticks and calls): history size, scheduled timers and resident memory
//    at the half-hour mark and at the end.
//  - Soak: real players in real time (NELVO_SCANNER_SOAK_MINUTES, 10 by default), one call every
//    10 seconds: resident memory growth and CPU use between calls.
// Run: bench_scanner_engine [--benchmark_filter=...]
#include "audio_playback/audio_playback_implementation.h"
#include "backend/app_session.h"
#include "backend/zel_user.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "scanner/scanner_engine.h"
#include "support/audio_test_support.h"
#include "support/fake_players.h"
#include "support/fake_scanner_service.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QMediaPlayer>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using OJson = nlohmann::ordered_json;

namespace {
constexpr qint64 kUser = 7;
constexpr int kGapCalls = 50;

// Resident memory of this process in MB, or 0 where the proc file cannot be opened or read as
// expected, so a growth figure means something only when both of its readings succeeded.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The second field counts resident pages, not bytes: 25600 pages of 4096 bytes come to 100 MB.
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// User and system time of the whole process, so work on the players' own threads counts as well as
// the main thread's. Callers use the difference of two readings.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes its values by copy, so sorting leaves the caller's list in the order it was measured. An
// empty list gives -1, which no real gap can be.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank, rounded by adding a half before the cut: with 50 values the median is index 25
    // (24.5 + 0.5) and the 95th percentile is index 47 (46.55 + 0.5). The minimum keeps the index
    // inside the list.
    const auto index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Looks for the plug-in beside the executable, so the application object has to exist before the
// first call. The library object is static and its path is worked out just once.
std::unique_ptr<AudioPlayerFactory> realPlayerFactory()
{
    static QLibrary library(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/libnelvo_audio_playback_qt.so"));
    // resolve() loads the library when needed and gives null if the file or the symbol is missing;
    // that null becomes the empty factory which callers test for.
    const auto create = reinterpret_cast<CreateAudioPlayerFactory>(
        library.resolve(kCreateAudioPlayerFactorySymbol));
    return create ? std::unique_ptr<AudioPlayerFactory>(create()) : nullptr;
}

// Passes everything through to a real player and notes the time from a completion to the
// next "playing".
class TimingPlayer final : public AudioPlayer {
public:
    // The callbacks set here hold this object's address, so it has to stay where it was built; its
    // users keep it behind a unique_ptr.
    explicit TimingPlayer(std::unique_ptr<AudioPlayer> inner) : m_inner(std::move(inner))
    {
        m_clock.start();
        m_inner->setOnStateChanged([this](State s) {
            // Only the first "playing" after a completion makes a gap: the mark is cleared here,
            // so a resume after a pause adds nothing, and the very first call has no completion
            // before it.
            if (s == State::playing && m_completedAt) {
                gapsMs.push_back(double(m_clock.nsecsElapsed() - *m_completedAt) / 1e6);
                m_completedAt.reset();
            }
            notifyStateChanged(s);
        });
        m_inner->setOnCompleted([this] {
            ++completions;
            // Stamped before the listener is told, because the engine may start the next call from
            // within that notification; its own handling time is then part of the gap.
            m_completedAt = m_clock.nsecsElapsed();
            notifyCompleted();
        });
        m_inner->setOnError([this](const QString& m) { notifyError(m); });
    }
    void play(const QUrl& url, const QString& mime) override { m_inner->play(url, mime); }
    void pause() override { m_inner->pause(); }
    void resume() override { m_inner->resume(); }
    void stop() override { m_inner->stop(); }
    State state() const override { return m_inner->state(); }
    QUrl source() const override { return m_inner->source(); }

    // One entry per pair of calls played in succession, in the order played. Benchmarks read it
    // directly while the engine owns the player.
    std::vector<double> gapsMs;
    int completions = 0;

private:
    std::unique_ptr<AudioPlayer> m_inner;
    QElapsedTimer m_clock;
    // When the last call completed, on m_clock, and empty while no gap is being timed. If the next
    // call fails before it plays, the mark stays and the gap runs on to the one that does.
    std::optional<qint64> m_completedAt;
};

// A call as the service's JSON has it, on the one channel that LoopbackWorld sets as monitored.
// The id is also in the file name, so each call has its own URL.
OJson callOn(const FakeScannerService& service, qint64 id)
{
    return {{"id", id},
            {"channel_id", 3},
            {"audio_url", service.audioUrl(0, QStringLiteral("c%1").arg(id)).toStdString()}};
}

struct LoopbackWorld {
    TestEnv env;
    AppSession session;
    FakeScannerService service;
    // Declared after env and service because its initialiser reads the preferences of one and the
    // addresses of the other; members are built in the order they are declared.
    ScannerTestDeployment deployment{env.prefs(), service.origin(0) + QStringLiteral("/v2"),
                                     service.baseUrl(0)};
    LoopbackWorld()
    {
        ZelUser user;
        user.id = kUser;
        session.setUser(user);
        service.setMonitored(kUser, {3});
        ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
    }
};

// The live engine started against the loopback service with the audio plug-in's real players,
// its live player timed; no engine where the plug-in is not found.
struct RealEngine {
    // Members are destroyed in reverse order, so the engine goes before the API service it works
    // with and before the factory that made its players. Keep engine last.
    std::unique_ptr<AudioPlayerFactory> factory = realPlayerFactory();
    ScannerApiService api{Scheduler::instance()};
    // Not owned: it points into the player handed to the engine, and is valid only as long as the
    // engine keeps that player. It stays null when there is no factory.
    TimingPlayer* timed = nullptr;
    std::unique_ptr<ScannerEngine> engine;

    explicit RealEngine(LoopbackWorld& w)
    {
        if (!factory) {
            return;
        }
        auto timing = std::make_unique<TimingPlayer>(factory->createPlayer());
        // The pointer has to be taken before the move below, which leaves the unique_ptr empty.
        timed = timing.get();
        // Only the first, live player is wrapped for timing; the second comes straight from the
        // factory, so whatever it plays is not counted in gaps or completions.
        engine = std::make_unique<ScannerEngine>(api, std::move(timing), factory->createPlayer(),
                                                 Scheduler::instance(), w.session, &Clock::now);
        engine->start();
    }
};

void BM_EngineCallGap(benchmark::State& state)
{
    for (auto _ : state) {
        LoopbackWorld w;
        // One call more than the gaps wanted, since 51 calls in a row have 50 gaps between them.
        // All are queued before the engine starts, so no gap includes waiting for a call to
        // arrive.
        for (qint64 id = 1; id <= kGapCalls + 1; ++id) {
            w.service.enqueueCall(kUser, callOn(w.service, id));
        }
        RealEngine real(w);
        if (!real.engine) {
            state.SkipWithError("audio plug-in implementation not found");
            return;
        }
        TimingPlayer* timed = real.timed;
        // Turns the event loop while it waits, which the players and the loopback requests need to
        // make progress; it gives up after four minutes.
        if (!QTest::qWaitFor([&] { return int(timed->gapsMs.size()) >= kGapCalls; }, 240000)) {
            state.SkipWithError("the calls did not all play");
        }
        state.counters["calls"] = double(timed->gapsMs.size());
        state.counters["gap_median_ms"] = percentile(timed->gapsMs, 0.5);
        state.counters["gap_p95_ms"] = percentile(timed->gapsMs, 0.95);
        real.engine->dispose();
    }
}

// The floor: one bare media player, the next file set and played the moment one ends.
void BM_BarePlayerGap(benchmark::State& state)
{
    for (auto _ : state) {
        LoopbackWorld w;
        QMediaPlayer player;
        QAudioOutput output;
        player.setAudioOutput(&output);
        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> endedAt;
        std::vector<double> gaps;
        int next = 1;
        // `next` is the number of the file to play after this one: it is 2 once c1 has been set.
        auto playNext = [&] {
            player.setSource(QUrl(w.service.audioUrl(0, QStringLiteral("c%1").arg(next++))));
            player.play();
        };
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player,
                         [&](QMediaPlayer::MediaStatus status) {
                             // With 50 gaps wanted, the last file started here is c51, after which
                             // `next` is 52 and the chain ends.
                             if (status == QMediaPlayer::EndOfMedia && next <= kGapCalls + 1) {
                                 endedAt = clock.nsecsElapsed();
                                 playNext();
                             }
                         });
        QObject::connect(&player, &QMediaPlayer::playbackStateChanged, &player,
                         [&](QMediaPlayer::PlaybackState s) {
                             // The first file finds no end time and adds no gap, the same rule as
                             // in TimingPlayer, so the two benchmarks' figures can be set side by
                             // side.
                             if (s == QMediaPlayer::PlayingState && endedAt) {
                                 gaps.push_back(double(clock.nsecsElapsed() - *endedAt) / 1e6);
                                 endedAt.reset();
                             }
                         });
        playNext();
        if (!QTest::qWaitFor([&] { return int(gaps.size()) >= kGapCalls; }, 240000)) {
            state.SkipWithError("the files did not all play");
        }
        // Stopped while the locals that the two handlers capture by reference are still alive;
        // they are destroyed before the player is.
        player.stop();
        state.counters["calls"] = double(gaps.size());
        state.counters["gap_median_ms"] = percentile(gaps, 0.5);
        state.counters["gap_p95_ms"] = percentile(gaps, 0.95);
    }
}

// The service in memory: one listener's queue on one channel, answered at once.
class MemoryService final : public ScannerService {
public:
    MemoryService()
    {
        m_state.monitoredChannelIds = {3};
        m_state.playbackMode = QStringLiteral("normal");
    }
    // The first call becomes the current one and later ones wait behind it: after calls 1 and 2,
    // call 1 is current and the queue holds 2.
    void enqueue(qint64 id)
    {
        ScannerCall c;
        c.callId = id;
        c.channelId = 3;
        c.audioUrl = QStringLiteral("https://audio.example/c%1.mp3").arg(id);
        if (!m_state.current) {
            m_state.current = c;
        } else {
            m_state.queue << c;
        }
    }
    QCoro::Task<QList<ScannerChannel>> fetchChannels() override { co_return {}; }
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override { co_return {}; }
    // The user id is ignored here and in the other calls, as there is a single queue. The task
    // finishes without suspending, so no network or event loop time enters the run.
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64) override { co_return snapshot(); }
    QCoro::Task<QList<ScannerMainChannelFallback>> fetchMainChannelFallbacks(qint64) override
    {
        co_return {};
    }
    QCoro::Task<ScannerQueueState> clearQueue(qint64) override { co_return snapshot(); }
    QCoro::Task<ScannerQueueState> resetQueue(qint64) override { co_return snapshot(); }
    // Skipping the current call moves the head of the queue up, or leaves nothing current when the
    // queue is empty. Any other id is taken out of the queue, and an unknown one changes nothing.
    // With 1 current and 2 queued, skipping 1 makes 2 current.
    QCoro::Task<ScannerQueueState> skipQueue(qint64, qint64 callId) override
    {
        if (m_state.current && m_state.current->callId == callId) {
            m_state.current.reset();
            if (!m_state.queue.isEmpty()) {
                m_state.current = m_state.queue.takeFirst();
            }
        } else {
            m_state.queue.removeIf([callId](const ScannerCall& c) { return c.callId == callId; });
        }
        co_return snapshot();
    }
    QCoro::Task<ScannerQueueState> setQueueHold(qint64, bool, std::optional<qint64>) override
    {
        co_return snapshot();
    }
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64, QString) override
    {
        co_return snapshot();
    }
    QCoro::Task<void> setChannelAvoid(qint64, qint64) override { co_return; }
    QCoro::Task<void> setChannelMonitor(qint64, qint64, bool) override { co_return; }
    QCoro::Task<QString> reportMainChannelDown(qint64, qint64) override { co_return QString(); }
    std::optional<QString> resolveAudioUri(const std::optional<QString>& text) override
    {
        return text;
    }
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray, QString) override
    {
        HttpResponse reply;
        reply.status = 200;
        // Every report gets the same accepting answer, so the listener is never turned away during
        // the run.
        reply.body = "{\"allowed\":true}";
        co_return reply;
    }

private:
    ScannerQueueState snapshot() const { return m_state; }
    ScannerQueueState m_state;
};

void BM_CompressedTwoHours(benchmark::State& state)
{
    for (auto _ : state) {
        ZelUser user;
        user.id = kUser;
        AppSession session;
        session.setUser(user);
        session.setToken(QStringLiteral("bench-token"));
        ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
        ManualScheduler time;
        MemoryService service;
        auto log = std::make_shared<ScriptedPlayer::Log>();
        auto live = std::make_unique<ScriptedPlayer>(log);
        auto* player = live.get();
        // The clock function reads the same hand-driven scheduler as the timers, so the engine's
        // timestamps and timers agree. Session, scheduler and service are declared earlier and
        // therefore outlive the engine.
        ScannerEngine engine(service, std::move(live), std::make_unique<ScriptedPlayer>(), time,
                             session, [&time] { return time.now(); });
        engine.start();
        qint64 nextId = 1;
        int playingFor = 0;
        int plays = 0;
        int pendingAtHalfHour = 0;
        double rssAtHalfHour = 0;
        constexpr int seconds = 2 * 3600;
        for (int t = 1; t <= seconds; ++t) {
            // A new 2-second call every 3 seconds.
            if (t % 3 == 0) {
                // Queued before the clock moves, so timers firing within this second can already
                // find the call. Over 7200 seconds this makes 2400 calls.
                service.enqueue(nextId++);
            }
            time.advance(1s);
            // The counter goes up only on steps that end with the player playing, so a call seen
            // playing at t and t + 1 is completed at t + 1.
            if (player->state() == AudioPlayer::State::playing && ++playingFor >= 2) {
                playingFor = 0;
                player->complete();
            }
            // The play log of the scripted player is the bench's, not the engine's memory.
            for (const auto& c : log->commands) {
                plays += c.action == u"play" ? 1 : 0;
            }
            // Emptied on each step, which also means the loop above counts each command just once.
            log->commands.clear();
            // Gives posted Qt events a turn at 600, 1200 and so on. One of these falls on 1800,
            // just before the half-hour sample, and the end sample also follows a turn, so both
            // are taken in like conditions.
            if (t % 600 == 0) {
                QCoreApplication::processEvents();
            }
            if (t == 1800) {
                pendingAtHalfHour = time.pendingCount();
                rssAtHalfHour = residentMb();
            }
        }
        QCoreApplication::processEvents();
        state.counters["calls_enqueued"] = double(nextId - 1);
        state.counters["calls_played"] = plays;
        state.counters["history_size"] = engine.state().history.size();
        state.counters["timers_at_30min"] = pendingAtHalfHour;
        // To be read beside the half-hour count: a timer left behind by each call would make this
        // one far larger, with some 1800 calls enqueued between the two.
        state.counters["timers_at_end"] = time.pendingCount();
        state.counters["rss_growth_after_30min_mb"] = residentMb() - rssAtHalfHour;
        engine.dispose();
    }
}

void BM_RealPlayersSoak(benchmark::State& state)
{
    // An unset, non-numeric, zero or negative value falls back to 10.
    const int minutes = qEnvironmentVariableIntValue("NELVO_SCANNER_SOAK_MINUTES") > 0
                            ? qEnvironmentVariableIntValue("NELVO_SCANNER_SOAK_MINUTES")
                            : 10;
    for (auto _ : state) {
        LoopbackWorld w;
        RealEngine real(w);
        if (!real.engine) {
            state.SkipWithError("audio plug-in implementation not found");
            return;
        }
        TimingPlayer* timed = real.timed;
        // Warm up with the first call, then measure.
        w.service.enqueueCall(kUser, callOn(w.service, 1));
        // What the first call loads and allocates once is kept out of the growth figure, because
        // the starting memory is read only after it has completed and two seconds have passed.
        if (!QTest::qWaitFor([&] { return timed->completions >= 1; }, 30000)) {
            state.SkipWithError("the first call did not play");
            return;
        }
        QTest::qWait(2000);
        const double rssStart = residentMb();
        double idleCpu = 0;
        double idleWall = 0;
        QElapsedTimer wall;
        wall.start();
        qint64 id = 2;
        // Checked only between calls, so the run can go past its minutes by one whole round.
        while (wall.elapsed() < qint64(minutes) * 60000) {
            w.service.enqueueCall(kUser, callOn(w.service, id++));
            // Read after queuing yet still before the call can complete, since the event loop does
            // not turn between the two lines.
            const int done = timed->completions;
            if (!QTest::qWaitFor([&] { return timed->completions > done; }, 30000)) {
                state.SkipWithError("a call did not play");
                break;
            }
            // Between calls: from two seconds after the completion to the next call.
            QTest::qWait(2000);
            const double cpu0 = cpuSeconds();
            QElapsedTimer idle;
            idle.start();
            QTest::qWait(6000);
            idleCpu += cpuSeconds() - cpu0;
            // The measured time is added, not the nominal six seconds, since a wait may overrun.
            idleWall += double(idle.elapsed()) / 1000.0;
        }
        state.counters["minutes"] = minutes;
        state.counters["calls"] = double(timed->completions);
        state.counters["rss_growth_mb"] = residentMb() - rssStart;
        // A share of one core: 0.06 CPU seconds over 6 seconds is 1 percent, and several busy
        // threads could pass 100. It is -1 when the run broke off before any idle stretch was
        // measured.
        state.counters["idle_cpu_percent"] = idleWall > 0 ? 100.0 * idleCpu / idleWall : -1;
        real.engine->dispose();
    }
}
} // namespace

// A fixed single iteration keeps the library from repeating these long runs to fill its minimum
// time; the counters then describe that one pass.
BENCHMARK(BM_EngineCallGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlayerGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedTwoHours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPlayersSoak)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Started before the application object and destroyed after it, so the sink is there for as
    // long as players can exist. Without it no benchmark runs and the exit code is 1.
    NullSoundServer sound;
    if (!sound.start()) {
        return 1;
    }
    // Needed before the benchmarks run: the plug-in's path and the event loop behind the waits
    // both depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
