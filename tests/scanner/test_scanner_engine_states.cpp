// The live player's states and the moves between them, as one table: each row brings the engine
// into a state the way the listener and the service would, lets one thing happen, and reads the
// state it ends in, what it asked of the live player and what it sent to the scanner service.
#include "scanner/live_playback_state.h"
#include "scanner_engine_world.h"

namespace {
// The engine's live state in words: its kind, "replay" for a call the listener chose, the call
// shown, and whether the player has yet to be heard playing it.
QString stateOf(const ScannerEngineState& s)
{
    QString out = QString::fromLatin1(LivePlayback::nameOf(LivePlayback::kindOf(s.live)));
    if (s.manualPlayback) {
        out += u" replay"_s;
    }
    if (const auto call = LivePlayback::shownCall(s.live)) {
        out += u' ' + QString::number(call->callId);
    }
    if (std::holds_alternative<LivePlayback::Playing>(s.live) && s.pendingStartCallId()) {
        out += u" not yet heard"_s;
    }
    return out;
}

// The live player's commands after the first `from`, a play named by its call ("play 11").
QStringList playerSince(const ScriptedPlayer::Log& log, qsizetype from)
{
    QStringList out;
    const auto lines = log.lines();
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"play "_s)) {
            out << u"play "_s + QString::number(idOf(QUrl(lines[i].mid(5))));
        } else {
            out << lines[i];
        }
    }
    return out;
}

// What was sent to the scanner service after the first `from` requests, reads left out:
// "queue_skip.php call_id=10".
QStringList sentSince(const FakeScannerService& service, qsizetype from)
{
    QStringList out;
    const auto all = service.requests();
    for (qsizetype i = from; i < all.size(); ++i) {
        const auto& r = all[i];
        if (r.method != "POST") {
            continue;
        }
        QString line = r.file;
        if (const auto call = r.field(u"call_id"_s)) {
            line += u" call_id="_s + *call;
        }
        out << line;
    }
    return out;
}
} // namespace

