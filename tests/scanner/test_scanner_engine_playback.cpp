// The live engine with the audio plug-in's real players on a null sound sink: three short MP3
// calls queued on one channel by the fake scanner service play one after the other, in order.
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

using OJson = nlohmann::ordered_json;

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
