// The scanner tab opened for the first time in a run with the real audio plug-in behind its
// two players: the longest UI-thread turn (CPU time, frame included) from the page's
// construction until its first data is drawn and its players are made, beside the floor of the
// same screen opened again in the same run, once the media framework has started, and of an
// empty page pushed on the same window, timed the same way (the frame's own floor). The framework
// starts once per process, so each benchmark runs one iteration. `--sync-first-player` makes the
// first player load the framework on the UI thread when asked for, as the plug-in did before it
// warmed up on a worker. Runs offscreen with canned service replies.
#include "audio_playback/audio_playback_implementation.h"
#include "audio_playback/audio_playback_plugin.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "canned_scanner_service.h"
#include "engine/engine.h"
#include "scanner/media.h"
#include "scanner/media_prefs.h"
#include "shell/app_services.h"
#include "support/fake_players.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLibrary>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kUser = 9;
bool g_syncFirstPlayer = false;

class CannedService final : public CannedScannerService {
public:
    CannedService()
    {
        for (int i = 1; i <= 50; ++i) {
            ScannerChannel c;
            c.id = i;
            c.label = u"Hamilton Fire Ops "_s + QString::number(i);
            c.countyName = u"Hamilton"_s;
            c.agencyType = u"Fire"_s;
            c.talkgroupId = QString::number(1000 + i);
            channels.append(c);
        }
    }
};

bool frameworkMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

// The plug-in's factory before it started the framework on a worker: the implementation is
// loaded, and its first player made, on the thread that asks for a player.
class SynchronousFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        if (!m_implementation) {
            // Kept loaded to the end, as the plug-in keeps it.
            auto* library = new QLibrary(QStringLiteral(NELVO_BENCH_AUDIO_IMPLEMENTATION));
            const auto create = reinterpret_cast<CreateAudioPlayerFactory>(
                library->resolve(kCreateAudioPlayerFactorySymbol));
            if (!create) {
                qFatal("audio implementation not found: %s", qPrintable(library->errorString()));
            }
            m_implementation.reset(create());
        }
        return m_implementation->createPlayer();
    }

private:
    std::unique_ptr<AudioPlayerFactory> m_implementation;
};

struct World {
    TestEnv env;
    ManualScheduler time;
    CannedService service;
    // The plug-in registers through an engine, as in the program; the engine's tests' small
    // application stands in for the program's.
    nelvo::ViewController controller{100, 100,
                                     nelvo::EngineProject::fromBaseFolder(u"engine_test_data"_s)};
    BenchWindow window;
    std::shared_ptr<AudioPlayerFactory> factory;