class TestScannerEngineStates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Api::setTimeoutScaleForTest(1.0); }

    void liveTransitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("player");
        QTest::addColumn<QStringList>("sent");
        const QStringList none;
        const auto row = [](const char* name, QString from, QString event, QString to,
                            QStringList player, QStringList sent) {
            QTest::newRow(name) << from << event << to << player << sent;
        };
        // Calls 10 and 11 are queued on a monitored channel unless the state says otherwise;
        // 50 is a recording the listener replays.
        row("idle: a call arrives and plays", u"Idle"_s, u"call arrives"_s, u"Playing 12"_s,
            {u"stop"_s, u"play 12"_s}, none);
        row("idle: stop holds live audio", u"Idle"_s, u"stop"_s, u"Stopped"_s, {u"stop"_s}, none);
        row("idle: a replay plays", u"Idle"_s, u"replay"_s, u"Playing replay 50"_s,
            {u"stop"_s, u"play 50"_s}, none);
        row("playing: played through, the next starts and the first is skipped", u"Playing"_s,
            u"completes"_s, u"Playing 11"_s, {u"stop"_s, u"play 11"_s},
            {u"queue_skip.php call_id=10"_s});
        row("playing: pause", u"Playing"_s, u"pause or play"_s, u"Paused 10"_s, {u"pause"_s}, none);
        row("playing: stop", u"Playing"_s, u"stop"_s, u"Stopped 10"_s, {u"stop"_s}, none);
        row("playing: skip, the next starts", u"Playing"_s, u"skip"_s, u"Playing 11"_s,
            {u"stop"_s, u"stop"_s, u"play 11"_s}, {u"queue_skip.php call_id=10"_s});
        row("playing: the source fails, tried again at once", u"Playing"_s, u"player fails"_s,
            u"Playing 10"_s, {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("playing: a replay takes over", u"Playing"_s, u"replay"_s, u"Playing replay 50"_s,
            {u"stop"_s, u"play 50"_s}, none);
        // The clear stops the player, and the refresh after it, finding nothing to play, stops
        // it once more.
        row("playing: clear", u"Playing"_s, u"clear"_s, u"Idle"_s, {u"stop"_s, u"stop"_s},
            {u"queue_clear.php"_s});
        row("not yet heard: sounds before the watchdog", u"Not yet heard"_s, u"sounds"_s,
            u"Playing 10"_s, none, none);
        row("not yet heard: a live call silent past the watchdog is tried again at once",
            u"Not yet heard"_s, u"the start wait passes"_s, u"Playing 10 not yet heard"_s,
            {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        // The hung source is stopped, and each look for a live call, finding none, stops it again.
        row("replay not yet heard: the watchdog gives it up, live audio is armed again",
            u"Replay not yet heard"_s, u"the start wait passes"_s, u"Idle"_s,
            {u"stop"_s, u"stop"_s, u"stop"_s}, none);
        row("paused: play resumes the same source", u"Paused"_s, u"pause or play"_s,
            u"Playing 10"_s, {u"resume"_s}, none);
        row("paused: back to live starts the live call afresh", u"Paused"_s, u"back to live"_s,
            u"Playing 10"_s, {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("paused: stop", u"Paused"_s, u"stop"_s, u"Stopped 10"_s, {u"stop"_s}, none);
        row("stopped: nothing starts by itself", u"Stopped"_s, u"call arrives"_s, u"Stopped 10"_s,
            none, none);
        row("stopped: back to live", u"Stopped"_s, u"back to live"_s, u"Playing 10"_s,
            {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("stopped: a replay keeps live audio stopped after a skip", u"Stopped replay"_s,
            u"skip"_s, u"Stopped 50"_s, {u"stop"_s}, {u"queue_skip.php call_id=50"_s});
        row("starting: stop makes the request give up", u"Starting"_s, u"stop"_s, u"Stopped 10"_s,
            {u"stop"_s}, none);
        row("starting: an unanswered play fails, tried again at once", u"Starting"_s, u"3 s pass"_s,
            u"Starting 10"_s, {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("starting: a replay waits for the request", u"Starting"_s, u"replay"_s,
            u"Starting 10"_s, none, none);
        row("replay: played through, live audio goes on without a skip", u"Playing replay"_s,
            u"completes"_s, u"Playing 10"_s, {u"stop"_s, u"play 10"_s}, none);
        row("replay: the source fails later, live audio goes on", u"Playing replay"_s,
            u"player fails"_s, u"Playing 10"_s, {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("replay: back to live", u"Playing replay"_s, u"back to live"_s, u"Playing 10"_s,
            {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        // A replay the player refuses gives live audio back at once, as one that fails later.
        row("replay refused: live audio goes on", u"Replay refused"_s, u"call arrives"_s,
            u"Playing 10"_s, none, none);
        row("replay refused: back to live", u"Replay refused"_s, u"back to live"_s, u"Playing 10"_s,
            {u"stop"_s, u"stop"_s, u"play 10"_s}, none);
        row("replay refused: tried again, refused again, live audio goes on", u"Replay refused"_s,
            u"replay"_s, u"Playing 10"_s,
            {u"stop"_s, u"play 50"_s, u"stop"_s, u"stop"_s, u"play 10"_s}, none);
    }
    void liveTransitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(QString, to);
        QFETCH(QStringList, player);
        QFETCH(QStringList, sent);
        World w;
        const auto replay = w.record(50, 3);
        if (from == u"Replay refused"_s) {
            ScriptedPlayer::SourceScript refused;
            refused.answer = ScriptedPlayer::Answer::fail;
            w.live->sources.insert(QUrl(*replay.audioUrl).path(), refused);
        }
        if (from.startsWith(u"Not yet heard"_s) || from.startsWith(u"Replay not yet"_s)) {
            // Begun, and nothing comes in.
            w.live->startsAtOnce = false;
            w.live->reportedArrived = 0;
        }
        if (from == u"Starting"_s) {
            w.live->playAnswer = ScriptedPlayer::Answer::hang;
        }
        if (from != u"Idle"_s && from != u"Replay not yet heard"_s) {
            w.service.enqueueCall(kUser, w.call(10, 3));
            w.service.enqueueCall(kUser, w.call(11, 3));
        }
        QVERIFY(w.start());
        if (from == u"Paused"_s) {
            awaitTask(w.engine->togglePlayPause());
        } else if (from.startsWith(u"Stopped"_s)) {
            awaitTask(w.engine->stopPlayback());
        }
        if (from.contains(u"eplay"_s)) {
            awaitTask(w.engine->playCall(replay, true));
        }
        if (from == u"Replay refused"_s) {
            // Live audio comes back on the next turn.
            w.time.runDue();
        }
        QVERIFY(waitUntil([&] { return w.settled(); }));
        const auto linesBefore = w.liveLog->lines().size();
        const auto requestsBefore = w.service.requests().size();

        if (event == u"call arrives") {
            w.service.enqueueCall(kUser, w.call(12, 3));
            QVERIFY(w.refreshNow());
        } else if (event == u"stop") {
            awaitTask(w.engine->stopPlayback());
        } else if (event == u"replay") {
            awaitTask(w.engine->playCall(replay, true));
        } else if (event == u"completes") {
            w.live->complete();
        } else if (event == u"pause or play") {
            awaitTask(w.engine->togglePlayPause());
        } else if (event == u"skip") {
            awaitTask(w.engine->skipQueue());
        } else if (event == u"player fails") {
            w.live->fail(u"Network stream ended."_s);
        } else if (event == u"clear") {
            awaitTask(w.engine->clearQueue());
        } else if (event == u"sounds") {
            w.live->startPlaying();
        } else if (event == u"back to live") {
            w.engine->returnToLive();
        } else if (event == u"the start wait passes") {
            w.time.advance(ScannerEngine::firstTryLimit);
        } else if (event == u"3 s pass") {
            w.time.advance(ScannerEngine::playerAnswerDeadline);
        } else {
            QFAIL(qPrintable(u"no such event: "_s + event));
        }
        // What the event set off for the next turn (a failed call's second try).
        w.time.runDue();
        QVERIFY(waitUntil([&] { return w.settled(); }));
        // What a completion or a skip sends is answered, and the refresh after it is in.
        if (!sent.isEmpty()) {
            QVERIFY(waitUntil([&] {
                return sentSince(w.service, requestsBefore).size() >= sent.size() && w.settled();
            }));
        }
        QCOMPARE(stateOf(w.s()), to);
        QCOMPARE(playerSince(*w.liveLog, linesBefore), player);
        QCOMPARE(sentSince(w.service, requestsBefore), sent);
    }
};

QTEST_GUILESS_MAIN(TestScannerEngineStates)
#include "test_scanner_engine_states.moc"
