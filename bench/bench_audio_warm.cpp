// The scanner tab opened for the first time in a run, with the real audio plug-in behind its
// two players: the longest UI-thread turn (CPU time, frame included) from the page's
// construction until its first data is drawn, beside the floor of the same screen opened again
// in the same run, once the media framework has started. The framework starts once per process,
// so each benchmark runs one iteration. `--sync-first-player` makes the first player load the
// framework on the UI thread when asked for, as the plug-in did before it warmed up on a worker.
// Runs offscreen with canned service replies.
#include "audio_playback/audio_playback_implementation.h"
#include "audio_playback/audio_playback_plugin.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "engine/engine.h"
#include "scanner/media.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLibrary>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kUser = 9;
bool g_syncFirstPlayer = false;

class CannedService final : public ScannerService {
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
    QCoro::Task<QList<ScannerChannel>> fetchChannels() override
    {
        auto copy = channels;
        co_return copy;
    }
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override { co_return QList<ScannerCall>{}; }
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64) override { return queueCopy(); }
    QCoro::Task<QList<ScannerMainChannelFallback>> fetchMainChannelFallbacks(qint64) override
    {
        co_return QList<ScannerMainChannelFallback>{};
    }
    QCoro::Task<ScannerQueueState> clearQueue(qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> resetQueue(qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> skipQueue(qint64, qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> setQueueHold(qint64, bool, std::optional<qint64>) override
    {
        return queueCopy();
    }
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64, QString) override { return queueCopy(); }
    QCoro::Task<void> setChannelAvoid(qint64, qint64) override { co_return; }
    std::optional<QString> resolveAudioUri(const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray, QString) override
    {
        co_return HttpResponse{};
    }
    QCoro::Task<ScannerQueueState> queueCopy()
    {
        auto copy = queue;
        co_return copy;
    }

    QList<ScannerChannel> channels;
    ScannerQueueState queue;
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
    QWidget engineView;
    nelvo::Engine engine{nelvo::EngineProject{},
                         [](nelvo::Engine&, QWidget*, const std::vector<std::string>&) {},
                         &engineView};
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
            registerAudioPlaybackPlugin(engine.registrarForPlugin(kAudioPlaybackPluginKey));
            factory = engine.plugin<AudioPlayerFactory>();
        }
    }
    ~World() { AppSession::I().clear(); }

    // The scanner tab as the program builds it, with players from the factory.
    double openScanner()
    {
        auto scanner = std::make_unique<ScannerEngine>(service, factory->createPlayer(),
                                                       factory->createPlayer(), time);
        auto* page = new MediaPage(std::move(scanner));
        double longest = 0;
        if (!window.show(
                page, [page] { return page->engine().state().lastUpdated.has_value(); },
                &longest)) {
            qFatal("the scanner tab did not load");
        }
        return longest;
    }

    // Lets the framework finish starting and the players be made, turning the loop meanwhile.
    void settle()
    {
        const QDeadlineTimer deadline(60000);
        while (!frameworkMapped() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        window.popAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The longest turn of the first open (cold back end) and, in the same run, of the same screen
// opened again once the back end is warm (the floor).
void BM_ScannerFirstOpen(benchmark::State& state)
{
    World world;
    double cold = 0;
    double warm = 0;
    for (auto _ : state) {
        cold = world.openScanner();
        world.settle();
        warm = world.openScanner();
        world.settle();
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
