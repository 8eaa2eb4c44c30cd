// The live engine with the audio plug-in's real players on a null sound sink: three short MP3
// calls queued on one channel by the fake scanner service play one after the other, in order;
// live audio started again and again with calls already waiting hears the first each time.
#include "audio_playback/audio_playback_implementation.h"
#include "backend/app_session.h"
#include "backend/zel_user.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "scanner/scanner_engine.h"
#include "support/audio_test_support.h"
#include "support/fake_scanner_service.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTest>
#include <QTimer>

using OJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {
// The real player as the audio plug-in hands it out before the media framework has started: it
// says it is stopped and tells nothing of its call, keeps what it was last asked, and passes it
// on to the real player once the framework is up (begin()), from then on passing everything on.
class LateStartingPlayer final : public AudioPlayer {
public:
    explicit LateStartingPlayer(std::unique_ptr<AudioPlayer> real) : m_real(std::move(real)) {}

    void begin()
    {
        m_begun = true;
        m_real->setOnStateChanged([this](State state) { notifyStateChanged(state); });
        m_real->setOnCompleted([this] { notifyCompleted(); });
        m_real->setOnError([this](const QString& message) { notifyError(message); });
        if (m_wanted) {
            m_real->playClip(m_source);
        }
    }
    void play(const QUrl& url, const QString& mimeHint) override
    {
        m_begun ? m_real->play(url, mimeHint) : ask(url);
    }
    void playClip(const QUrl& url) override { m_begun ? m_real->playClip(url) : ask(url); }
    void pause() override { m_begun ? m_real->pause() : void(m_wanted = false); }
    void resume() override { m_begun ? m_real->resume() : void(m_wanted = !m_source.isEmpty()); }
    void stop() override { m_begun ? m_real->stop() : void(m_wanted = false); }
    State state() const override { return m_begun ? m_real->state() : State::stopped; }
    QUrl source() const override { return m_begun ? m_real->source() : m_source; }
    std::optional<std::chrono::milliseconds> position() const override
    {
        return m_begun ? m_real->position() : std::nullopt;
    }
    std::optional<std::chrono::milliseconds> duration() const override
    {
        return m_begun ? m_real->duration() : std::nullopt;
    }
    std::optional<qint64> arrived() const override
    {
        return m_begun ? m_real->arrived() : std::nullopt;
    }
    bool waitsForData() const override { return m_begun && m_real->waitsForData(); }
    bool lastErrorIsFinal() const override { return m_begun && m_real->lastErrorIsFinal(); }
    void soundWhatCame() override
    {
        if (m_begun) {
            m_real->soundWhatCame();
        }
    }

private:
    void ask(const QUrl& url)
    {
        m_source = url;
        m_wanted = true;
    }

    std::unique_ptr<AudioPlayer> m_real;
    bool m_begun = false;
    bool m_wanted = false;
    QUrl m_source;
};
} // namespace

class TestScannerEnginePlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playsQueuedCallsInOrder()
    {
        TestEnv env;
        FakeScannerService service;
        ScannerTestDeployment deployment(env.prefs(), service.origin(0) + QStringLiteral("/v2"),
                                         service.baseUrl(0));
        ZelUser user;
        user.id = 7;
        AppSession session;
        session.setUser(user);
        service.setMonitored(7, {3});
        ScannerEngine::bootstrappedQueueUserIds().insert(7);
        for (const qint64 id : {10, 11, 12}) {
            service.enqueueCall(
                7, OJson{{"id", id},
                         {"channel_id", 3},
                         {"audio_url",
                          service.audioUrl(0, QStringLiteral("c%1").arg(id)).toStdString()}});
        }
        auto factory = realPlayerFactory();
        QVERIFY(factory);
        ScannerApiService api(Scheduler::instance());
        ScannerEngine engine(api, factory->createPlayer(), factory->createPlayer(),
                             Scheduler::instance(), session, &Clock::now);
        QList<qint64> started;
        connect(&engine, &ScannerEngine::changed, &engine, [&] {
            const auto& s = engine.state();
            if (s.playing && !s.pendingStartCallId() && s.currentCall &&
                (started.isEmpty() || started.last() != s.currentCall->callId)) {
                started << s.currentCall->callId;
            }
        });
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(service.requestsTo(QStringLiteral("queue_skip.php")).size() == 3,
                                 60000);
        QCOMPARE(started, (QList<qint64>{10, 11, 12}));
        QStringList audio;
        for (const auto& r : service.requests()) {
            if (r.path.contains(QStringLiteral("/audio/"))) {
                audio << r.file;
            }
        }
        audio.removeDuplicates();
        QCOMPARE(audio, (QStringList{QStringLiteral("c10.mp3"), QStringLiteral("c11.mp3"),
                                     QStringLiteral("c12.mp3")}));
        QVERIFY(!engine.state().errorText);
        engine.dispose();
    }

    // Live audio started with two calls already waiting (listed by the start-up clear's answer
    // and the first look at the queue alike), over and over, the media framework up at once or
    // starting late as on a busy machine: each time the first call's audio is asked for once,
    // as soon as the player can, and heard, with no word of a failure.
    void callWaitingAtTheStartIsHeardEveryTime_data()
    {
        QTest::addColumn<int>("frameworkLateMs");
        QTest::addColumn<int>("starts");
        QTest::newRow("framework up") << 0 << 6;
        QTest::newRow("framework up after 8 s") << 8000 << 2;
        QTest::newRow("framework up after 13 s") << 13000 << 2;
    }
    void callWaitingAtTheStartIsHeardEveryTime()
    {
        QFETCH(int, frameworkLateMs);
        QFETCH(int, starts);
        TestEnv env;
        FakeScannerService service;
        ScannerTestDeployment deployment(env.prefs(), service.origin(0) + QStringLiteral("/v2"),
                                         service.baseUrl(0));
        ZelUser user;
        user.id = 7;
        AppSession session;
        session.setUser(user);
        service.setMonitored(7, {3});
        auto factory = realPlayerFactory();
        QVERIFY(factory);
        ScannerApiService api(Scheduler::instance());
        for (int start = 1; start <= starts; ++start) {
            service.clearRequests();
            service.clearScripts();
            // Two new calls each time, so that none is one the service has moved past.
            const qint64 first = 20 + 2 * start;
            for (const qint64 id : {first, first + 1}) {
                service.enqueueCall(
                    7, OJson{{"id", id},
                             {"channel_id", 3},
                             {"audio_url",
                              service.audioUrl(0, QStringLiteral("c%1").arg(id)).toStdString()}});
            }
            service.script(QStringLiteral("queue_clear.php"),
                           ScannerReply::json(service.queueState(7)));
            ScannerEngine::bootstrappedQueueUserIds().clear();
            auto late = std::make_unique<LateStartingPlayer>(factory->createPlayer());
            // Ends before the engine that owns the player, whatever the test's outcome.
            auto framework = std::make_unique<QObject>();
            QTimer::singleShot(frameworkLateMs, framework.get(),
                               [live = late.get()] { live->begin(); });
            ScannerEngine engine(api, std::move(late), factory->createPlayer(),
                                 Scheduler::instance(), session, &Clock::now);
            bool heard = false;
            QStringList words;
            connect(&engine, &ScannerEngine::changed, &engine, [&] {
                const auto& s = engine.state();
                heard = heard || (s.playing && !s.pendingStartCallId() && s.currentCall &&
                                  s.currentCall->callId == first);
                for (const auto& text : {s.errorText, s.skippedCallNotice}) {
                    if (text && !words.contains(*text)) {
                        words << *text;
                    }
                }
            });
            engine.start();
            QTRY_VERIFY_WITH_TIMEOUT(heard || !words.isEmpty(), frameworkLateMs + 10000);
            const auto asked = [&] {
                return service.requestsTo(QStringLiteral("c%1.mp3").arg(first)).size();
            };
            QVERIFY2(words.isEmpty(), qPrintable(QStringLiteral("start %1: %2")
                                                     .arg(start)
                                                     .arg(words.join(QStringLiteral(" | ")))));
            QVERIFY2(heard, qPrintable(QStringLiteral("start %1: not heard").arg(start)));
            QCOMPARE(asked(), 1);
            engine.dispose();
        }
    }
};

int main(int argc, char** argv)
{
    NullSoundServer sound;
    if (!sound.start()) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestScannerEnginePlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_scanner_engine_playback.moc"
