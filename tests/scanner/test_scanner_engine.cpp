// The live playback engine against the fake scanner service over loopback HTTP, scripted players
// and the hand-driven scheduler: which queued call plays, the start watchdog, play-request
// exclusivity, the queue actions' requests, backup streams, the listener report, and disposal
// at every wait.
#include "scanner/scanner_backup.h"
#include "scanner_engine_world.h"

namespace {
// Presses the queue action the test row names, as its control does.
QCoro::Task<void> pressQueueAction(ScannerEngine& e, const QString& action)
{
    if (action == u"skip") {
        return e.skipQueue();
    }
    if (action == u"hold") {
        return e.toggleHold();
    }
    if (action == u"clear") {
        return e.clearQueue();
    }
    if (action == u"reset") {
        return e.resetQueueLatch();
    }
    if (action == u"avoid") {
        return e.avoidCurrentChannel();
    }
    return e.setPlaybackMode(QStringLiteral("tones_only"));
}

// Every queue action by name and the file of its request.
const std::pair<QString, QString> kQueueActionFiles[] = {
    {u"skip"_s, u"queue_skip.php"_s},         {u"hold"_s, u"queue_hold.php"_s},
    {u"clear"_s, u"queue_clear.php"_s},       {u"reset"_s, u"queue_reset.php"_s},
    {u"avoid"_s, u"channel_avoid_set.php"_s}, {u"mode"_s, u"queue_playback_mode.php"_s}};
} // namespace

class TestScannerEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Api::setTimeoutScaleForTest(1.0); }

    // ---- which queued call live monitoring starts ----

    void queueSituations_data()
    {
        QTest::addColumn<QByteArray>("queue");
        QTest::addColumn<qint64>("plays");

        auto state = [](OJson current, OJson queue, OJson extra = OJson::object()) {
            OJson s{{"current", std::move(current)},
                    {"queue", std::move(queue)},
                    {"monitored_channel_ids", {3, 5}},
                    {"playback_mode", "normal"}};
            for (const auto& [k, v] : extra.items()) {
                s[k] = v;
            }
            return queueReply(s);
        };
        const auto c = [](qint64 id, qint64 ch, bool tones = false, QString at = {}) {
            return callJson(id, ch, tones, at);
        };
        QTest::newRow("normal: the current call first")
            << state(c(10, 3), OJson::array({c(11, 5)})) << qint64(10);
        QTest::newRow("unmonitored channel never starts")
            << state(c(10, 9), OJson::array({c(11, 5)})) << qint64(11);
        QTest::newRow("not above autoplay_after_call_id")
            << state(c(10, 3), OJson::array({c(11, 3)}),
                     {{"meta", {{"autoplay_after_call_id", 10}}}})
            << qint64(11);
        QTest::newRow("off the held channel")
            << state(c(10, 3), OJson::array({c(11, 5)}), {{"hold_channel_id", 5}}) << qint64(11);
        QTest::newRow("tones only without latch: tones alone")
            << state(c(10, 3), OJson::array({c(11, 5, true)}), {{"playback_mode", "tones_only"}})
            << qint64(11);
        QTest::newRow("tones only with latch from 40: 40 on, not 39")
            << state(c(39, 3, true), OJson::array({c(40, 5)}),
                     {{"playback_mode", "tones_only"},
                      {"meta", {{"tone_latch_active", true}, {"tone_latch_start_call_id", 40}}}})
            << qint64(40);
        QTest::newRow("tones only, latch without a start call: nothing")
            << state(c(39, 3, true), OJson::array({c(40, 5, true)}),
                     {{"playback_mode", "tones_only"},
                      {"meta", {{"tone_latch_active", true}, {"tone_latch_start_call_id", 0}}}})
            << qint64(0);
        QTest::newRow("earlier start time first")
            << state(nullptr, OJson::array({c(12, 3, false, QStringLiteral("09:00:02")),
                                            c(11, 5, false, QStringLiteral("09:00:01"))}))
            << qint64(11);
        QTest::newRow("manual call of the service: its current call")
            << state(c(10, 3), OJson::array({c(11, 5)}), {{"manual_call_id", 10}}) << qint64(10);
        QTest::newRow("manual call of the service on an unmonitored channel: nothing")
            << state(c(10, 9), OJson::array({c(11, 5)}), {{"manual_call_id", 10}}) << qint64(0);
        QTest::newRow("empty queue: nothing") << state(nullptr, OJson::array()) << qint64(0);
    }
    void queueSituations()
    {
        QFETCH(QByteArray, queue);
        QFETCH(qint64, plays);
        World w;
        w.service.script(QStringLiteral("queue_state.php"),
                         ScannerReply::text(queue, 200, "application/json"));
        QVERIFY(w.start());
        const auto played = playedIds(*w.liveLog);
        QCOMPARE(played, plays ? QList<qint64>{plays} : QList<qint64>{});
        QCOMPARE(w.s().currentCall ? w.s().currentCall->callId : 0, plays);
        QCOMPARE(w.s().playing, plays != 0);
    }

    void replyWaitFavoursTheChannelThatJustSpoke()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 5));
        QVERIFY(w.start());
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});

        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
        QVERIFY(waitUntil([&] { return w.settled() && !w.s().completedCallId(); }));
        QCOMPARE(w.service.requestsTo(QStringLiteral("queue_skip.php"))
                     .first()
                     .field(QStringLiteral("call_id")),
                 QStringLiteral("10"));
        // 11 is on another channel: it waits.
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});

        // An answer on channel 3 arrives during the wait and goes first.
        w.time.advance(2s);
        w.service.enqueueCall(kUser, w.call(12, 3));
        QVERIFY(w.refreshNow());
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 12}));

        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 2; }));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 12}));
        w.time.advance(5s); // the wait ends: 11 at last
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 3; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 12, 11}));
    }

    void completedCallStillListedStaysShown()
    {
        World w;
        const OJson still{{"current", w.call(10, 3)},
                          {"queue", OJson::array()},
                          {"monitored_channel_ids", {3}},
                          {"playback_mode", "normal"}};
        w.service.script(QStringLiteral("queue_state.php"),
                         ScannerReply::text(queueReply(still), 200, "application/json"));
        w.service.script(QStringLiteral("queue_skip.php"),
                         ScannerReply::text(queueReply(still), 200, "application/json"));
        QVERIFY(w.start());
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QVERIFY(w.tick(5s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QCOMPARE(w.s().currentCall->callId, 10);
        QVERIFY(!w.s().playing);
        QCOMPARE(w.liveLog->lines().last(), QStringLiteral("stop"));
    }

    void manualReplayReturnsToLive()
    {
        World w;
        QVERIFY(w.start());
        awaitTask(w.engine->playCall(w.record(50, 3), true));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{50});
        QVERIFY(w.s().manualPlayback);
        // Live starts wait while the manual call plays.
        w.service.enqueueCall(kUser, w.call(60, 3));
        QVERIFY(w.tick(5s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{50});

        const int before = w.count(QStringLiteral("queue_state.php"));
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_state.php")) > before; }));
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 2; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{50, 60}));
        QVERIFY(!w.s().manualPlayback);
        // A manual replay is no live call: nothing is skipped on the service for it.
        QCOMPARE(w.count(QStringLiteral("queue_skip.php")), 0);
    }

    // A recent call played by the listener whose audio never comes, or fails, says so, and live
    // audio goes on by itself: the live call that came in meanwhile is heard without Return to
    // Live, and the word of the failure stays in view a while as it plays. With live audio
    // stopped by the listener beforehand, it stays stopped.
    void stalledReplayGivesLiveAudioBack_data()
    {
        QTest::addColumn<bool>("liveStoppedBefore");
        QTest::addColumn<QString>("failure"); // empty: it stalls
        QTest::newRow("stalls, live audio armed") << false << QString();
        QTest::newRow("stalls, live audio stopped by the listener") << true << QString();
        QTest::newRow("fails, live audio armed") << false << u"Network stream ended."_s;
        QTest::newRow("fails, live audio stopped by the listener")
            << true << u"Network stream ended."_s;
    }
    void stalledReplayGivesLiveAudioBack()
    {
        QFETCH(bool, liveStoppedBefore);
        QFETCH(QString, failure);
        const QString shown = failure.isEmpty() ? u"Audio stalled."_s : failure;
        World w;
        QVERIFY(w.start());
        if (liveStoppedBefore) {
            awaitTask(w.engine->stopPlayback());
            QVERIFY(waitUntil([&] { return w.settled(); }));
            QVERIFY(w.s().liveStoppedByUser());
        }
        ScriptedPlayer::SourceScript hung;
        hung.starts = false;
        hung.position = 0ms;
        w.live->sources.insert(u"/scanner/audio/c50.mp3"_s, hung);
        awaitTask(w.engine->playCall(w.record(50, 3), true));
        QCOMPARE(w.engine->liveAudio(), LiveAudio::loading);
        w.service.enqueueCall(kUser, w.call(60, 3));
        if (!failure.isEmpty()) {
            QVERIFY(w.tick(1s));
            w.live->fail(failure);
        }
        for (int i = 0; i < 40 && playedIds(*w.liveLog).size() < 2; ++i) {
            QVERIFY(w.tick(500ms));
        }
        QVERIFY(w.errors.contains(shown));
        QVERIFY(!w.s().history.contains(50));
        QCOMPARE(w.count(u"queue_skip.php"_s), 0);
        if (liveStoppedBefore) {
            QCOMPARE(playedIds(*w.liveLog), QList<qint64>{50});
            QVERIFY(w.s().liveStoppedByUser());
            QVERIFY(!w.s().loadedCallId());
            return;
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{50, 60}));
        QVERIFY(w.s().playing);
        QVERIFY(!w.s().manualPlayback);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::playing);
        // Still in view as the next call plays and the queue is refreshed, then gone.
        QVERIFY(w.tick(2s));
        QVERIFY(w.refreshNow());
        QCOMPARE(w.s().errorText, std::optional<QString>(shown));
        QVERIFY(w.tick(ScannerEngine::replayFailureShownFor));
        QVERIFY(w.refreshNow());
        QVERIFY(!w.s().errorText);
    }

    // ---- start watchdog and play requests ----

    // A call that has not sounded yet and of which nothing has come in is given up once its
    // first try has waited six seconds; one that starts late but within that time is heard.
    void startWatchdog_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("soundsAfterMs"); // never: -1
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QList<qint64>>("played");
        QTest::addColumn<bool>("loaded");
        // A live call is tried again at once, and waits to be heard once more; a replay the
        // listener chose is given up.
        QTest::newRow("live call never sounds")
            << false << -1 << u"Its audio did not start within 5 seconds."_s
            << QList<qint64>{10, 10} << true;
        QTest::newRow("manual call never sounds")
            << true << -1 << QStringLiteral("Audio stalled.") << QList<qint64>{10} << false;
        QTest::newRow("live call sounds after 3 s")
            << false << 3000 << QString() << QList<qint64>{10} << true;
        QTest::newRow("manual call sounds after 3 s")
            << true << 3000 << QString() << QList<qint64>{10} << true;
        // A server that answers after five seconds: slow, not hung.
        QTest::newRow("live call sounds after 5.5 s")
            << false << 5500 << QString() << QList<qint64>{10} << true;
        QTest::newRow("manual call sounds after 5.5 s")
            << true << 5500 << QString() << QList<qint64>{10} << true;
    }
    void startWatchdog()
    {
        QFETCH(bool, manual);
        QFETCH(int, soundsAfterMs);
        QFETCH(QString, banner);
        QFETCH(QList<qint64>, played);
        QFETCH(bool, loaded);
        const bool soundsInTime = soundsAfterMs >= 0;
        World w;
        // Begun (it counts what came in of the call: nothing), and silent.
        w.live->startsAtOnce = false;
        w.live->reportedArrived = 0;
        if (!manual) {
            w.service.enqueueCall(kUser, w.call(10, 3));
        }
        QVERIFY(w.start());
        if (manual) {
            awaitTask(w.engine->playCall(w.record(10, 3), true));
        }
        QCOMPARE(w.s().pendingStartCallId(), std::optional<qint64>(10));
        const std::chrono::milliseconds soundsAt(soundsInTime ? soundsAfterMs : 5000);
        w.time.advance(soundsAt);
        if (soundsInTime) {
            w.live->startPlaying();
        }
        w.time.advance(6s - soundsAt);
        QCOMPARE(w.s().errorText.value_or(QString()), banner);
        QCOMPARE(w.s().playing, soundsInTime);
        QCOMPARE(w.s().loadedCallId().has_value(), loaded);
        QCOMPARE(playedIds(*w.liveLog), played);
        const bool triedAgain = played.size() > 1;
        QCOMPARE(w.s().pendingStartCallId(),
                 triedAgain ? std::optional<qint64>(10) : std::optional<qint64>());
        QCOMPARE(w.engine->liveAudio(), triedAgain     ? LiveAudio::retrying
                                        : soundsInTime ? LiveAudio::playing
                                                       : LiveAudio::none);
    }

    // Slow is not hung: a call whose audio still comes in, however slowly, or that starts late,
    // is heard to its end, asked for once and never passed over.
    void slowCallIsHeardWhole_data()
    {
        // Per second of the call's try: whether more of it came in, and how far it has played.
        QTest::addColumn<QList<bool>>("arrives");
        QTest::addColumn<QList<int>>("positionMs");
        // The call's length as the player tells it; 0: it cannot tell.
        QTest::addColumn<int>("lengthS");
        QTest::newRow("data for 8 s before it sounds")
            << QList<bool>{true, true, true, true, true, true, true, true, true, true, true}
            << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 1000, 2000, 3000} << 0;
        QTest::newRow("plays, waits 5 s for more, plays on")
            << QList<bool>{true, true, true, true, true, true, true, true, true, true}
            << QList<int>{0, 1000, 2000, 2000, 2000, 2000, 2000, 2000, 3000, 4000} << 0;
        QTest::newRow("answers after 5 s, then plays at its speed")
            << QList<bool>{false, false, false, false, false, true, true, true, true}
            << QList<int>{0, 0, 0, 0, 0, 0, 1000, 2000, 3000} << 0;
        // A 12 s call on a link at half its speed: 24 s to come in whole, then heard.
        QList<bool> halfSpeed(28, true);
        QList<int> heardAfter(24, 0);
        heardAfter << 1000 << 2000 << 3000 << 4000;
        QTest::newRow("12 s call at half speed") << halfSpeed << heardAfter << 12;
        // The same call from a player that cannot tell its length.
        QTest::newRow("12 s call at half speed, length unknown") << halfSpeed << heardAfter << 0;
    }
    void slowCallIsHeardWhole()
    {
        QFETCH(QList<bool>, arrives);
        QFETCH(QList<int>, positionMs);
        QFETCH(int, lengthS);
        World w;
        if (lengthS > 0) {
            w.live->reportedDuration = std::chrono::seconds(lengthS);
        }
        const QString slow = u"/scanner/audio/c10.mp3"_s;
        ScriptedPlayer::SourceScript script;
        script.position = 0ms;
        script.arrived = 0;
        w.live->sources.insert(slow, script);
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        bool heard = false;
        for (qsizetype second = 0; second < positionMs.size(); ++second) {
            auto& source = w.live->sources[slow];
            source.arrived = *source.arrived + (arrives[second] ? 1000 : 0);
            source.position = std::chrono::milliseconds(positionMs[second]);
            for (int quarter = 0; quarter < 4; ++quarter) {
                QVERIFY(w.tick(250ms));
            }
            QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
            heard = heard || w.s().playing;
        }
        QVERIFY(heard);
        QVERIFY(w.s().playing);
        QVERIFY(!w.s().skippedCallNotice);
        QCOMPARE(w.count(u"queue_skip.php"_s), 0);
        w.live->complete();
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 2 && w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        QVERIFY(!w.s().skippedCallNotice);
    }

    // A call whose audio comes so slowly that the listener would wait far longer than the call
    // lasts is given up, at the first try's limit plus three times its length (a minute when
    // its length is unknown), and not before. Given up, what came of it is heard: the player is
    // told to sound it, not stopped, and its end tells that the call was cut, in words that stay
    // long enough to be read. It is not asked for again, since its second try would be as slow:
    // the call behind it plays next, as it does when nothing of the first sounds either.
    void absurdlyLateCallIsGivenUp_data()
    {
        QTest::addColumn<int>("lengthS");
        QTest::addColumn<int>("givenUpAfterS");
        QTest::addColumn<bool>("soundsWhatCame");
        QTest::newRow("4 s call") << 4 << 18 << true;
        QTest::newRow("length unknown") << 0 << 60 << true;
        QTest::newRow("4 s call, what came does not sound") << 4 << 18 << false;
    }
    void absurdlyLateCallIsGivenUp()
    {
        QFETCH(int, lengthS);
        QFETCH(int, givenUpAfterS);
        QFETCH(bool, soundsWhatCame);
        World w;
        if (lengthS > 0) {
            w.live->reportedDuration = std::chrono::seconds(lengthS);
        }
        const QString slow = u"/scanner/audio/c10.mp3"_s;
        ScriptedPlayer::SourceScript script;
        script.position = 0ms;
        script.arrived = 0;
        w.live->sources.insert(slow, script);
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        const auto soundedWhatCame = [&] {
            return w.liveLog->lines().filter(u"sound what came"_s).size();
        };
        const auto trickle = [&](int seconds) {
            for (int second = 0; second < seconds; ++second) {
                *w.live->sources[slow].arrived += 100;
                for (int quarter = 0; quarter < 4; ++quarter) {
                    QVERIFY(w.tick(250ms));
                }
            }
        };
        trickle(givenUpAfterS - 1);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QCOMPARE(soundedWhatCame(), 0);
        QVERIFY(!w.s().errorText);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::loading);
        trickle(2);
        QCOMPARE(soundedWhatCame(), 1);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        const QStringList told = w.liveLog->lines();
        QVERIFY(!told.mid(told.indexOf(u"sound what came"_s)).contains(u"stop"_s));
        QString reason;
        if (soundsWhatCame) {
            for (int second = 1; second <= 2; ++second) {
                w.live->sources[slow].position = std::chrono::seconds(second);
                QVERIFY(w.tick(1s));
                QVERIFY(w.s().playing);
            }
            reason = u"Its audio broke off after 2 seconds."_s;
            w.live->fail(reason);
        } else {
            reason = u"Its audio did not start within"_s;
        }
        // Passed over at once when cut, or once nothing sounded for the stall limit.
        for (auto waited = 0ms; waited <= ScannerEngine::stallLimit && !w.s().skippedCallNotice;
             waited += 250ms) {
            QVERIFY(w.tick(250ms));
        }
        QVERIFY(w.tick(250ms));
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 1 && w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        QCOMPARE(soundedWhatCame(), 1);
        QVERIFY2(w.s().skippedCallNotice.value_or(QString()).contains(reason),
                 qPrintable(w.s().skippedCallNotice.value_or(QString())));
        // The next call plays through at once: the word stays until it has been in view for
        // long enough.
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 2 && w.settled(); }));
        QVERIFY(w.tick(ScannerEngine::replayFailureShownFor - 1s));
        QVERIFY(w.s().skippedCallNotice.value_or(QString()).contains(reason));
        QVERIFY(w.tick(1s));
        QVERIFY(!w.s().skippedCallNotice);
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
    }

    // A source the player refuses for what it is (far too long for a call) would come the same
    // when asked for again: it is passed over at once, its audio fetched once.
    void sourceRefusedForWhatItIsIsAskedForOnce()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        w.live->fail(u"Its audio is far too long for a call."_s, true);
        QVERIFY(w.tick(250ms));
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 1 && w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        QVERIFY(w.s().skippedCallNotice.value_or(QString()).contains(u"far too long"_s));
    }

    // A heard call whose audio holds still for a while, nothing more of it coming (a server that
    // pauses), is not cut while the pause is shorter than the stall limit the player also keeps:
    // four seconds pass, then it plays on, heard once.
    void pauseShorterThanTheStallLimitCutsNothing()
    {
        World w;
        w.live->reportedDuration = 8s;
        w.live->reportedPosition = 0ms;
        w.live->reportedArrived = 0;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        const auto play = [&](int seconds) {
            for (int second = 0; second < seconds; ++second) {
                *w.live->reportedArrived += 16000;
                *w.live->reportedPosition += 1s;
                QVERIFY(w.tick(1s));
            }
        };
        play(2);
        QVERIFY(w.s().playing);
        // Four and a half seconds from the last progress the engine saw to the next.
        for (int quarter = 0; quarter < 14; ++quarter) {
            QVERIFY(w.tick(250ms));
        }
        play(2);
        QVERIFY(w.s().playing);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QVERIFY(!w.s().errorText);
        QCOMPARE(w.count(u"queue_skip.php"_s), 0);
    }

    // A call heard and then cut is tried once more at once, and the word that it broke off stays
    // in view long enough to be read, though the next try sounds meanwhile.
    void cutCallSaysSoLongEnoughToBeRead()
    {
        World w;
        w.live->reportedPosition = 0ms;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        w.live->reportedPosition = 1s;
        QVERIFY(w.tick(1s));
        QVERIFY(w.s().playing);
        const QString cut = u"Its audio broke off after a second or less."_s;
        w.live->reportedPosition = 0ms;
        w.live->fail(cut);
        QVERIFY(w.tick(250ms));
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 2 && w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
        for (int second = 1; second < 8; ++second) {
            w.live->reportedPosition = std::chrono::seconds(second);
            QVERIFY(w.tick(1s));
            QVERIFY(w.s().playing);
            QCOMPARE(w.s().errorText, std::optional<QString>(cut));
        }
        QVERIFY(w.tick(1s));
        QVERIFY(w.refreshNow());
        QVERIFY(!w.s().errorText);
    }

    // Live audio starts with calls already waiting, the first answer of one of the service's
    // requests late, and a player that cannot begin the call until the media framework has
    // started, twelve seconds later (a busy machine; it says it is stopped and tells nothing of
    // the call meanwhile). The first call is handed to the player as soon as it is listed, is not
    // given up while the player cannot begin it, and is heard once it can, handed over once.
    void callWaitingAtTheStartIsHeardOnceThePlayerBegins_data()
    {
        QTest::addColumn<QString>("late");
        QTest::newRow("every answer at once") << QString();
        for (const auto* file : {"queue_clear.php", "channels.php", "recent_calls.php",
                                 "queue_state.php", "main_channel_fallbacks.php"}) {
            QTest::newRow(file) << QString::fromLatin1(file);
        }
    }
    void callWaitingAtTheStartIsHeardOnceThePlayerBegins()
    {
        QFETCH(QString, late);
        World w;
        w.live->startsAtOnce = false;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        // The start-up clear's answer lists them, as the first look at the queue does.
        w.service.script(u"queue_clear.php"_s, ScannerReply::json(w.service.queueState(kUser)));
        if (!late.isEmpty()) {
            w.service.holdReplies(late);
        }
        w.engine->start();
        if (!late.isEmpty()) {
            QVERIFY(waitUntil([&] { return w.service.heldCount() == 1; }));
            QVERIFY(w.liveLog->played().isEmpty());
            w.service.releaseHeld();
        }
        QVERIFY(waitUntil([&] { return w.s().lastUpdated && w.settled(); }));
        QCOMPARE(w.count(u"queue_clear.php"_s), 1);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        for (int second = 0; second < 12; ++second) {
            QVERIFY(w.tick(1s));
            QCOMPARE(w.engine->liveAudio(), LiveAudio::loading);
        }
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(u" | "_s)));
        QVERIFY(!w.s().skippedCallNotice);
        QCOMPARE(w.count(u"queue_skip.php"_s), 0);
        w.live->startPlaying();
        QVERIFY(waitUntil([&] { return w.s().playing; }));
        QCOMPARE(w.s().currentCall->callId, 10);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
    }

    // A player that never begins the call it was handed holds live audio no longer than a call
    // whose length cannot be told may take; the call is then tried again.
    void playerThatNeverBeginsIsGivenUp()
    {
        World w;
        w.live->startsAtOnce = false;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        QVERIFY(w.tick(ScannerEngine::arrivingLimit - 1s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QVERIFY(w.tick(1s + 250ms));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
        QCOMPARE(w.engine->liveAudio(), LiveAudio::retrying);
    }

    // A listener who hears nothing presses Play while the call loads, again and again: the try
    // is given up when it would have been without the presses, and not started over.
    void playPressedWhileLoadingKeepsTheTry()
    {
        World w;
        w.live->startsAtOnce = false;
        w.live->reportedArrived = 0;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        for (int second = 1; second < 6; ++second) {
            QVERIFY(w.tick(1s));
            awaitTask(w.engine->playCall(w.record(10, 3), false));
        }
        QCOMPARE(w.liveLog->lines().filter(u"resume"_s), QStringList());
        QVERIFY(w.tick(ScannerEngine::firstTryLimit - 5s + 250ms));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
        QCOMPARE(w.engine->liveAudio(), LiveAudio::retrying);
    }

    void playRequestsAreExclusiveAndAStopMakesAStartGiveUp()
    {
        World w;
        w.live->playAnswer = ScriptedPlayer::Answer::hang;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        QVERIFY(w.s().playRequestInFlight());
        // A second request while the first one runs is dropped.
        awaitTask(w.engine->playCall(w.record(20, 3), true));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});

        awaitTask(w.engine->stopPlayback());
        const auto afterStop = w.liveLog->lines();
        QCOMPARE(afterStop.last(), QStringLiteral("stop"));
        QVERIFY(!w.s().playRequestInFlight());
        QVERIFY(w.s().liveStoppedByUser());
        // The late answer of the abandoned start changes nothing and is not followed up.
        w.live->answerPending();
        w.time.advance(10s);
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.liveLog->lines(), afterStop);
        QVERIFY(!w.s().loadedCallId());
    }

    void unansweredPlayCountsAsFailedAfterItsDeadline()
    {
        World w;
        w.live->playAnswer = ScriptedPlayer::Answer::hang;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        QVERIFY(w.s().playRequestInFlight());
        w.time.advance(ScannerEngine::playerAnswerDeadline);
        QCOMPARE(w.s().errorText,
                 std::optional<QString>(QStringLiteral("The audio player did not answer.")));
        QVERIFY(!w.s().playing);
        // The call is tried once more at once; unanswered again, it is passed over: the
        // service is told to skip it, and the call behind it plays. It is not tried a third
        // time however long the service keeps listing it.
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
        QVERIFY(w.s().playRequestInFlight());
        w.live->playAnswer = ScriptedPlayer::Answer::accept;
        w.time.advance(ScannerEngine::playerAnswerDeadline);
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.service.requestsTo(QStringLiteral("queue_skip.php"))
                     .first()
                     .field(QStringLiteral("call_id")),
                 QStringLiteral("10"));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QVERIFY(w.s().playing);
        QVERIFY(w.s().history.contains(10));
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
    }

    void refusedPlayShowsThePlayersText()
    {
        World w;
        w.live->playAnswer = ScriptedPlayer::Answer::fail;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        QCOMPARE(w.s().errorText, std::optional<QString>(w.live->failText));
        QVERIFY(!w.s().loadedCallId() && !w.s().playing && !w.s().playRequestInFlight());
    }

    void laterSourceFailureUnloadsTheCall()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        w.live->fail(QStringLiteral("Network stream ended."));
        QCOMPARE(w.s().errorText, std::optional<QString>(QStringLiteral("Network stream ended.")));
        QVERIFY(!w.s().loadedCallId());
        QVERIFY(w.tick(5s));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
        // Its second failure passes it over: skipped on the service, and 11 plays.
        w.live->fail(QStringLiteral("Network stream ended."));
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 3; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QCOMPARE(w.count(QStringLiteral("queue_skip.php")), 1);
    }

    // A live call that cannot be played is tried twice, then passed over as the Skip action
    // does, with a banner that names it, and the next call plays; the player's own ways of
    // failing, in both playback modes.
    void failingLiveCalls_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("tonesOnly");
        // Why its first try failed, as the banner says, and why its second did, as the notice
        // of the skipped call says. A silent call's second try is given up sooner, and both say
        // the one stall figure.
        QTest::addColumn<QString>("firstReason");
        QTest::addColumn<QString>("reason");
        const QString silent = QStringLiteral("Its audio did not start within 5 seconds.");
        for (const bool tones : {false, true}) {
            const char* mode = tones ? "tones only" : "normal";
            QTest::addRow("%s: play refused", mode)
                << u"refused"_s << tones << u"Player refused the source."_s
                << u"Player refused the source."_s;
            QTest::addRow("%s: play unanswered", mode)
                << u"unanswered"_s << tones << u"The audio player did not answer."_s
                << u"The audio player did not answer."_s;
            QTest::addRow("%s: source answers 404", mode)
                << u"404"_s << tones << u"Not Found."_s << u"Not Found"_s;
            QTest::addRow("%s: stream never starts", mode)
                << u"stalled"_s << tones << silent << silent;
            QTest::addRow("%s: says playing, does not advance", mode)
                << u"frozen"_s << tones << silent << silent;
        }
    }
    void failingLiveCalls()
    {
        QFETCH(QString, situation);
        QFETCH(bool, tonesOnly);
        QFETCH(QString, firstReason);
        QFETCH(QString, reason);
        World w;
        QVERIFY(w.start());
        if (tonesOnly) {
            awaitTask(w.engine->setPlaybackMode(u"tones_only"_s));
            QVERIFY(waitUntil([&] { return w.settled(); }));
            QCOMPARE(w.engine->refreshInterval(), std::chrono::milliseconds(1s));
        }
        const auto call = [&](qint64 id) {
            auto c = w.call(id, 3, tonesOnly);
            c["talkgroup_name"] = "Fire Dispatch";
            return c;
        };
        const QString broken =
            QUrl(QString::fromStdString(call(10)["audio_url"].get<std::string>())).path();
        ScriptedPlayer::SourceScript script;
        if (situation == u"refused") {
            script.answer = ScriptedPlayer::Answer::fail;
        } else if (situation == u"unanswered") {
            script.answer = ScriptedPlayer::Answer::hang;
        } else if (situation == u"stalled") {
            // Begun, and nothing comes in.
            script.starts = false;
            script.arrived = 0;
        } else if (situation == u"frozen") {
            script.position = 0ms;
        }
        w.live->sources.insert(broken, script);
        w.service.enqueueCall(kUser, call(10));
        w.service.enqueueCall(kUser, call(11));

        // Time goes on a second at a time; an address that answers 404 fails whenever it has
        // been loaded.
        for (int i = 0; i < 90 && !playedIds(*w.liveLog).contains(11); ++i) {
            QVERIFY(w.tick(1s));
            if (situation == u"404" && w.live->source().path() == broken &&
                w.live->state() == AudioPlayer::State::playing) {
                w.live->fail(u"Not Found"_s);
            }
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QVERIFY2(w.errors.contains(firstReason), qPrintable(w.errors.join(u" | "_s)));
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 1 && w.settled(); }));
        QCOMPARE(w.service.requestsTo(u"queue_skip.php"_s).first().field(u"call_id"_s), u"10"_s);
        // The 404 comes after the player, which cannot tell its position, has said for a second
        // that it plays: that second counts as heard.
        const QString lead = situation == u"404"
                                 ? u"The call on Fire Dispatch could not be played to its end. "_s
                                 : u"Could not play the call on Fire Dispatch. "_s;
        const QString notice = lead + reason + (reason.endsWith(u'.') ? u""_s : u"."_s) +
                               u" It was skipped, and live audio goes on with the next call."_s;
        QCOMPARE(w.s().skippedCallNotice.value_or(QString()), notice);
        QCOMPARE(w.s().currentCall ? w.s().currentCall->callId : 0, 11);
        QVERIFY(w.s().playing);
        // The notice outlasts the refreshes that follow; the failed call never comes back.
        QVERIFY(w.tick(6s));
        QCOMPARE(w.s().skippedCallNotice.value_or(QString()), notice);
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        // Once the next call has played through, the notice goes, though not before it has been
        // in view long enough to be read.
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 2 && w.settled(); }));
        QCOMPARE(w.s().skippedCallNotice.value_or(QString()), notice);
        QVERIFY(w.tick(ScannerEngine::replayFailureShownFor - 6s));
        QVERIFY(!w.s().skippedCallNotice);
    }

    // The words about a live call passed over, over the ways a call ends: "Could not play" exactly
    // when nothing of it was heard in any try, "could not be played to its end" exactly when some
    // was, and a reason in a sentence of its own that agrees (never that it did not start after
    // some was heard, nor that it stopped or broke off when none was); one stall figure, the
    // player's. The banner shown while the second try runs gives the same reason.
    void skippedCallWords_data()
    {
        QTest::addColumn<int>("beginsAfter");  // seconds before the player can begin the call
        QTest::addColumn<QList<int>>("heard"); // seconds heard on each try before it ends
        QTest::addColumn<QStringList>("ends"); // the player's words then; empty: it goes quiet
        QTest::addColumn<QString>("banner");   // while the second try runs
        QTest::addColumn<QString>("notice");
        const QString call = u"the call on Fire Dispatch at 11:03 PM"_s;
        const QString couldNot = u"Could not play "_s + call + u". "_s;
        const QString notToItsEnd =
            u"The call on Fire Dispatch at 11:03 PM could not be played to its end. "_s;
        const QString skipped = u" It was skipped, and live audio goes on with the next call."_s;
        const QString silent = u"Its audio did not start within 5 seconds."_s;
        const QString broke = u"Its audio broke off after 3 seconds."_s;
        const QString quiet = u"Its audio stopped for 5 seconds."_s;
        const QString unreadable = u"Failed to read tag: not enough data"_s;
        const QString server = u"The audio server answered 404."_s;
        QTest::newRow("never started") << 0 << QList<int>{0, 0} << QStringList{u""_s, u""_s}
                                       << silent << couldNot + silent + skipped;
        QTest::newRow("the player's own error")
            << 0 << QList<int>{0, 0} << QStringList{unreadable, unreadable} << unreadable + u"."_s
            << couldNot + unreadable + u"."_s + skipped;
        QTest::newRow("a server error") << 0 << QList<int>{0, 0} << QStringList{server, server}
                                        << server << couldNot + server + skipped;
        QTest::newRow("refused in words without a stop")
            << 0 << QList<int>{0, 0} << QStringList{u"Not Found"_s, u"Not Found"_s}
            << u"Not Found."_s << couldNot + u"Not Found."_s + skipped;
        QTest::newRow("broke off after some") << 0 << QList<int>{3, 3} << QStringList{broke, broke}
                                              << broke << notToItsEnd + broke + skipped;
        QTest::newRow("stopped after some") << 0 << QList<int>{2, 2} << QStringList{u""_s, u""_s}
                                            << quiet << notToItsEnd + quiet + skipped;
        QTest::newRow("heard on the first try only, then silent")
            << 0 << QList<int>{3, 0} << QStringList{broke, u""_s} << broke
            << notToItsEnd + quiet + skipped;
        QTest::newRow("heard on the first try only, then the player's own error")
            << 0 << QList<int>{3, 0} << QStringList{broke, unreadable} << broke
            << notToItsEnd + unreadable + u"."_s + skipped;
        // Before it begins, the player can tell no position: the position it tells then is no
        // sound.
        QTest::newRow("begun late, then the player's own error")
            << 4 << QList<int>{0, 0} << QStringList{unreadable, unreadable} << unreadable + u"."_s
            << couldNot + unreadable + u"."_s + skipped;
    }
    void skippedCallWords()
    {
        QFETCH(int, beginsAfter);
        QFETCH(QList<int>, heard);
        QFETCH(QStringList, ends);
        QFETCH(QString, banner);
        QFETCH(QString, notice);
        World w;
        QVERIFY(w.start());
        const auto call = [&](qint64 id) {
            auto c = w.call(id, 3, false, u"2026-03-14 23:03:07"_s);
            c["talkgroup_name"] = "Fire Dispatch";
            return c;
        };
        if (beginsAfter > 0) {
            w.live->startsAtOnce = false;
        } else {
            w.live->reportedPosition = 0ms;
        }
        w.service.enqueueCall(kUser, call(10));
        w.service.enqueueCall(kUser, call(11));
        // A second at a time: each try of call 10 moves on for its seconds, then fails in the
        // player's words or stays where it is.
        int tries = 0;
        int second = 0;
        for (int i = 0; i < 60 && !playedIds(*w.liveLog).contains(11); ++i) {
            const auto tried = int(playedIds(*w.liveLog).count(10));
            if (tried != tries) {
                tries = tried;
                second = tries == 1 ? -beginsAfter : 0;
                if (second == 0) {
                    w.live->reportedPosition = 0ms;
                }
            }
            if (tries > 0 && second == 0 && w.live->state() != AudioPlayer::State::playing) {
                w.live->reportedPosition = 0ms;
                w.live->startsAtOnce = true;
                w.live->startPlaying();
            }
            if (tries > 0 && second >= 0) {
                const int shape = std::min(tries, 2) - 1;
                if (second < heard[shape]) {
                    w.live->reportedPosition = std::chrono::seconds(second + 1);
                } else if (second == heard[shape] && !ends[shape].isEmpty()) {
                    w.live->fail(ends[shape]);
                }
            }
            ++second;
            QVERIFY(w.tick(1s));
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        const QString shown = w.s().skippedCallNotice.value_or(QString());
        QCOMPARE(shown, notice);
        // The two sentences agree with what was heard.
        const bool someHeard = heard[0] > 0 || heard[1] > 0;
        QCOMPARE(shown.contains(u"could not be played to its end."_s), someHeard);
        QCOMPARE(shown.startsWith(u"Could not play"_s), !someHeard);
        if (someHeard) {
            QVERIFY(!shown.contains(u"did not start"_s));
        } else {
            QVERIFY(!shown.contains(u"stopped for"_s) && !shown.contains(u"broke off"_s));
        }
        QVERIFY(!shown.contains(u".)"_s));
        QVERIFY2(w.errors.contains(banner), qPrintable(w.errors.join(u" | "_s)));
    }

    // A live call whose audio hangs, in the ways a stream hangs, holds live audio up for a short
    // while only: the call behind it is heard within 12 s on the manual clock, nobody pressing
    // Skip. Meanwhile the engine never counts the silent call as playing, and every listener
    // report sent about it says so.
    void hungCallCostsLittleLiveAudio_data()
    {
        QTest::addColumn<QString>("situation");
        // How long the call counts as playing while nothing moves: none when it never sounds,
        // otherwise under the quiet second that tells a stall from a slow position update, in
        // each of its two tries.
        QTest::addColumn<int>("falsePlayingMs");
        QTest::newRow("stream never starts") << u"silent"_s << 0;
        QTest::newRow("says playing, position stays put") << u"frozen"_s << 0;
        QTest::newRow("play unanswered") << u"unanswered"_s << 0;
        QTest::newRow("answers 404 after loading") << u"404"_s << 0;
        QTest::newRow("plays 2 s, then hangs") << u"stalls"_s << 2000;
    }
    void hungCallCostsLittleLiveAudio()
    {
        QFETCH(QString, situation);
        QFETCH(int, falsePlayingMs);
        World w;
        const QString broken = u"/scanner/audio/c10.mp3"_s;
        ScriptedPlayer::SourceScript script;
        if (situation == u"silent") {
            // Begun, and nothing comes in.
            script.starts = false;
            script.arrived = 0;
        } else if (situation == u"frozen" || situation == u"stalls" || situation == u"404") {
            // Says it plays as soon as it is asked to, as the media framework does.
            script.position = 0ms;
        } else if (situation == u"unanswered") {
            script.answer = ScriptedPlayer::Answer::hang;
        }
        w.live->sources.insert(broken, script);
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});

        const auto step = 250ms;
        const auto begun = w.time.elapsed();
        auto heardOfTen = 0ms;   // the time the broken call really advanced
        auto falsePlaying = 0ms; // the time it counted as playing while nothing advanced
        std::optional<std::chrono::milliseconds> elevenHeard;
        qsizetype plays = 0;
        auto loadedAt = 0ms;
        auto lastPosition = 0ms;
        for (int i = 0; i < 240 && !elevenHeard; ++i) {
            const bool onBroken = w.live->source().path() == broken;
            if (onBroken && w.liveLog->played().size() != plays) {
                plays = w.liveLog->played().size();
                loadedAt = w.time.elapsed();
            }
            bool advancing = false;
            if (situation == u"stalls" && onBroken &&
                w.live->state() == AudioPlayer::State::playing) {
                const auto position =
                    std::min<std::chrono::milliseconds>(w.time.elapsed() - loadedAt, 2s);
                advancing = position > lastPosition;
                lastPosition = position;
                w.live->sources[broken].position = position;
            }
            if (situation == u"404" && onBroken && w.live->state() == AudioPlayer::State::playing) {
                w.live->fail(u"Not Found"_s);
            }
            QVERIFY(w.tick(step));
            if (advancing) {
                heardOfTen += step;
            }
            const auto shown = w.s().currentCall ? w.s().currentCall->callId : 0;
            if (w.s().playing && shown == 10 && !advancing) {
                falsePlaying += step;
            }
            if (w.s().playing && shown == 11) {
                elevenHeard = w.time.elapsed();
            }
        }
        QVERIFY(elevenHeard);
        const auto lost = *elevenHeard - begun - heardOfTen;
        qInfo("%s: live audio lost %lld ms, counted as playing while silent %lld ms",
              qPrintable(situation), qlonglong(lost.count()), qlonglong(falsePlaying.count()));
        QVERIFY2(lost <= 12s, qPrintable(QString::number(lost.count())));
        QVERIFY2(falsePlaying <= std::chrono::milliseconds(falsePlayingMs),
                 qPrintable(QString::number(falsePlaying.count())));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 1 && w.settled(); }));
        QCOMPARE(w.service.requestsTo(u"queue_skip.php"_s).first().field(u"call_id"_s), u"10"_s);

        // What the backend was told about the broken call, which never sounded (the one that
        // stalls did for a while, and may be reported playing then).
        if (situation == u"stalls"_s) {
            return;
        }
        QVERIFY(waitUntil([&] { return !w.s().listenerReportInFlight; }));
        QStringList told;
        for (const auto& report : w.reports()) {
            const auto body = report.json();
            if (body["kind"] == "direct" && body["call_id"] == 10) {
                told << QString::fromStdString(body.dump());
            }
        }
        // A 404 fails within a quarter second, between two reports.
        if (situation != u"404"_s) {
            QVERIFY(!told.isEmpty());
        }
        for (const auto& body : std::as_const(told)) {
            const auto json = OJson::parse(body.toStdString());
            QVERIFY2(json["playing"] == false, qPrintable(body));
        }
    }

    void manualReplayThatFailsIsNotPassedOver()
    {
        World w;
        QVERIFY(w.start());
        const auto clip = w.record(50, 3);
        ScriptedPlayer::SourceScript refused;
        refused.answer = ScriptedPlayer::Answer::fail;
        w.live->sources.insert(QUrl(*clip.audioUrl).path(), refused);
        for (int i = 0; i < 3; ++i) {
            awaitTask(w.engine->playCall(clip, true));
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{50, 50, 50}));
        QCOMPARE(w.s().errorText, std::optional<QString>(w.live->failText));
        QVERIFY(!w.s().history.contains(50));
        QVERIFY(!w.s().skippedCallNotice);
        QCOMPARE(w.count(u"queue_skip.php"_s), 0);
    }

    // A live call that plays past its known length without finishing is failed too.
    void callThatRunsPastItsEnd()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        w.live->reportedDuration = 4s;
        auto position = 0ms;
        while (!playedIds(*w.liveLog).contains(11) && position < 60s) {
            position += 1s;
            w.live->reportedPosition = position;
            QVERIFY(w.tick(1s));
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10, 11}));
        QVERIFY(w.s().skippedCallNotice.value_or(QString()).contains(
            u"Its audio ran past its end without finishing."_s));
    }

    // A call that holds still for more of its audio shows as loading at once, and the listener
    // report says it is not playing, for as long as the hold lasts (its audio still comes, so
    // it is not given up); then it plays on, asked for once. A position that stands still for a
    // moment without a hold still plays.
    void holdForMoreAudioShowsAsLoading()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        w.live->reportedDuration = 30s;
        w.live->reportedArrived = 0;
        auto position = 0ms;
        const auto play = [&](std::chrono::milliseconds span, bool moves) {
            for (auto t = 0ms; t < span; t += 250ms) {
                position += moves ? 250ms : 0ms;
                w.live->reportedPosition = position;
                *w.live->reportedArrived += 1000;
                if (!w.tick(250ms)) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(play(3s, true));
        QVERIFY(w.s().playing);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::playing);
        QVERIFY(play(500ms, false));
        QVERIFY(w.s().playing);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::playing);
        QVERIFY(play(1s, true));

        const auto reportsBefore = w.reports().size();
        w.live->holdForData(true);
        QVERIFY(play(250ms, false));
        QVERIFY(!w.s().playing);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::loading);
        QVERIFY(play(6s, false));
        QCOMPARE(w.engine->liveAudio(), LiveAudio::loading);
        QVERIFY(waitUntil([&] { return !w.s().listenerReportInFlight; }));
        QStringList told;
        for (const auto& report : w.reports().mid(reportsBefore)) {
            const auto body = report.json();
            if (body["kind"] == "direct" && body["call_id"] == 10) {
                told << QString::fromStdString(body.dump());
            }
        }
        QVERIFY(!told.isEmpty());
        for (const auto& body : std::as_const(told)) {
            QVERIFY2(OJson::parse(body.toStdString())["playing"] == false, qPrintable(body));
        }

        w.live->holdForData(false);
        QVERIFY(play(1s, true));
        QVERIFY(w.s().playing);
        QCOMPARE(w.engine->liveAudio(), LiveAudio::playing);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(u'|')));
    }

    void liveCallWithoutAudioIsPassedOver()
    {
        World w;
        auto silent = w.call(10, 3);
        silent["audio_url"] = "";
        w.service.enqueueCall(kUser, silent);
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        QVERIFY(w.errors.contains(QStringLiteral("Audio URL missing for this call.")));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{11});
        QVERIFY(w.s().history.contains(10));
        // It is not tried again while the service keeps listing it.
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{11});
    }

    // ---- refresh ----

    void bootClearsTheQueueOncePerUserAndRun()
    {
        World w;
        QVERIFY(w.start(false));
        QCOMPARE(w.count(QStringLiteral("queue_clear.php")), 1);
        QCOMPARE(w.service.requestsTo(QStringLiteral("queue_clear.php"))
                     .first()
                     .field(QStringLiteral("startup")),
                 QStringLiteral("1"));
        w.makeEngine(); // the screen made again, same user
        QVERIFY(w.start(false));
        QCOMPARE(w.count(QStringLiteral("queue_clear.php")), 1);

        ZelUser other;
        other.id = 8;
        w.session.setUser(other);
        w.makeEngine();
        QVERIFY(w.start(false));
        QCOMPARE(w.count(QStringLiteral("queue_clear.php")), 2);
        QCOMPARE(w.service.requestsTo(QStringLiteral("queue_clear.php"))
                     .last()
                     .field(QStringLiteral("user_id")),
                 QStringLiteral("8"));
    }

    void failedBootClearIsTriedAgainNextTime()
    {
        World w;
        w.service.script(
            QStringLiteral("queue_clear.php"),
            ScannerReply::json({{"success", false}, {"message", "Queue locked."}}, 500));
        w.engine->start();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_state.php")) == 1; }));
        QVERIFY(waitUntil([&] { return w.settled() && w.s().lastUpdated; }));
        QVERIFY(w.errors.first().contains(QStringLiteral("Queue locked.")));
        QVERIFY(!ScannerEngine::bootstrappedQueueUserIds().contains(kUser));

        w.service.clearScripts();
        w.makeEngine();
        QVERIFY(w.start(false));
        QCOMPARE(w.count(QStringLiteral("queue_clear.php")), 2);
        QVERIFY(ScannerEngine::bootstrappedQueueUserIds().contains(kUser));
    }

    void withoutUserNothingIsAsked()
    {
        World w;
        w.session.clear();
        w.engine->start();
        QCOMPARE(w.s().errorText,
                 std::optional<QString>(QStringLiteral("Scanner requires a signed-in user.")));
        w.time.advance(30s);
        QTest::qWait(200);
        QVERIFY(w.service.requests().isEmpty());
        QVERIFY(w.reports().isEmpty());
    }

    // A refresh already on its way when the listener clears, resets or holds the queue brings
    // the queue as it was before; it must not undo the action, and the action's own refresh
    // still follows it.
    void refreshOnItsWayDoesNotUndoAnAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("tonesOnly");
        QTest::newRow("clear") << u"clear"_s << false;
        QTest::newRow("clear, tones only") << u"clear"_s << true;
        QTest::newRow("reset") << u"reset"_s << false;
        QTest::newRow("reset, tones only") << u"reset"_s << true;
        QTest::newRow("hold") << u"hold"_s << false;
    }
    void refreshOnItsWayDoesNotUndoAnAction()
    {
        QFETCH(QString, action);
        QFETCH(bool, tonesOnly);
        World w;
        QVERIFY(w.start());
        if (tonesOnly) {
            awaitTask(w.engine->setPlaybackMode(u"tones_only"_s));
            QVERIFY(waitUntil([&] { return w.settled(); }));
        }
        w.service.enqueueCall(kUser, w.call(10, 3, tonesOnly));
        QVERIFY(w.tick(w.engine->refreshInterval()));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});

        // The next tick asks for the queue while call 10 is still in it; the reply is late.
        w.service.holdReplies(u"queue_state.php"_s);
        const int asked = w.count(u"queue_state.php"_s);
        w.time.advance(w.engine->refreshInterval());
        QVERIFY(waitUntil([&] { return w.service.heldCount() == 1; }));
        QVERIFY(w.s().refreshInFlight);

        const QString file = action == u"clear"   ? u"queue_clear.php"_s
                             : action == u"reset" ? u"queue_reset.php"_s
                                                  : u"queue_hold.php"_s;
        auto pressed = action == u"clear"   ? w.engine->clearQueue()
                       : action == u"reset" ? w.engine->resetQueueLatch()
                                            : w.engine->toggleHold();
        QVERIFY(waitUntil([&] { return w.count(file) == 1; }));
        QVERIFY(waitUntil([&] {
            const auto& q = w.s().queueState;
            return q && (action == u"hold" ? q->holdChannelId == 3 : !q->current);
        }));
        w.service.releaseHeld();
        QVERIFY(
            waitUntil([&] { return w.count(u"queue_state.php"_s) >= asked + 2 && w.settled(); }));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        if (action == u"hold") {
            QCOMPARE(w.s().queueState->holdChannelId, std::optional<qint64>(3));
        } else {
            QVERIFY(!w.s().queueState->current);
            QVERIFY(!w.s().currentCall);
            QVERIFY(!w.s().playing);
        }
    }

    void refreshTickFollowsTheMode()
    {
        World w;
        QVERIFY(w.start());
        QCOMPARE(w.engine->refreshInterval(), std::chrono::milliseconds(5s));
        const int channelsAtStart = w.count(QStringLiteral("channels.php"));
        int before = w.count(QStringLiteral("queue_state.php"));
        QVERIFY(w.tick(4s));
        QCOMPARE(w.count(QStringLiteral("queue_state.php")), before);
        QVERIFY(w.tick(1s));
        QCOMPARE(w.count(QStringLiteral("queue_state.php")), before + 1);

        awaitTask(w.engine->setPlaybackMode(QStringLiteral("tones_only")));
        QCOMPARE(w.s().refreshTimerInterval, std::optional<std::chrono::milliseconds>(1s));
        before = w.count(QStringLiteral("queue_state.php"));
        QVERIFY(w.tick(1s));
        QCOMPARE(w.count(QStringLiteral("queue_state.php")), before + 1);

        awaitTask(w.engine->setPlaybackMode(QStringLiteral("normal")));
        QCOMPARE(w.s().refreshTimerInterval, std::optional<std::chrono::milliseconds>(5s));
        // Channels and backup streams at most once a minute.
        for (int i = 0; i < 11; ++i) {
            QVERIFY(w.tick(5s));
        }
        QCOMPARE(w.count(QStringLiteral("channels.php")), channelsAtStart + 1);
        QCOMPARE(w.count(QStringLiteral("main_channel_fallbacks.php")), channelsAtStart + 1);
    }

    void tickDuringARefreshDoesNothing()
    {
        World w;
        QVERIFY(w.start());
        const int before = w.count(QStringLiteral("queue_state.php"));
        // The manual refresh waits for its replies while the tick falls due.
        auto running = w.engine->refresh(false);
        w.time.advance(5s);
        awaitTask(std::move(running));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.count(QStringLiteral("queue_state.php")), before + 1);
    }

    // ---- queue actions ----

    void queueActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withCall");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("skip sends the playing call")
            << u"skip"_s << true << u"queue_skip.php"_s
            << QStringList{u"user_id=7"_s, u"call_id=10"_s} << QStringList{};
        QTest::newRow("hold holds the playing call's channel")
            << u"hold"_s << true << u"queue_hold.php"_s
            << QStringList{u"enabled=1"_s, u"channel_id=3"_s} << QStringList{};
        QTest::newRow("hold without any call: no channel")
            << u"hold"_s << false << u"queue_hold.php"_s << QStringList{u"enabled=1"_s}
            << QStringList{u"channel_id"_s};
        QTest::newRow("hold while held releases, whatever plays")
            << u"hold twice"_s << true << u"queue_hold.php"_s << QStringList{u"enabled=0"_s}
            << QStringList{u"channel_id"_s};
        QTest::newRow("clear") << u"clear"_s << true << u"queue_clear.php"_s
                               << QStringList{u"user_id=7"_s, u"startup=1"_s} << QStringList{};
        QTest::newRow("latch reset") << u"reset"_s << true << u"queue_reset.php"_s
                                     << QStringList{u"user_id=7"_s} << QStringList{};
        QTest::newRow("avoid the playing call's channel")
            << u"avoid"_s << true << u"channel_avoid_set.php"_s << QStringList{u"channel_id=3"_s}
            << QStringList{};
        QTest::newRow("tones only") << u"mode"_s << true << u"queue_playback_mode.php"_s
                                    << QStringList{u"playback_mode=tones_only"_s} << QStringList{};
    }
    void queueActions()
    {
        QFETCH(QString, action);
        QFETCH(bool, withCall);
        QFETCH(QString, file);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, absent);
        World w;
        if (withCall) {
            w.service.enqueueCall(kUser, w.call(10, 3));
        }
        QVERIFY(w.start());
        const int refreshes = w.count(QStringLiteral("queue_state.php"));
        if (action == u"hold twice") {
            awaitTask(w.engine->toggleHold());
            awaitTask(w.engine->toggleHold());
        } else {
            awaitTask(pressQueueAction(*w.engine, action));
        }
        const auto sent = w.service.requestsTo(file);
        QVERIFY(!sent.isEmpty());
        QStringList got;
        for (const auto& [k, v] : sent.last().fields) {
            got << k + QLatin1Char('=') + v;
        }
        for (const auto& f : fields) {
            QVERIFY2(got.contains(f), qPrintable(got.join(u' ')));
        }
        for (const auto& name : absent) {
            QVERIFY(!sent.last().fieldNames().contains(name));
        }
        // Every action that reached the service is followed by a refresh.
        QVERIFY(w.count(QStringLiteral("queue_state.php")) > refreshes);
        QVERIFY(!w.s().actionBusy);
    }

    void actionsNeedAUserAndSkipAndAvoidNeedACall_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("signedIn");
        for (const auto& [action, file] : kQueueActionFiles) {
            QTest::addRow("%s without a user", qPrintable(action)) << action << false;
        }
        QTest::newRow("skip without a call") << u"skip"_s << true;
        QTest::newRow("avoid without a call") << u"avoid"_s << true;
    }
    void actionsNeedAUserAndSkipAndAvoidNeedACall()
    {
        QFETCH(QString, action);
        QFETCH(bool, signedIn);
        World w;
        if (!signedIn) {
            // A call to act on: only the user is missing.
            w.service.enqueueCall(kUser, w.call(10, 3));
        }
        QVERIFY(w.start());
        if (!signedIn) {
            w.session.clear();
        }
        awaitTask(pressQueueAction(*w.engine, action));
        for (const auto& r : w.service.requests()) {
            QVERIFY2(r.method == "GET", qPrintable(r.file));
        }
        QVERIFY(!w.s().errorText);
    }

    // One queue action at a time: pressed while another waits for its reply, an action sends
    // nothing, whichever control it comes from.
    void actionWhileAnotherRunsSendsNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        for (const auto& [action, file] : kQueueActionFiles) {
            QTest::newRow(qPrintable(action)) << action << file;
        }
    }
    void actionWhileAnotherRunsSendsNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        w.service.holdReplies(u"queue_hold.php"_s);
        auto first = w.engine->toggleHold();
        QVERIFY(waitUntil([&] { return w.service.heldCount() == 1; }));
        QVERIFY(w.s().actionBusy);
        const int sent = w.count(file);

        awaitTask(pressQueueAction(*w.engine, action));
        w.service.releaseHeld();
        awaitTask(std::move(first));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.count(file), sent);
        QCOMPARE(w.s().queueState->holdChannelId, std::optional<qint64>(3));
        QVERIFY(!w.s().errorText);
    }

    void secondSkipIsDroppedAndTheSkippedCallNeverReturns()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        auto first = w.engine->skipQueue();
        auto second = w.engine->skipQueue();
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.count(QStringLiteral("queue_skip.php")), 1);
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        // The service lists 10 again: it stays skipped.
        w.live->complete();
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 2; }));
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
    }

    // A scanner service restarted mid-session numbers its calls afresh: its new calls carry ids
    // that this program has played, skipped or passed over before. They are other calls, of
    // other times, and live audio plays them as any other; Skip still sends what it skips.
    void restartedServiceHandsOutIdsAgain_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("played through") << u"played"_s;
        QTest::newRow("skipped") << u"skipped"_s;
        QTest::newRow("passed over") << u"failed"_s;
    }
    void restartedServiceHandsOutIdsAgain()
    {
        QFETCH(QString, ending);
        World w;
        const auto call = [&](qint64 id, const QString& at) { return w.call(id, 3, false, at); };
        const auto waitFor = [&](const std::function<bool()>& done) {
            for (int i = 0; i < 30 && !done(); ++i) {
                if (!w.tick(1s)) {
                    return false;
                }
            }
            return done();
        };
        const auto skips = [&] { return w.count(u"queue_skip.php"_s); };
        w.service.enqueueCall(kUser, call(10, u"2026-03-14T23:01:00Z"_s));
        w.service.enqueueCall(kUser, call(11, u"2026-03-14T23:02:00Z"_s));
        QVERIFY(w.start());
        for (const qint64 id : {10, 11}) {
            QVERIFY(waitFor([&] { return playedIds(*w.liveLog).contains(id) && w.s().playing; }));
            const int before = skips();
            if (ending == u"played") {
                w.live->complete();
            } else if (ending == u"skipped") {
                awaitTask(w.engine->skipQueue());
            } else {
                w.live->fail(u"Its audio came empty."_s, true);
            }
            QVERIFY(waitUntil([&] { return skips() == before + 1 && w.settled(); }));
        }
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        QVERIFY(w.tick(10s));
        QCOMPARE(w.service.queueState(kUser)["queue_count"].get<int>(), 0);

        // The service restarts and numbers its calls from 10 again.
        w.service.enqueueCall(kUser, call(10, u"2026-03-14T23:40:00Z"_s));
        w.service.enqueueCall(kUser, call(11, u"2026-03-14T23:41:00Z"_s));
        w.service.enqueueCall(kUser, call(12, u"2026-03-14T23:42:00Z"_s));
        QVERIFY(waitFor([&] { return playedIds(*w.liveLog).size() == 3 && w.s().playing; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11, 10}));
        const int before = skips();
        w.live->complete();
        QVERIFY(waitUntil([&] { return skips() == before + 1 && w.settled(); }));
        QVERIFY(waitFor([&] { return playedIds(*w.liveLog).size() == 4 && w.s().playing; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11, 10, 11}));
        awaitTask(w.engine->skipQueue());
        QVERIFY(waitUntil([&] { return skips() == before + 2 && w.settled(); }));
        QCOMPARE(w.service.requestsTo(u"queue_skip.php"_s).last().field(u"call_id"_s), u"11"_s);
        QVERIFY(waitFor([&] { return playedIds(*w.liveLog).size() == 5 && w.s().playing; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11, 10, 11, 12}));
    }

    // The service lists a call again after it had moved past it, the same call (id, channel and
    // start): it is not heard twice, nor does live audio stand still on it: it is skipped on the
    // service when the listing that brings it back arrives, whether or not a newer call plays
    // meanwhile, with a word that announces no call already heard. A late listing asked for
    // before the service moved past the call is no new listing: nothing more is sent, and nothing
    // is said.
    void callListedAgainIsSkippedWithAWord_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("nextPlays"); // a newer call plays when it comes back
        QTest::newRow("played through, listed again") << u"played"_s << false;
        QTest::newRow("skipped, listed again") << u"skipped"_s << false;
        QTest::newRow("played through, late listing") << u"late"_s << false;
        QTest::newRow("played through, listed again while the next plays") << u"played"_s << true;
        QTest::newRow("skipped, listed again while the next plays") << u"skipped"_s << true;
    }
    void callListedAgainIsSkippedWithAWord()
    {
        QFETCH(QString, ending);
        QFETCH(bool, nextPlays);
        World w;
        auto call = w.call(10, 3, false, u"2026-03-14 23:03:07"_s);
        call["talkgroup_name"] = "Fire Dispatch";
        w.service.enqueueCall(kUser, call);
        if (nextPlays) {
            w.service.enqueueCall(kUser, w.call(11, 3, false, u"2026-03-14 23:04:00"_s));
        }
        QVERIFY(w.start());
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        const bool late = ending == u"late";
        if (late) {
            // The next tick asks for the queue while 10 is in it; its reply comes after 10 ended.
            w.service.holdReplies(u"queue_state.php"_s);
            w.time.advance(w.engine->refreshInterval());
            QVERIFY(waitUntil([&] { return w.service.heldCount() == 1; }));
        }
        if (ending == u"skipped") {
            awaitTask(w.engine->skipQueue());
        } else {
            w.live->complete();
        }
        QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 1; }));
        QVERIFY(waitUntil([&] { return !w.s().finished && !w.s().actionBusy; }));
        if (nextPlays) {
            QVERIFY(w.tick(ScannerPlaybackSequence::replyWait));
            QVERIFY(waitUntil([&] { return w.s().playing; }));
            QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        }
        if (late) {
            w.service.releaseHeld();
        } else {
            w.service.enqueueCall(kUser, call);
        }
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QVERIFY(w.tick(w.engine->refreshInterval()));
        if (!late) {
            // Skipped as the listing that brings it back arrives, the newer call still playing.
            QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 2; }));
            if (nextPlays) {
                QVERIFY(w.s().playing);
                QCOMPARE(w.s().currentCall->callId, 11);
            }
        }
        QVERIFY(w.tick(w.engine->refreshInterval()));
        QCOMPARE(playedIds(*w.liveLog), nextPlays ? (QList<qint64>{10, 11}) : QList<qint64>{10});
        const auto skips = w.service.requestsTo(u"queue_skip.php"_s);
        QCOMPARE(skips.size(), late ? 1 : 2);
        QCOMPARE(skips.last().field(u"call_id"_s), u"10"_s);
        const QString word = u"The call on Fire Dispatch at 11:03 PM came back after it had been "
                             u"played or skipped. It was skipped again."_s;
        QCOMPARE(w.s().skippedCallNotice.value_or(QString()), late ? QString() : word);
        if (nextPlays) {
            // The newer call plays on to its end; the returned call does not follow it.
            w.live->complete();
            QVERIFY(waitUntil([&] { return w.count(u"queue_skip.php"_s) == 3 && w.settled(); }));
            QVERIFY(w.tick(ScannerPlaybackSequence::replyWait + w.engine->refreshInterval()));
            QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
            QCOMPARE(w.service.requestsTo(u"queue_skip.php"_s).last().field(u"call_id"_s), u"11"_s);
            return;
        }
        // Live audio goes on with the next call.
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.tick(w.engine->refreshInterval()));
        QVERIFY(waitUntil([&] { return playedIds(*w.liveLog).size() == 2 && w.s().playing; }));
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 11}));
        QCOMPARE(w.count(u"queue_skip.php"_s), late ? 1 : 2);
    }

    void skipDuringManualPlaybackResumesLive()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        awaitTask(w.engine->playCall(w.record(50, 3), true));
        awaitTask(w.engine->skipQueue());
        QVERIFY(waitUntil([&] { return w.settled(); }));
        QCOMPARE(w.service.requestsTo(QStringLiteral("queue_skip.php"))
                     .last()
                     .field(QStringLiteral("call_id")),
                 QStringLiteral("50"));
        QVERIFY(!w.s().manualPlayback);
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 50, 10}));
    }

    void stopInNormalModeSuspendsLive()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 3));
        QVERIFY(w.start());
        awaitTask(w.engine->stopPlayback());
        QCOMPARE(w.liveLog->lines().last(), QStringLiteral("stop"));
        QCOMPARE(w.s().currentCall->callId, 10);
        QVERIFY(!w.s().playing);
        QVERIFY(!w.engine->isLiveMonitoringArmed());
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        // Back to live picks monitoring up again.
        w.engine->returnToLive();
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{10, 10}));
    }

    void stopWithToneLatchKeepsListening()
    {
        World w;
        const OJson latched{
            {"current", w.call(40, 3)},
            {"queue", OJson::array({w.call(41, 3)})},
            {"monitored_channel_ids", {3}},
            {"playback_mode", "tones_only"},
            {"meta", {{"tone_latch_active", true}, {"tone_latch_start_call_id", 40}}}};
        w.service.script(QStringLiteral("queue_state.php"),
                         ScannerReply::text(queueReply(latched), 200, "application/json"));
        QVERIFY(w.start());
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{40});
        const int before = w.count(QStringLiteral("queue_state.php"));
        awaitTask(w.engine->stopPlayback());
        QVERIFY(w.count(QStringLiteral("queue_state.php")) > before);
        QVERIFY(!w.s().liveStoppedByUser());
        // The stopped call is not in history; the refresh starts it again as live monitoring.
        QCOMPARE(playedIds(*w.liveLog), (QList<qint64>{40, 40}));
    }

    void pauseThenPlayResumesTheSameSource()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        w.service.enqueueCall(kUser, w.call(11, 5));
        QVERIFY(w.start());
        awaitTask(w.engine->togglePlayPause());
        QCOMPARE(w.liveLog->lines().last(), QStringLiteral("pause"));
        QVERIFY(!w.s().playing);
        QVERIFY(w.s().liveStoppedByUser());
        QVERIFY(w.tick(10s));
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        awaitTask(w.engine->togglePlayPause());
        QCOMPARE(w.liveLog->lines().last(), QStringLiteral("resume"));
        QVERIFY(w.s().playing);
        QCOMPARE(w.live->state(), AudioPlayer::State::playing);
        QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
    }

    // A player that does not answer a pause or a resume shows it, as a failed play does.
    void unansweredPauseOrResumeShowsTheBanner_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<bool>("resume");
        QTest::newRow("live pause") << false << false;
        QTest::newRow("live resume") << false << true;
        QTest::newRow("backup pause") << true << false;
        QTest::newRow("backup resume") << true << true;
    }
    void unansweredPauseOrResumeShowsTheBanner()
    {
        QFETCH(bool, backup);
        QFETCH(bool, resume);
        World w;
        if (!backup) {
            w.service.enqueueCall(kUser, w.call(10, 3));
        }
        QVERIFY(w.start());
        auto* player = backup ? w.fallback : w.live;
        const auto row = backupRow(3, u"https://feeds.example/a.m3u8"_s);
        const auto toggle = [&] {
            return backup ? w.engine->toggleMainChannelFallback(row) : w.engine->togglePlayPause();
        };
        if (backup) {
            awaitTask(toggle());
            QVERIFY(w.s().fallbackPlaying);
        }
        if (resume) {
            awaitTask(toggle());
            QCOMPARE(player->state(), AudioPlayer::State::paused);
            player->resumeAnswer = ScriptedPlayer::Answer::hang;
        } else {
            player->pauseAnswer = ScriptedPlayer::Answer::hang;
        }
        QVERIFY(!w.s().errorText);
        auto pressed = toggle();
        w.time.advance(ScannerEngine::playerAnswerDeadline);
        QVERIFY(waitUntil([&] { return w.s().errorText.has_value(); }, 2000));
        QCOMPARE(*w.s().errorText, u"The audio player did not answer."_s);
    }

    void failedClearKeepsTheLocalResetAndShowsTheError()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        w.service.script(
            QStringLiteral("queue_clear.php"),
            ScannerReply::json({{"success", false}, {"message", "Queue locked."}}, 500));
        const int refreshes = w.count(QStringLiteral("queue_state.php"));
        awaitTask(w.engine->clearQueue());
        QVERIFY(w.s().errorText && w.s().errorText->contains(QStringLiteral("Queue locked.")));
        QVERIFY(!w.s().currentCall && !w.s().loadedCallId() && !w.s().playing);
        QCOMPARE(w.count(QStringLiteral("queue_state.php")), refreshes);
        QVERIFY(!w.s().actionBusy);
    }

    // ---- actions beside the queue actions ----

    void runActionOutcomes_data()
    {
        QTest::addColumn<QByteArray>("avoidReply"); // empty: the service accepts
        QTest::addColumn<QString>("banner");        // empty: none after the action
        QTest::newRow("accepted: a quiet refresh follows and the old banner goes")
            << QByteArray() << QString();
        QTest::newRow("refused: its text in the banner and no refresh")
            << QByteArray(R"({"success":false,"message":"Channel locked."})")
            << QStringLiteral("Channel locked.");
    }
    void runActionOutcomes()
    {
        QFETCH(QByteArray, avoidReply);
        QFETCH(QString, banner);
        World w;
        QVERIFY(w.start());
        if (!avoidReply.isEmpty()) {
            w.service.script(QStringLiteral("channel_avoid_set.php"),
                             ScannerReply::text(avoidReply, 500, "application/json"));
        }
        w.engine->setErrorText(QStringLiteral("Earlier failure."));
        const int refreshes = w.count(QStringLiteral("queue_state.php"));
        QList<bool> busySeen;
        bool loadingSeen = false;
        QObject::connect(w.engine.get(), &ScannerEngine::changed, w.engine.get(), [&] {
            busySeen << w.s().actionBusy;
            loadingSeen = loadingSeen || w.s().loading;
        });
        std::optional<bool> busyInside;
        auto& service = w.engine->service();
        const bool ran = awaitTask(w.engine->runAction([&]() -> QCoro::Task<void> {
            busyInside = w.s().actionBusy;
            co_await service.setChannelAvoid(kUser, 3);
        }));
        QVERIFY(ran);
        QCOMPARE(busyInside, std::optional<bool>(true));
        QCOMPARE(w.count(QStringLiteral("channel_avoid_set.php")), 1);
        QVERIFY(!w.s().actionBusy);
        // The screen saw the action start and end.
        QVERIFY(!busySeen.isEmpty());
        QCOMPARE(busySeen.first(), true);
        QCOMPARE(busySeen.last(), false);
        QVERIFY(!loadingSeen);
        if (banner.isEmpty()) {
            QCOMPARE(w.count(QStringLiteral("queue_state.php")), refreshes + 1);
            QVERIFY(!w.s().errorText);
        } else {
            QCOMPARE(w.count(QStringLiteral("queue_state.php")), refreshes);
            QVERIFY2(w.s().errorText && w.s().errorText->contains(banner),
                     qPrintable(w.s().errorText.value_or(QString())));
        }
    }

    void runActionIsOneAtATimeAndNotAfterDisposal()
    {
        World w;
        QVERIFY(w.start());
        int firstRuns = 0;
        int laterRuns = 0;
        // The first action waits a second on the hand-driven clock.
        auto first = w.engine->runAction([&]() -> QCoro::Task<void> {
            ++firstRuns;
            co_await SleepAwaiter(w.time, 1s);
        });
        QVERIFY(w.s().actionBusy);
        const auto later = [&]() -> QCoro::Task<void> {
            ++laterRuns;
            co_return;
        };
        // Another action and a queue action meanwhile are refused and never start.
        QCOMPARE(awaitTask(w.engine->runAction(later)), false);
        awaitTask(w.engine->toggleHold());
        QCOMPARE(laterRuns, 0);
        QCOMPARE(w.count(QStringLiteral("queue_hold.php")), 0);

        w.time.advance(1s);
        QCOMPARE(awaitTask(std::move(first)), true);
        QCOMPARE(firstRuns, 1);
        QVERIFY(!w.s().actionBusy);
        // Once it has ended the next one runs.
        QCOMPARE(awaitTask(w.engine->runAction(later)), true);
        QCOMPARE(laterRuns, 1);

        w.engine->dispose();
        QCOMPARE(awaitTask(w.engine->runAction(later)), false);
        QCOMPARE(laterRuns, 1);
    }

    // ---- what the screen keys its derived lists on ----

    void dataRevisionMovesOnlyWithLoadedData_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("moves");
        QTest::newRow("refresh with replies equal to the last") << u"refresh"_s << true;
        QTest::newRow("queue action's reply, its refresh failing") << u"mode"_s << true;
        QTest::newRow("failed refresh") << u"failed refresh"_s << false;
        QTest::newRow("refused action") << u"failed action"_s << false;
        QTest::newRow("banner text") << u"banner"_s << false;
        QTest::newRow("hold notice closed") << u"dismiss"_s << false;
        QTest::newRow("pause and play") << u"pause"_s << false;
    }
    void dataRevisionMovesOnlyWithLoadedData()
    {
        QFETCH(QString, step);
        QFETCH(bool, moves);
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        const auto before = w.s().dataRevision;
        const auto failing = ScannerReply::json({{"success", false}, {"message", "Down."}}, 500);
        if (step == u"refresh") {
            QVERIFY(w.refreshNow());
        } else if (step == u"mode") {
            w.service.script(QStringLiteral("queue_state.php"), failing);
            awaitTask(w.engine->setPlaybackMode(QStringLiteral("tones_only")));
            QCOMPARE(w.s().queueState->playbackMode, QStringLiteral("tones_only"));
        } else if (step == u"failed refresh") {
            w.service.script(QStringLiteral("queue_state.php"), failing);
            QVERIFY(w.refreshNow());
            QVERIFY(w.s().errorText);
        } else if (step == u"failed action") {
            w.service.script(QStringLiteral("queue_reset.php"), failing);
            awaitTask(w.engine->resetQueueLatch());
            QVERIFY(w.s().errorText);
        } else if (step == u"banner") {
            w.engine->setErrorText(QStringLiteral("Something failed."));
        } else if (step == u"dismiss") {
            w.engine->dismissAutoReleasedHoldBanner();
        } else {
            awaitTask(w.engine->togglePlayPause());
            awaitTask(w.engine->togglePlayPause());
            QCOMPARE(w.liveLog->lines().mid(w.liveLog->lines().size() - 2),
                     (QStringList{u"pause"_s, u"resume"_s}));
        }
        QCOMPARE(w.s().dataRevision != before, moves);
    }

    // ---- the refresh signal and coming back to the foreground ----

    void refreshedFollowsEachSuccessfulRefresh()
    {
        World w;
        QVERIFY(w.start());
        // What the state held each time the signal came.
        QList<QList<qint64>> recentSeen;
        QList<bool> settledSeen;
        QObject::connect(w.engine.get(), &ScannerEngine::refreshed, w.engine.get(), [&] {
            QList<qint64> ids;
            for (const auto& c : w.s().recentCalls) {
                ids << c.callId;
            }
            recentSeen << ids;
            settledSeen << (!w.s().refreshInFlight && !w.s().loading);
        });
        w.service.setRecentCalls(OJson::array({w.call(77, 3)}));
        awaitTask(w.engine->refresh(true));
        QCOMPARE(recentSeen, QList<QList<qint64>>{{77}});
        QCOMPARE(settledSeen, QList<bool>{true});

        // A refresh asked for while one runs is dropped: one signal for the two.
        w.service.setRecentCalls(OJson::array({w.call(78, 3)}));
        auto running = w.engine->refresh(true);
        awaitTask(w.engine->refresh(true));
        awaitTask(std::move(running));
        QCOMPARE(recentSeen, (QList<QList<qint64>>{{77}, {78}}));

        // A failed refresh and one after disposal send nothing.
        w.service.script(QStringLiteral("queue_state.php"),
                         ScannerReply::json({{"success", false}, {"message", "Down."}}, 500));
        awaitTask(w.engine->refresh(true));
        QVERIFY(w.s().errorText);
        w.service.clearScripts();
        w.engine->dispose();
        awaitTask(w.engine->refresh(true));
        QCOMPARE(recentSeen.size(), 2);
    }

    void resumeRefreshesQuietlyOnlyWhileRunning_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("running") << u"running"_s << true;
        QTest::newRow("never started") << u"new"_s << false;
        QTest::newRow("disposed") << u"disposed"_s << false;
    }
    void resumeRefreshesQuietlyOnlyWhileRunning()
    {
        QFETCH(QString, stage);
        QFETCH(bool, refreshes);
        World w;
        if (stage != u"new") {
            QVERIFY(w.start());
        }
        if (stage == u"disposed") {
            w.engine->dispose();
        }
        const int before = w.count(QStringLiteral("queue_state.php"));
        const auto revision = w.s().dataRevision;
        bool loadingSeen = false;
        QObject::connect(w.engine.get(), &ScannerEngine::changed, w.engine.get(),
                         [&] { loadingSeen = loadingSeen || w.s().loading; });
        w.engine->onResumed();
        if (refreshes) {
            QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_state.php")) > before; }));
            QVERIFY(waitUntil([&] { return w.settled() && w.s().dataRevision != revision; }));
            QCOMPARE(w.count(QStringLiteral("queue_state.php")), before + 1);
            QVERIFY(!loadingSeen);
        } else {
            QTest::qWait(300);
            QCOMPARE(w.count(QStringLiteral("queue_state.php")), before);
            QCOMPARE(w.s().dataRevision, revision);
        }
    }

    // ---- backup streams ----

    void backupStreams_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("banner");
        const QString hls = QStringLiteral("application/vnd.apple.mpegurl");
        const QString mp3 = QStringLiteral("audio/mpeg");
        const QString unavailable = QStringLiteral("The backup stream is not available.");
        QTest::newRow("playlist") << "https://feeds.example/a/live.m3u8" << true << hls << "";
        QTest::newRow("playlist in capitals")
            << " https://feeds.example/a/LIVE.M3U8 " << true << hls << "";
        QTest::newRow("extension only in the query")
            << "https://feeds.example/a/live?f=.m3u8" << true << mp3 << "";
        QTest::newRow("no scheme") << "feeds.example/a/live" << true << "" << unavailable;
        QTest::newRow("no address") << "" << true << "" << unavailable;
        QTest::newRow("inactive row")
            << "https://feeds.example/a/live.m3u8" << false << "" << unavailable;
    }
    void backupStreams()
    {
        QFETCH(QString, address);
        QFETCH(bool, active);
        QFETCH(QString, mime);
        QFETCH(QString, banner);
        World w;
        QVERIFY(w.start());
        const auto row = backupRow(3, address, active);
        awaitTask(w.engine->toggleMainChannelFallback(row));
        QCOMPARE(w.s().errorText.value_or(QString()), banner);
        if (mime.isEmpty()) {
            QVERIFY(w.fallbackLog->commands.empty());
            QVERIFY(!w.s().activeFallbackChannelId);
            return;
        }
        QCOMPARE(w.fallbackLog->commands.back().mimeHint, mime);
        QCOMPARE(w.fallbackLog->commands.back().url.toString(), address.trimmed());
        QCOMPARE(w.s().activeFallbackChannelId, std::optional<qint64>(3));
        QVERIFY(w.s().fallbackPlaying);
        // The live player is left alone.
        QVERIFY(w.liveLog->commands.empty() || w.liveLog->lines().last() == u"stop");
    }

    void backupRowPausesResumesAndSwitches()
    {
        World w;
        QVERIFY(w.start());
        const auto a = backupRow(3, QStringLiteral("https://feeds.example/a.m3u8"));
        const auto b = backupRow(4, QStringLiteral("https://feeds.example/b.mp3"));
        awaitTask(w.engine->toggleMainChannelFallback(a));
        awaitTask(w.engine->toggleMainChannelFallback(a));
        QVERIFY(!w.s().fallbackPlaying);
        QCOMPARE(w.s().activeFallbackChannelId, std::optional<qint64>(3));
        awaitTask(w.engine->toggleMainChannelFallback(a));
        QVERIFY(w.s().fallbackPlaying);
        awaitTask(w.engine->toggleMainChannelFallback(b));
        QCOMPARE(w.s().activeFallbackChannelId, std::optional<qint64>(4));
        QCOMPARE(w.fallbackLog->lines(),
                 (QStringList{u"stop"_s, u"play https://feeds.example/a.m3u8"_s, u"pause"_s,
                              u"resume"_s, u"stop"_s, u"play https://feeds.example/b.mp3"_s}));

        // A live call's start ends the backup stream.
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.refreshNow());
        QVERIFY(waitUntil([&] { return !playedIds(*w.liveLog).isEmpty(); }));
        QCOMPARE(w.fallbackLog->lines().last(), QStringLiteral("stop"));
        QVERIFY(!w.s().activeFallbackChannelId && !w.s().fallbackPlaying);
    }

    void backupStartFailureAndDroppedRow()
    {
        World w;
        w.service.setFallbacks(OJson::array({{{"channel_id", 3},
                                              {"active", true},
                                              {"stream_url", "https://feeds.example/a.m3u8"}}}));
        QVERIFY(w.start());
        ScannerMainChannelFallback row = w.s().fallbacks.first();
        w.fallback->playAnswer = ScriptedPlayer::Answer::fail;
        awaitTask(w.engine->toggleMainChannelFallback(row));
        QCOMPARE(w.s().errorText,
                 std::optional<QString>(QStringLiteral("Backup audio failed to start: ") +
                                        w.fallback->failText));
        QVERIFY(!w.s().activeFallbackChannelId);

        w.fallback->playAnswer = ScriptedPlayer::Answer::accept;
        awaitTask(w.engine->toggleMainChannelFallback(row));
        QVERIFY(w.s().fallbackPlaying);
        // The service stops offering it: the next channel fetch stops the stream.
        w.service.setFallbacks(OJson::array());
        awaitTask(w.engine->refresh(false, true));
        QVERIFY(waitUntil([&] { return !w.s().activeFallbackChannelId; }));
        QCOMPARE(w.fallbackLog->lines().last(), QStringLiteral("stop"));
    }

    // ---- listener report ----

    void listenerReportBodies()
    {
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(
            waitUntil([&] { return w.reports().size() == 2 && !w.s().listenerReportInFlight; }));
        const auto direct = w.reports().at(0);
        const auto base = w.s().listenerSessionBase;
        QVERIFY(QRegularExpression(QStringLiteral("^android-\\d{16,}$")).match(base).hasMatch());
        QCOMPARE(direct.json().dump(),
                 OJson({{"session_id", (base + QStringLiteral("-direct")).toStdString()},
                        {"kind", "direct"},
                        {"channel_id", 3},
                        {"call_id", 10},
                        {"playing", true},
                        {"backup_selected", false},
                        {"supports_return", true},
                        {"ack_command_id", 0},
                        {"client", "Nelvo Android"}})
                     .dump());
        QCOMPARE(direct.header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(direct.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QString::fromStdString(w.reports().at(1).json()["session_id"].get<std::string>()),
                 base + QStringLiteral("-fallback"));
        QVERIFY(w.reports().at(1).json()["backup_selected"] == false);
        QVERIFY(w.reports().at(1).json()["call_id"] == 0);
    }

    void noTokenNoReport()
    {
        World w;
        QVERIFY(w.start());
        w.session.setToken(QStringLiteral("   "));
        w.time.advance(15s);
        QTest::qWait(200);
        QVERIFY(w.reports().isEmpty());
    }

    void disallowedListening_data()
    {
        QTest::addColumn<bool>("playingBefore");
        QTest::addColumn<bool>("silent");
        QTest::newRow("while playing: stopped, live suspended") << true << false;
        QTest::newRow("while its audio is still on its way: stopped too") << true << true;
        QTest::newRow("while nothing plays: nothing changes") << false << false;
    }
    void disallowedListening()
    {
        QFETCH(bool, playingBefore);
        QFETCH(bool, silent);
        World w;
        w.live->startsAtOnce = !silent;
        if (playingBefore) {
            w.service.enqueueCall(kUser, w.call(10, 3));
        }
        QVERIFY(w.start());
        w.backend.onHandler("POST", QStringLiteral("/v2/scanner_listener.php"),
                            [](const RecordedRequest&) {
                                return ScriptedReply::json({{"allowed", false}});
                            });
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(
            waitUntil([&] { return w.reports().size() == 2 && !w.s().listenerReportInFlight; }));
        QCOMPARE(w.s().liveStoppedByUser(), playingBefore);
        QVERIFY(!w.s().playing);
        if (playingBefore) {
            QCOMPARE(w.liveLog->lines().last(), QStringLiteral("stop"));
            QCOMPARE(w.s().currentCall->callId, 10);
        } else {
            // Monitoring stays armed: the next call still starts.
            QVERIFY(w.engine->isLiveMonitoringArmed());
            w.service.enqueueCall(kUser, w.call(10, 3));
            QVERIFY(w.tick(5s));
            QCOMPARE(playedIds(*w.liveLog), QList<qint64>{10});
        }
    }

    // The command's number is sent back as read, whole numbers of a float cut; one no integer
    // can hold is no number, and nothing made of it is sent back.
    void returnPrimaryCommand_data()
    {
        QTest::addColumn<double>("id");
        QTest::addColumn<qint64>("acked");
        QTest::newRow("a float") << 12.9 << qint64(12);
        QTest::newRow("past the largest integer") << 1e19 << qint64(0);
        QTest::newRow("far below the smallest") << -1e300 << qint64(0);
    }
    void returnPrimaryCommand()
    {
        QFETCH(double, id);
        QFETCH(qint64, acked);
        World w;
        w.service.enqueueCall(kUser, w.call(10, 3));
        QVERIFY(w.start());
        awaitTask(w.engine->togglePlayPause()); // the user paused live audio
        const auto row = backupRow(4, QStringLiteral("https://feeds.example/b.m3u8"));
        awaitTask(w.engine->toggleMainChannelFallback(row));
        QVERIFY(w.s().fallbackPlaying);

        int fallbackReports = 0;
        w.backend.onHandler("POST", QStringLiteral("/v2/scanner_listener.php"),
                            [&](const RecordedRequest& r) {
                                if (r.json()["kind"] == "fallback" && fallbackReports++ == 0) {
                                    return ScriptedReply::json(
                                        {{"allowed", true},
                                         {"command", {{"action", "return_primary"}, {"id", id}}}});
                                }
                                return ScriptedReply::json({{"allowed", true}});
                            });
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(
            waitUntil([&] { return w.reports().size() == 2 && !w.s().listenerReportInFlight; }));
        QVERIFY(!w.s().activeFallbackChannelId);
        QCOMPARE(w.fallbackLog->lines().last(), QStringLiteral("stop"));
        QVERIFY(!w.s().liveStoppedByUser());
        QCOMPARE(w.s().ackCommandId, acked);
        QVERIFY(w.engine->isLiveMonitoringArmed());

        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(
            waitUntil([&] { return w.reports().size() == 4 && !w.s().listenerReportInFlight; }));
        QVERIFY(w.reports().at(3).json()["ack_command_id"] == acked);
        QVERIFY(w.reports().at(3).json()["backup_selected"] == false);
    }

    void brokenDirectReplyEndsTheTick_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sentInTick");
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200 << 1;
        QTest::newRow("JSON but no object") << QByteArray("[1,2]") << 200 << 1;
        QTest::newRow("status other than 200: next kind goes on")
            << QByteArray("<html>busy</html>") << 503 << 2;
    }
    void brokenDirectReplyEndsTheTick()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, sentInTick);
        World w;
        QVERIFY(w.start());
        w.backend.onHandler("POST", QStringLiteral("/v2/scanner_listener.php"),
                            [body, status](const RecordedRequest& r) {
                                if (r.json()["kind"] == "direct") {
                                    return ScriptedReply::text(body, status);
                                }
                                return ScriptedReply::json({{"allowed", true}});
                            });
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(waitUntil([&] { return !w.reports().isEmpty() && !w.s().listenerReportInFlight; }));
        QTest::qWait(100);
        QCOMPARE(int(w.reports().size()), sentInTick);
        // The next tick tries again.
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(waitUntil([&] { return int(w.reports().size()) > sentInTick; }));
    }

    void ticksDuringAReportAreDropped()
    {
        World w;
        QVERIFY(w.start());
        ScriptedReply slow = ScriptedReply::json({{"allowed", true}});
        slow.delayMs = 800;
        w.backend.on("POST", QStringLiteral("/v2/scanner_listener.php"), slow);
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(waitUntil([&] { return w.reports().size() == 1; }));
        w.time.advance(ScannerEngine::listenerInterval);
        QVERIFY(waitUntil([&] { return !w.s().listenerReportInFlight; }));
        QCOMPARE(int(w.reports().size()), 2); // one report of two kinds, none of the second tick
    }

    // ---- disposal ----

    void disposalAtEveryWait_data()
    {
        QTest::addColumn<QString>("stage");
        for (const char* stage : {"boot clear", "first refresh", "queue action", "listener report",
                                  "play answer", "completion skip", "backup stop"}) {
            QTest::newRow(stage) << QString::fromLatin1(stage);
        }
    }
    void disposalAtEveryWait()
    {
        QFETCH(QString, stage);
        World w;
        ScriptedReply slow = ScriptedReply::json({{"allowed", true}});
        slow.delayMs = 400;
        w.backend.on("POST", QStringLiteral("/v2/scanner_listener.php"), slow);
        w.service.enqueueCall(kUser, w.call(10, 3));
        std::optional<QCoro::Task<void>> pending;
        if (stage == u"boot clear") {
            w.engine->start();
            QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_clear.php")) == 1; }));
        } else if (stage == u"first refresh") {
            ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
            w.engine->start();
            // All four requests of the refresh have arrived.
            QVERIFY(waitUntil([&] { return w.service.requests().size() == 4; }));
        } else {
            QVERIFY(w.start());
            if (stage == u"queue action") {
                pending = w.engine->toggleHold();
                QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_hold.php")) == 1; }));
            } else if (stage == u"listener report") {
                w.time.advance(ScannerEngine::listenerInterval);
                QVERIFY(waitUntil([&] { return w.reports().size() == 1; }));
            } else if (stage == u"play answer") {
                w.live->playAnswer = ScriptedPlayer::Answer::hang;
                pending = w.engine->playCall(w.record(50, 3), true);
                QVERIFY(w.s().playRequestInFlight());
            } else if (stage == u"completion skip") {
                w.live->complete();
                QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_skip.php")) == 1; }));
            } else {
                const auto row = backupRow(4, QStringLiteral("https://feeds.example/b.m3u8"));
                awaitTask(w.engine->toggleMainChannelFallback(row));
                w.fallback->stopAnswer = ScriptedPlayer::Answer::hang;
                pending = w.engine->stopMainChannelFallback();
            }
        }
        const auto serviceRequests = w.service.requests().size();
        const auto reportRequests = w.reports().size();
        const auto liveLines = w.liveLog->lines();
        const auto fallbackLines = w.fallbackLog->lines();

        w.engine->dispose();
        QVERIFY(w.liveLog->destroyed && w.fallbackLog->destroyed);
        // Both players were stopped on the way out, and nothing else was asked of them.
        QCOMPARE(w.liveLog->lines(), liveLines + QStringList{u"stop"_s});
        QCOMPARE(w.fallbackLog->lines(), fallbackLines + QStringList{u"stop"_s});
        if (pending) {
            awaitTask(std::move(*pending));
        }
        // Replies still on their way find the engine closed; once they are in, no timer of the
        // engine is left.
        QVERIFY(waitUntil([&] { return w.time.pendingCount() == 0; }));
        QTest::qWait(800);
        w.time.advance(2min);
        QTest::qWait(100);
        QCOMPARE(w.service.requests().size(), serviceRequests);
        QCOMPARE(w.reports().size(), reportRequests);
        w.engine.reset();
    }

    void deletingTheEngineMidRequestIsSafe()
    {
        World w;
        QVERIFY(w.start());
        auto pending = w.engine->setPlaybackMode(QStringLiteral("tones_only"));
        QVERIFY(waitUntil([&] { return w.count(QStringLiteral("queue_playback_mode.php")) == 1; }));
        const auto serviceRequests = w.service.requests().size();
        w.engine.reset();
        awaitTask(std::move(pending));
        QTest::qWait(200);
        QCOMPARE(w.service.requests().size(), serviceRequests);
    }

    // ---- pure helpers ----

    void backupAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mime");
        QTest::newRow("m3u8") << "http://h/x.m3u8"
                              << "application/vnd.apple.mpegurl";
        QTest::newRow("M3U8") << "http://h/X.M3U8"
                              << "application/vnd.apple.mpegurl";
        QTest::newRow("mp3") << "http://h/x.mp3"
                             << "audio/mpeg";
        QTest::newRow("query only") << "http://h/x?p=a.m3u8"
                                    << "audio/mpeg";
        QTest::newRow("bare host") << "h/x.m3u8"
                                   << "";
        QTest::newRow("blank") << "  "
                               << "";
    }
    void backupAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, mime);
        const auto url = scannerBackupStreamUrl(text);
        QCOMPARE(url.has_value(), !mime.isEmpty());
        if (url) {
            QCOMPARE(scannerBackupMimeType(*url), mime);
        }
    }
};

QTEST_GUILESS_MAIN(TestScannerEngine)
#include "test_scanner_engine.moc"