    World()
    {
        ZelUser user;
        user.id = kUser;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"t"_s);
        ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
        if (g_syncFirstPlayer) {
            factory = std::make_shared<SynchronousFactory>();
        } else {
            if (!controller.engine()) {
                qFatal("no engine: engine_test_data missing beside the bench");
            }
            registerAudioPlaybackPlugin(
                controller.engine()->registrarForPlugin(kAudioPlaybackPluginKey));
            factory = controller.engine()->plugin<AudioPlayerFactory>();
        }
    }
    ~World() { AppSession::I().clear(); }

    // The scanner tab as the program builds it, with players from the factory: the turn that
    // opens it, the turns until its data is drawn, and the turns that follow while the back end
    // finishes starting and the players are made, each with a frame. The longest of them.
    // Where the longest turn is: the page's construction alone, the opening turn (construction,
    // push and first frame), the turns until the data is drawn, and the turns after.
    struct Turns {
        double longest = 0;
        double construct = 0;
        double opening = 0;
        double loading = 0;
        double after = 0;
    };
    Turns last;
    int m_realOpens = 0;

    double openScanner(bool realPlayers = true)
    {
        last = {};
        const double start = BenchClock::threadCpuMs();
        auto scanner =
            realPlayers
                ? std::make_unique<ScannerEngine>(service, factory->createPlayer(),
                                                  factory->createPlayer(), time, AppSession::I(),
                                                  [this] { return time.now(); })
                : std::make_unique<ScannerEngine>(service, std::make_unique<ScriptedPlayer>(),
                                                  std::make_unique<ScriptedPlayer>(), time,
                                                  AppSession::I(), [this] { return time.now(); });
        AppServices services;
        services.prefs = &env.prefs();
        services.session = &AppSession::I();
        services.scheduler = &time;
        services.audio = factory;
        auto* page = new MediaPage(services, std::move(scanner));
        last.construct = BenchClock::threadCpuMs() - start;
        window.navigator()->push(page);
        window.frame();
        last.opening = BenchClock::threadCpuMs() - start;
        if (!window.run([page] { return page->engine().state().lastUpdated.has_value(); },
                        &last.loading)) {
            qFatal("the scanner tab did not load");
        }
        // The back end maps the framework early in its start; the players come well after.
        const QDeadlineTimer deadline(60000);
        int turnsAfter = 0;
        while (turnsAfter < 300 && !deadline.hasExpired()) {
            if (frameworkMapped() || !realPlayers) {
                ++turnsAfter;
            }
            const double turn = BenchClock::threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            window.frame();
            last.after = std::max(last.after, BenchClock::threadCpuMs() - turn);
            QThread::msleep(5);
        }
        last.longest = std::max({last.opening, last.loading, last.after});
        saveShots(page, realPlayers);
        return last.longest;
    }

    // With NELVO_BENCH_SHOT_DIR set, each section of the warm page as drawn, to compare its
    // look before and after a change to how it is built.
    void saveShots(MediaPage* page, bool realPlayers)
    {
        const QString dir = qEnvironmentVariable("NELVO_BENCH_SHOT_DIR");
        if (dir.isEmpty() || !realPlayers || ++m_realOpens != 2) {
            return;
        }
        for (const auto section : MediaNames::sections()) {
            page->setSection(section);
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                window.frame();
            }
            window.window().grab().save(dir + u"/"_s + MediaNames::name(section) + u".png"_s);
        }
        page->setSection(ScannerSection::live);
        window.frame();
    }

    // The floor of the same run: an empty page pushed, its opening turn and the turns after it,
    // each with a frame, as the scanner tab's are timed.
    double openEmptyPage()
    {
        const double start = BenchClock::threadCpuMs();
        window.navigator()->push(new Screen);
        window.frame();
        double longest = BenchClock::threadCpuMs() - start;
        for (int i = 0; i < 20; ++i) {
            const double turn = BenchClock::threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            window.frame();
            longest = std::max(longest, BenchClock::threadCpuMs() - turn);
        }
        close();
        return longest;
    }

    void close()
    {
        window.popAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The longest turn of the first open with the audio back end cold and, in the same run, of the
// same screen opened again once the back end is warm (the floor). The screen is opened once
// before, with stand-in players, so that neither figure carries the first page's own start
// (fonts, icons, styles).
void BM_ScannerFirstOpen(benchmark::State& state)
{
    World world;
    double cold = 0;
    double warm = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double unwarmedPage = world.openScanner(false);
        world.close();
        state.ResumeTiming();
        state.counters["longest_turn_first_page_stand_in_players_ms"] = unwarmedPage;
        cold = world.openScanner();
        const auto coldTurns = world.last;
        world.close();
        warm = world.openScanner();
        const auto warmTurns = world.last;
        world.close();
        state.counters["longest_turn_empty_page_floor_ms"] = world.openEmptyPage();
        for (const auto& [name, turns] :
             {std::pair{"first_open", coldTurns}, std::pair{"warm_floor", warmTurns}}) {
            const std::string prefix = std::string(name) + "_";
            state.counters[prefix + "construct_ms"] = turns.construct;
            state.counters[prefix + "opening_turn_ms"] = turns.opening;
            state.counters[prefix + "longest_loading_turn_ms"] = turns.loading;
            state.counters[prefix + "longest_turn_after_ms"] = turns.after;
        }
        state.SetIterationTime(cold / 1e3);
    }
    state.counters["longest_turn_first_open_ms"] = cold;
    state.counters["longest_turn_warm_floor_ms"] = warm;
}
BENCHMARK(BM_ScannerFirstOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync-first-player") == 0) {
            g_syncFirstPlayer = true;
            std::memmove(argv + i, argv + i + 1, sizeof(char*) * size_t(argc - i));
            --argc;
            break;
        }
    }
    return BenchMain::runOffscreen(argc, argv);
}
