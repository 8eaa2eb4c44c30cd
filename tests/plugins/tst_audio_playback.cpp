#include "audio_playback/audio_playback_plugin.h"
#include "audio_playback/audio_player.h"
#include "engine/engine.h"
#include "support/audio_test_support.h"
#include "support/fake_backend.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <ctime>
#include <memory>

using State = AudioPlayer::State;
using namespace std::chrono_literals;
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
// 16-bit mono PCM tone at 8 kHz (16,000 bytes a second after a 44-byte header); its header
// states `statedMs` of data when given, whatever follows, and its RIFF size as much too when
// `riffToo`.
QByteArray wavTone(int milliseconds, int statedMs = -1, bool riffToo = false)
{
    const int rate = 8000;
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const auto value = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    QByteArray wav;
    auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    const quint32 stated =
        statedMs < 0 ? quint32(pcm.size()) : quint32(qint64(rate) * 2 * statedMs / 1000);
    wav.append("RIFF");
    put32(36 + (riffToo ? stated : quint32(pcm.size())));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(stated);
    return wav + pcm;
}

// A tone of `milliseconds` as 16-bit PCM WAV at `rate` with `channels`, for an encoder to read.
QByteArray pcmWav(int milliseconds, int rate, int channels)
{
    const int frames = int(qint64(rate) * milliseconds / 1000);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        // A tone that rises and falls, so that a variable rate encoder has something to vary.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * i / rate);
        const auto value = qint16(9000 * swell * std::sin(2 * M_PI * 440 * i / rate));
        for (int c = 0; c < channels; ++c) {
            qToLittleEndian(value, pcm.data() + 2 * (i * channels + c));
        }
    }
    QByteArray wav("RIFF");
    const auto put = [&wav](quint32 v, int bytes) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, bytes);
    };
    put(36 + quint32(pcm.size()), 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(quint32(channels), 2);
    put(quint32(rate), 4);
    put(quint32(rate * channels * 2), 4);
    put(quint32(channels * 2), 2);
    put(16, 2);
    wav.append("data");
    put(quint32(pcm.size()), 4);
    return wav + pcm;
}

// A real MP3, made by the LAME encoder from a tone: the frames, bit reservoir, Xing or Info frame
// and tags a scanner service sends. Empty (and the reason printed) if the encoder is missing.
QByteArray lameMp3(int milliseconds, int rate, int channels, const QStringList& options)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    const QString out = dir.filePath(QStringLiteral("out.mp3"));
    QFile wav(in);
    if (!wav.open(QIODevice::WriteOnly) || wav.write(pcmWav(milliseconds, rate, channels)) < 0) {
        return {};
    }
    wav.close();
    QProcess lame;
    lame.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lame.start(QStringLiteral("lame"),
               QStringList{QStringLiteral("--quiet")} + options + QStringList{in, out});
    if (!lame.waitForFinished(60000) || lame.exitStatus() != QProcess::NormalExit ||
        lame.exitCode() != 0) {
        std::fputs("the LAME encoder must be installed (scripts/install-deps.sh)\n", stderr);
        return {};
    }
    QFile mp3(out);
    return mp3.open(QIODevice::ReadOnly) ? mp3.readAll() : QByteArray();
}

// The length of an ID3v2 tag in front of an MP3 file, its header included; 0 without one.
qsizetype id3Length(const QByteArray& mp3)
{
    if (!mp3.startsWith("ID3") || mp3.size() < 10) {
        return 0;
    }
    const auto* b = reinterpret_cast<const uchar*>(mp3.constData());
    return 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
}

// An MP3 file whose Xing or Info frame counts `factor` times the frames that follow it; empty
// if it has no count.
QByteArray withFrameCountTimes(QByteArray mp3, double factor)
{
    const QByteArray head = mp3.left(id3Length(mp3) + 64);
    const qsizetype at = std::max(head.indexOf("Xing"), head.indexOf("Info"));
    const auto* b = reinterpret_cast<const uchar*>(mp3.constData());
    if (at < 0 || (qFromBigEndian<quint32>(b + at + 4) & 1u) == 0) {
        return {};
    }
    const auto frames = qFromBigEndian<quint32>(b + at + 8);
    qToBigEndian(quint32(frames * factor), mp3.data() + at + 8);
    return mp3;
}

// One address served at a pace of its own: the body in tenth-of-a-second pieces, sent for a
// while and then held back for a while, again and again; with its size announced or not (then
// the closed connection ends it, or the last of its chunks).
class PacedServer final : public QObject {
public:
    struct Pace {
        QByteArray body;
        qint64 bytesPerSecond = 0;
        int sendsForMs = 0; // 0: never pauses
        int pausesForMs = 0;
        bool announcesSize = true;
        QString path = QStringLiteral("/call.wav");
        QByteArray type = "audio/wav";
        // An uneven link, in place of the above: spans of (milliseconds, bytes a second), over
        // and over, or (not repeated) the last one's rate for the rest.
        QList<std::pair<int, qint64>> steps = {};
        bool repeatSteps = false;
        // Its size not announced: sent in chunks, each piece one, instead of up to the close.
        bool chunked = false;
        // What the link has carried by `ms` after the answer began.
        qint64 dueBy(qint64 ms) const
        {
            qint64 due = 0;
            qint64 t = 0;
            for (qsizetype i = 0; t < ms;) {
                const auto [span, rate] = steps.at(i);
                due += rate * std::min<qint64>(span, ms - t) / 1000;
                t += span;
                if (++i == steps.size()) {
                    if (!repeatSteps) {
                        due += t < ms ? rate * (ms - t) / 1000 : 0;
                        break;
                    }
                    i = 0;
                }
            }
            return due;
        }
    };
    explicit PacedServer(Pace pace) : m_pace(std::move(pace))
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + m_pace.path);
    }
    int requests() const { return m_requests; }
    // When the first request came, in milliseconds since the epoch; -1 before.
    qint64 firstRequestAt() const { return m_firstRequestAt; }

private:
    void answer(QTcpSocket* socket)
    {
        m_heads[socket] += socket->readAll();
        if (!m_heads[socket].contains("\r\n\r\n") || socket->property("answered").toBool()) {
            return;
        }
        socket->setProperty("answered", true);
        if (m_requests++ == 0) {
            m_firstRequestAt = QDateTime::currentMSecsSinceEpoch();
        }
        QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: " + m_pace.type + "\r\nConnection: close\r\n";
        const bool chunked = !m_pace.announcesSize && m_pace.chunked;
        if (m_pace.announcesSize) {
            head += "Content-Length: " + QByteArray::number(m_pace.body.size()) + "\r\n";
        } else if (chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        socket->write(head + "\r\n");
        auto* pump = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        const Pace pace = m_pace;
        const auto send = [socket, chunked](const QByteArray& piece) {
            if (!chunked) {
                socket->write(piece);
            } else if (!piece.isEmpty()) {
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
        };
        const auto end = [socket, pump, chunked] {
            pump->stop();
            if (chunked) {
                socket->write("0\r\n\r\n");
            }
            socket->disconnectFromHost();
        };
        connect(pump, &QTimer::timeout, socket, [sent, clock, pace, send, end] {
            if (!pace.steps.isEmpty()) {
                const qint64 due = std::min<qint64>(pace.body.size(), pace.dueBy(clock->elapsed()));
                if (due > *sent) {
                    send(pace.body.mid(*sent, due - *sent));
                    *sent = due;
                }
                if (*sent >= pace.body.size()) {
                    end();
                }
                return;
            }
            const int cycle = pace.sendsForMs + pace.pausesForMs;
            if (pace.sendsForMs > 0 && clock->elapsed() % cycle >= pace.sendsForMs) {
                return;
            }
            send(pace.body.mid(*sent, pace.bytesPerSecond / 10));
            *sent += pace.bytesPerSecond / 10;
            if (*sent >= pace.body.size()) {
                end();
            }
        });
        pump->start(pace.steps.isEmpty() ? 100 : 50);
    }

    Pace m_pace;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_heads;
    int m_requests = 0;
    qint64 m_firstRequestAt = -1;
};

// Whether a library is mapped into this process.
// How a server tells where a call's body ends: by the size it announced first, by its last
// chunk, or by closing the connection.
const QString kSized = QStringLiteral("size announced");
const QString kChunked = QStringLiteral("chunked");
const QString kClosed = QStringLiteral("ended by closing");

void frameAs(PacedServer::Pace& pace, const QString& framing)
{
    pace.announcesSize = framing == kSized;
    pace.chunked = framing == kChunked;
}

bool isMapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// CPU time of the calling thread, so that the machine's other work does not count.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString recordedStates(const QList<State>& states)
{
    static const char* names[] = {"stopped", "playing", "paused", "completed"};
    QStringList out;
    for (State s : states) {
        out << QString::fromLatin1(names[int(s)]);
    }
    return out.join(QLatin1Char(','));
}

// What a listener meets of one clip, watched until it ends or fails: when it began to sound
// after it was asked for, how much of it had come by then, how far it played, when it ended.
struct Heard {
    qint64 onsetMs = -1;
    // The same, in milliseconds since the epoch.
    qint64 onsetAt = -1;
    qint64 arrivedAtOnset = -1;
    qint64 endedMs = -1;
    std::chrono::milliseconds furthest{0};
    // Times the position went back to the start after it had moved on: heard again.
    int restarts = 0;
    // Stretches of a quarter second or more, from half a second in to the end, in which the
    // position stood still: holds for more of the audio, and their total.
    int holds = 0;
    qint64 heldMs = 0;
    // The most the length told fell short of the position: a length told too short has the
    // engine cut the call as run past its end.
    std::chrono::milliseconds toldShortBy{0};
    QString said() const
    {
        return QStringLiteral("sounded from %1 ms (%2 bytes in), to %3 ms; ended at %4 ms; "
                              "%5 restarts; length told %6 ms short")
                   .arg(onsetMs)
                   .arg(arrivedAtOnset)
                   .arg(furthest.count())
                   .arg(endedMs)
                   .arg(restarts)
                   .arg(toldShortBy.count()) +
               QStringLiteral("; %1 holds, %2 ms").arg(holds).arg(heldMs);
    }
};

struct Recorder;
Heard listen(AudioPlayer& player, const Recorder& rec, qint64 forMs);

struct Recorder {
    explicit Recorder(AudioPlayer& player)
    {
        player.setOnStateChanged([this](State s) { states << s; });
        player.setOnCompleted([this] { ++completions; });
        player.setOnError([this](const QString& m) { errors << m; });
    }
    QList<State> states;
    int completions = 0;
    QStringList errors;
};

Heard listen(AudioPlayer& player, const Recorder& rec, qint64 forMs)
{
    Heard heard;
    QElapsedTimer clock;
    clock.start();
    qint64 stillSince = -1;
    auto last = 0ms;
    const auto endStill = [&](qint64 now) {
        if (stillSince >= 0 && now - stillSince >= 250) {
            ++heard.holds;
            heard.heldMs += now - stillSince;
        }
        stillSince = -1;
    };
    while (clock.elapsed() < forMs && rec.completions == 0 && rec.errors.isEmpty()) {
        QTest::qWait(20);
        const auto position = player.position().value_or(0ms);
        // The media layer's start-up (its first position, then a while before the sink runs)
        // is no hold.
        if (heard.onsetMs >= 0 && last >= 500ms) {
            if (position == last && stillSince < 0) {
                stillSince = clock.elapsed();
            } else if (position != last) {
                endStill(clock.elapsed());
            }
        }
        last = position;
        if (position > 0ms && heard.onsetMs < 0) {
            heard.onsetMs = clock.elapsed();
            heard.onsetAt = QDateTime::currentMSecsSinceEpoch();
            heard.arrivedAtOnset = player.arrived().value_or(-1);
        }
        if (heard.furthest > 500ms && position + 500ms < heard.furthest) {
            ++heard.restarts;
            heard.furthest = position;
        }
        heard.furthest = std::max(heard.furthest, position);
        if (const auto length = player.duration()) {
            heard.toldShortBy = std::max(heard.toldShortBy, position - *length);
        }
    }
    heard.endedMs = clock.elapsed();
    // Standing still at the very end is the media layer telling of the end, not a hold.
    return heard;
}
} // namespace

class TestAudioPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_server.route(QStringLiteral("/tone.wav"),
                       [] { return QHttpServerResponse("audio/wav", wavTone(400)); });
        m_server.route(QStringLiteral("/long.wav"),
                       [] { return QHttpServerResponse("audio/wav", wavTone(4000)); });
        m_server.route(QStringLiteral("/call.mp3"),
                       [] { return QHttpServerResponse("audio/mpeg", mp3Silence(15)); });
        m_server.route(QStringLiteral("/live/playlist.m3u8"), [] {
            return QHttpServerResponse("application/vnd.apple.mpegurl",
                                       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                       "#EXT-X-MEDIA-SEQUENCE:0\n"
                                       "#EXTINF:0.392,\nsegment0.mp3\n"
                                       "#EXTINF:0.392,\nsegment1.mp3\n#EXT-X-ENDLIST\n");
        });
        m_server.route(QStringLiteral("/live/<arg>"), [](const QString& name) {
            if (name.startsWith(QStringLiteral("segment"))) {
                return QHttpServerResponse("audio/mpeg", mp3Silence(15));
            }
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        auto* tcp = new QTcpServer(this);
        QVERIFY(tcp->listen(QHostAddress::LocalHost, 0));
        m_server.bind(tcp);
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(tcp->serverPort());

        // The factory comes the way the application gets it: from the plug-in's registrar.
        m_controller.emplace(
            100, 100, nelvo::EngineProject::fromBaseFolder(QStringLiteral("engine_test_data")));
        QVERIFY(m_controller->engine());
        registerAudioPlaybackPlugin(
            m_controller->engine()->registrarForPlugin(kAudioPlaybackPluginKey));
        QVERIFY(factory());
    }

    // Publishing the factory costs nothing, and neither does the first player: the media
    // framework (and the sound server and decoders behind it) starts on a worker, and the player
    // reports itself stopped, which screens show as loading, until it can play what it was given.
    void firstPlayerDoesNotStartTheFrameworkOnTheCallingThread()
    {
        QVERIFY(!isMapped("libQt6Multimedia"));
        const double before = threadCpuMs();
        auto player = factory()->createPlayer();
        QVERIFY(player);
        Recorder rec(*player);
        player->play(QUrl(m_base + QStringLiteral("/tone.wav")), QStringLiteral("audio/wav"));
        const double spent = threadCpuMs() - before;
        // Starting the framework here takes well over a hundred milliseconds of this thread.
        QVERIFY2(spent < 50, qPrintable(QStringLiteral("%1 ms on the UI thread").arg(spent)));
        QCOMPARE(player->state(), State::stopped);
        QCOMPARE(player->source(), QUrl(m_base + QStringLiteral("/tone.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped("libQt6Multimedia"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rec.completions, 1, 30000);
        QVERIFY(rec.states.contains(State::playing));
        QVERIFY(rec.errors.isEmpty());
    }

    void playsToCompletionAndStaysLoaded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mime");
        QTest::newRow("wav") << QStringLiteral("/tone.wav") << QStringLiteral("audio/wav");
        QTest::newRow("mp3") << QStringLiteral("/call.mp3") << QStringLiteral("audio/mpeg");
        QTest::newRow("hls") << QStringLiteral("/live/playlist.m3u8")
                             << QStringLiteral("application/vnd.apple.mpegurl");
    }
    void playsToCompletionAndStaysLoaded()
    {
        QFETCH(QString, path);
        QFETCH(QString, mime);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        const QUrl url(m_base + path);

        player->play(url, mime);
        QTRY_COMPARE_WITH_TIMEOUT(rec.completions, 1, 15000);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QCOMPARE(recordedStates(rec.states), QStringLiteral("playing,completed"));
        QCOMPARE(player->state(), State::completed);
        QCOMPARE(player->source(), url);

        // A completed source is still loaded: resuming plays it again.
        player->resume();
        QTRY_COMPARE_WITH_TIMEOUT(rec.completions, 2, 15000);
        QCOMPARE(recordedStates(rec.states), QStringLiteral("playing,completed,playing,completed"));
    }

    void stopKeepsSourceLoaded()
    {
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        const QUrl url(m_base + QStringLiteral("/long.wav"));
        player->play(url, QStringLiteral("audio/wav"));
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), State::playing, 10000);

        player->pause();
        QTRY_COMPARE(player->state(), State::paused);
        player->resume();
        QTRY_COMPARE(player->state(), State::playing);

        player->stop();
        QTRY_COMPARE(player->state(), State::stopped);
        QCOMPARE(player->source(), url);
        QCOMPARE(rec.completions, 0);

        player->resume();
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), State::playing, 10000);
        QCOMPARE(player->source(), url);
        player->stop();
    }

    void twoPlayersAreIndependent()
    {
        auto live = factory()->createPlayer();
        auto backup = factory()->createPlayer();
        Recorder liveRec(*live);
        Recorder backupRec(*backup);
        live->play(QUrl(m_base + QStringLiteral("/long.wav")), QStringLiteral("audio/wav"));
        backup->play(QUrl(m_base + QStringLiteral("/live/playlist.m3u8")),
                     QStringLiteral("application/vnd.apple.mpegurl"));
        QTRY_COMPARE_WITH_TIMEOUT(live->state(), State::playing, 10000);

        live->stop();
        QTRY_COMPARE_WITH_TIMEOUT(backupRec.completions, 1, 15000);
        QCOMPARE(live->state(), State::stopped);
        QCOMPARE(liveRec.completions, 0);
    }

    // What the live engine tells a hung call from a slow one by: how far a call has played and
    // how much of it has come in, as the player behind the plug-in reports them. Only bytes that
    // came count: a server that hangs or stalls shows as a count that stays put and a position
    // that has not moved; what came before a stall still sounds, and its end is told as a cut,
    // not as the call's end; audio that arrives no slower than it plays is heard whole.
    void progressTellsAStallFromASlowSource_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        // The most of the source that may count as played: what was sent of it.
        QTest::addColumn<int>("playableMs");
        QTest::addColumn<bool>("completes");
        // The bytes of it that came, once the server has stopped sending.
        QTest::addColumn<int>("cameBytes");
        const QByteArray wav = wavTone(3000); // 16,000 bytes a second after a 44-byte header
        const auto stalled = [&](qint64 bytes) {
            ScriptedReply r;
            r.headers = {{"Content-Type", "audio/wav"}};
            r.body = wav;
            r.stallAfter = bytes;
            return r;
        };
        ScriptedReply hung;
        hung.hang = true;
        QTest::newRow("accepts, never answers") << hung << 0 << false << 0;
        QTest::newRow("headers, no body") << stalled(0) << 0 << false << 0;
        QTest::newRow("WAV header, then nothing") << stalled(44) << 0 << false << 44;
        QTest::newRow("1 s of audio, then nothing")
            << stalled(44 + 16000) << 1000 << false << 44 + 16000;
        ScriptedReply paced = stalled(-1);
        paced.bytesPerSecond = 16000;
        QTest::newRow("sent no faster than it plays") << paced << 3000 << true << int(wav.size());
        paced.bytesPerSecond = 8000;
        QTest::newRow("sent at half its speed") << paced << 3000 << true << int(wav.size());
    }
    void progressTellsAStallFromASlowSource()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, playableMs);
        QFETCH(bool, completes);
        QFETCH(int, cameBytes);
        FakeBackend server;
        server.on("GET", QStringLiteral("/call.wav"), reply);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(QUrl(server.origin() + QStringLiteral("/call.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);

        // Watched until it has come at half its speed and played, with room for a slow start, or
        // until it completes or is told to be cut; one that does not come, for three times as
        // long as the player waits before it sounds what came.
        QElapsedTimer watched;
        watched.start();
        const qint64 watchFor = completes ? 13000 : 9000;
        auto furthest = std::chrono::milliseconds(-1);
        std::optional<qint64> lastArrived;
        QList<qint64> arrivals;
        while (watched.elapsed() < watchFor && rec.completions == 0 && rec.errors.isEmpty()) {
            QTest::qWait(100);
            const auto position = player->position();
            QVERIFY2(position, "the player does not tell how far it has played");
            QVERIFY2(position->count() <= playableMs + 100,
                     qPrintable(QStringLiteral("played to %1 ms of %2 ms sent")
                                    .arg(position->count())
                                    .arg(playableMs)));
            furthest = std::max(furthest, *position);
            const auto arrived = player->arrived();
            QVERIFY2(arrived, "the player does not tell whether the source comes in");
            QVERIFY2(*arrived <= cameBytes, qPrintable(QString::number(*arrived)));
            lastArrived = arrived;
            arrivals << *arrived;
        }
        QCOMPARE(rec.completions > 0, completes);
        if (completes) {
            QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
            QVERIFY2(furthest.count() >= playableMs / 2,
                     qPrintable(QString::number(furthest.count())));
            QCOMPARE(*lastArrived, qint64(cameBytes));
            player->stop();
            return;
        }
        // Nothing more came: the count says so, however long the media layer waits.
        QVERIFY(arrivals.size() >= 20);
        QCOMPARE(arrivals.last(), qint64(cameBytes));
        QCOMPARE(arrivals.at(arrivals.size() - 20), qint64(cameBytes));
        if (playableMs == 0) {
            // Nothing that could sound has come: the position has not moved.
            QCOMPARE(furthest.count(), 0);
            player->stop();
            return;
        }
        // What came sounded, and its end is told as a cut.
        QVERIFY2(furthest.count() >= playableMs / 2, qPrintable(QString::number(furthest.count())));
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY2(rec.errors.first().contains(QStringLiteral("broke off")),
                 qPrintable(rec.errors.first()));
        player->stop();
    }

    // A call on a link faster than its audio sounds long before its last byte has come, and
    // plays through without a break: from its first sound to its end takes its length. One on a
    // link slower than its audio starts once the rest will be in before the playing gets there,
    // and is heard whole too. Each is asked for once. The same holds for a WAV file whose header
    // tells its size, its own size not announced: sent in chunks or ended by closing.
    void arrivingClipPlaysThrough_data()
    {
        QTest::addColumn<double>("speed"); // the link's, against the audio's
        QTest::addColumn<int>("lengthMs");
        QTest::addColumn<QString>("framing");
        QTest::newRow("4x") << 4.0 << 8000 << kSized;
        QTest::newRow("2x") << 2.0 << 8000 << kSized;
        QTest::newRow("1.5x") << 1.5 << 8000 << kSized;
        QTest::newRow("0.8x") << 0.8 << 4000 << kSized;
        QTest::newRow("1.5x, chunked") << 1.5 << 8000 << kChunked;
        QTest::newRow("1.5x, ended by closing") << 1.5 << 8000 << kClosed;
        QTest::newRow("0.8x, chunked") << 0.8 << 4000 << kChunked;
    }
    void arrivingClipPlaysThrough()
    {
        QFETCH(double, speed);
        QFETCH(int, lengthMs);
        QFETCH(QString, framing);
        const QByteArray wav = wavTone(lengthMs);
        PacedServer::Pace pace{wav, qint64(16000 * speed)};
        frameAs(pace, framing);
        PacedServer server(pace);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 40000);
        qInfo("first sound %lld ms after the request, %lld of %lld bytes in",
              qlonglong(heard.onsetAt - server.firstRequestAt()), qlonglong(heard.arrivedAtOnset),
              qlonglong(wav.size()));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
        QVERIFY2(heard.onsetMs >= 0, qPrintable(heard.said()));
        QVERIFY2(heard.toldShortBy <= 300ms, qPrintable(heard.said()));
        // From its first sound to its end it takes its length, and the while the media layer
        // takes to start a stream (up to two seconds on the null sink): no hold for more.
        const qint64 sounded = heard.endedMs - heard.onsetMs;
        QVERIFY2(sounded >= lengthMs - 700 && sounded <= lengthMs + 2500, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= std::chrono::milliseconds(lengthMs - 500),
                 qPrintable(heard.said()));
        if (speed > 1) {
            // A second of its audio at least was still to come when it began to sound.
            QVERIFY2(wav.size() - heard.arrivedAtOnset >= 16000, qPrintable(heard.said()));
        } else {
            // It did not wait for its last byte.
            QVERIFY2(heard.arrivedAtOnset < wav.size(), qPrintable(heard.said()));
        }
    }

    // Calls as scanner services send them: MP3 made by a real encoder, constant and variable
    // rate, mono and stereo, low and high sample rates, with and without the encoder's Xing or
    // Info frame and with a tag in front, a short one or one longer than a large read; sent at
    // once or with their audio at one and a half times its speed, their size announced, sent in
    // chunks, or ended by closing. Each is asked for once, heard once and whole, and ends as
    // completed; the length told never falls short of what plays. Coming as it plays, one whose
    // length is told, by the server or by the file's own count of frames, sounds while a second
    // of its audio is still to come; one that tells nothing of its length sounds once it is in.
    void mp3CallIsHeardOnceWhole_data()
    {
        QTest::addColumn<QByteArray>("mp3");
        QTest::addColumn<int>("lengthMs");
        QTest::addColumn<double>("speed"); // 0: at once
        QTest::addColumn<QString>("framing");
        QTest::addColumn<bool>("statesLength");
        struct Shape {
            const char* name;
            int rate;
            int channels;
            QStringList options;
            // Whether the encoder's Xing or Info frame counts its frames: LAME leaves it out
            // where a frame at the file's rate is too small to hold it.
            bool statesLength;
        };
        const auto o = [](const char* options) {
            return QString::fromLatin1(options).split(QLatin1Char(' '));
        };
        const QList<Shape> shapes{
            {"CBR 16 kbit/s 22.05 kHz mono", 22050, 1, o("-b 16 -m m"), false},
            {"CBR 32 kbit/s 22.05 kHz mono, no Info frame", 22050, 1, o("-b 32 -m m -t"), false},
            {"CBR 64 kbit/s 22.05 kHz mono", 22050, 1, o("-b 64 -m m"), true},
            {"CBR 32 kbit/s 32 kHz mono", 32000, 1, o("-b 32 -m m"), false},
            {"CBR 64 kbit/s 48 kHz stereo", 48000, 2, o("-b 64 -m j"), true},
            {"CBR 128 kbit/s 44.1 kHz stereo", 44100, 2, o("-b 128 -m s"), true},
            {"CBR 32 kbit/s 22.05 kHz mono, ID3v2 tag", 22050, 1,
             o("-b 32 -m m --id3v2-only --tt Call --ta Dispatch --pad-id3v2-size 3000"), false},
            {"CBR 128 kbit/s 44.1 kHz stereo, 70 KB ID3v2 tag", 44100, 2,
             o("-b 128 -m s --id3v2-only --tt Call --pad-id3v2-size 70000"), true},
            {"VBR -V 5 44.1 kHz stereo, Xing frame", 44100, 2, o("-V 5 -m j"), true},
            {"VBR -V 5 22.05 kHz mono, no Xing frame", 22050, 1, o("-V 5 -m m -t"), false},
            {"VBR -V 2 48 kHz stereo, ID3v2 tag, Xing frame", 48000, 2,
             o("-V 2 -m j --id3v2-only --tt Call"), true},
        };
        const int lengthMs = 4000;
        for (const Shape& shape : shapes) {
            const QByteArray mp3 = lameMp3(lengthMs, shape.rate, shape.channels, shape.options);
            QVERIFY2(mp3.size() > 1000, shape.name);
            // The encoder counted its frames where the table says it does.
            QCOMPARE(!withFrameCountTimes(mp3, 1).isEmpty(), shape.statesLength);
            for (const double speed : {0.0, 1.5}) {
                for (const QString& framing : {kSized, kChunked, kClosed}) {
                    QTest::addRow("%s, %s, %s", shape.name, speed > 0 ? "at 1.5x" : "at once",
                                  qPrintable(framing))
                        << mp3 << lengthMs << speed << framing << shape.statesLength;
                }
            }
        }
    }
    void mp3CallIsHeardOnceWhole()
    {
        QFETCH(QByteArray, mp3);
        QFETCH(int, lengthMs);
        QFETCH(double, speed);
        QFETCH(QString, framing);
        QFETCH(bool, statesLength);
        // The audio's bytes a second: a tag in front of it sounds nothing.
        const qint64 secondOfAudio = (mp3.size() - id3Length(mp3)) * 1000 / lengthMs;
        PacedServer::Pace pace{mp3, speed > 0 ? qint64(double(secondOfAudio) * speed) : 10'000'000};
        pace.path = QStringLiteral("/call.mp3");
        pace.type = "audio/mpeg";
        frameAs(pace, framing);
        PacedServer server(pace);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 3 * lengthMs + 15000);
        qInfo("first sound %lld ms after the request, %lld of %lld bytes in",
              qlonglong(heard.onsetAt - server.firstRequestAt()), qlonglong(heard.arrivedAtOnset),
              qlonglong(mp3.size()));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
        QVERIFY2(heard.restarts == 0, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= std::chrono::milliseconds(lengthMs - 500),
                 qPrintable(heard.said()));
        // Once: from its first sound to its end it takes its length, and the while the media
        // layer takes to start a stream.
        const qint64 sounded = heard.endedMs - heard.onsetMs;
        QVERIFY2(sounded >= lengthMs - 700 && sounded <= lengthMs + 2500, qPrintable(heard.said()));
        QVERIFY2(heard.toldShortBy <= 300ms, qPrintable(heard.said()));
        const auto told = player->duration();
        QVERIFY2(told && told->count() >= lengthMs - 300 && told->count() <= lengthMs + 300,
                 qPrintable(QString::number(told ? told->count() : -1)));
        if (speed > 0 && (framing == kSized || statesLength)) {
            // It sounded as it came: a second of its audio at least was still to come.
            QVERIFY2(mp3.size() - heard.arrivedAtOnset >= secondOfAudio, qPrintable(heard.said()));
        } else if (speed > 0) {
            // Nothing told where it ends: it sounded once all of it had come.
            QVERIFY2(heard.arrivedAtOnset == mp3.size(), qPrintable(heard.said()));
        }
        player->stop();
    }

    // An encoder's count of frames that does not agree with the frames that follow: believed
    // only as far as the audio that comes bears it out. Counting half of them, the call is not
    // told shorter than it plays (the live engine would cut it there); counting twice as many,
    // it ends where its audio does, as completed. Either way it sounds as it comes, once, whole,
    // on a link little faster than the audio, where the playing reaches the half long before
    // the rest has come.
    void frameCountIsBelievedOnlyAsFarAsTheAudioGoes_data()
    {
        QTest::addColumn<double>("countedTimes");
        QTest::addColumn<QString>("framing");
        for (const double times : {0.5, 2.0}) {
            for (const QString& framing : {kSized, kChunked, kClosed}) {
                QTest::addRow("counts %s as many frames, %s", times < 1 ? "half" : "twice",
                              qPrintable(framing))
                    << times << framing;
            }
        }
    }
    void frameCountIsBelievedOnlyAsFarAsTheAudioGoes()
    {
        QFETCH(double, countedTimes);
        QFETCH(QString, framing);
        const int lengthMs = 8000;
        const QByteArray mp3 = withFrameCountTimes(
            lameMp3(lengthMs, 44100, 2, QStringLiteral("-V 5 -m j").split(QLatin1Char(' '))),
            countedTimes);
        QVERIFY(!mp3.isEmpty());
        const qint64 secondOfAudio = mp3.size() * 1000 / lengthMs;
        PacedServer::Pace pace{mp3, secondOfAudio * 11 / 10};
        pace.path = QStringLiteral("/call.mp3");
        pace.type = "audio/mpeg";
        frameAs(pace, framing);
        PacedServer server(pace);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 3 * lengthMs + 15000);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
        QVERIFY2(heard.restarts == 0, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= std::chrono::milliseconds(lengthMs - 500),
                 qPrintable(heard.said()));
        const qint64 sounded = heard.endedMs - heard.onsetMs;
        QVERIFY2(sounded >= lengthMs - 700 && sounded <= lengthMs + 2500, qPrintable(heard.said()));
        QVERIFY2(heard.toldShortBy <= 300ms, qPrintable(heard.said()));
        QVERIFY2(mp3.size() - heard.arrivedAtOnset >= secondOfAudio, qPrintable(heard.said()));
        const auto told = player->duration();
        QVERIFY2(told && told->count() >= lengthMs - 300 && told->count() <= lengthMs + 300,
                 qPrintable(QString::number(told ? told->count() : -1)));
        player->stop();
    }

    // On a link that comes in bursts, or that slows down after a fast start, a call holds for
    // more of its audio at most once: once held, it plays on only when the rest can come in
    // time at the link's recent rate, with as much in hand as the link was seen to pause. On a
    // link that sends at once it never holds. Sent in chunks, its size not announced, a call
    // whose file counts its frames goes by the same rule: it sounds before all of it has come.
    // The hold time per minute of audio is printed.
    void unevenLinkHoldsAtMostOnce_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("lame"); // the encoder's options, 22.05 kHz mono
        QTest::addColumn<int>("mostHolds");
        const QString noInfo = QStringLiteral("-b 32 -m m");
        QTest::newRow("bursts of 1-2 s at 2.75x, pauses of 1.1-2.9 s")
            << QStringLiteral("bursts") << kSized << noInfo << 1;
        QTest::newRow("4x for 2 s, then 0.5x")
            << QStringLiteral("slows down") << kSized << noInfo << 1;
        QTest::newRow("4x for 2 s, then 0.5x, chunked, Info frame")
            << QStringLiteral("slows down") << kChunked << QStringLiteral("-b 64 -m m") << 1;
        QTest::newRow("unpaced") << QStringLiteral("unpaced") << kSized << noInfo << 0;
    }
    void unevenLinkHoldsAtMostOnce()
    {
        QFETCH(QString, link);
        QFETCH(QString, framing);
        QFETCH(QString, lame);
        QFETCH(int, mostHolds);
        const int lengthMs = 20000;
        const QByteArray mp3 = lameMp3(lengthMs, 22050, 1, lame.split(QLatin1Char(' ')));
        QVERIFY(!mp3.isEmpty());
        const qint64 speed1 = mp3.size() * 1000 / lengthMs; // bytes a second at the audio's speed
        PacedServer::Pace pace{mp3, 10'000'000};
        pace.path = QStringLiteral("/call.mp3");
        pace.type = "audio/mpeg";
        if (link == QStringLiteral("bursts")) {
            const qint64 burst = speed1 * 275 / 100;
            pace.steps = {{1000, burst}, {2900, 0},     {2000, burst}, {1100, 0},     {1500, burst},
                          {2000, 0},     {1200, burst}, {2500, 0},     {1800, burst}, {1400, 0}};
            pace.repeatSteps = true;
        } else if (link == QStringLiteral("slows down")) {
            pace.steps = {{2000, speed1 * 4}, {1000, speed1 / 2}};
        }
        frameAs(pace, framing);
        PacedServer server(pace);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 90000);
        qInfo("%s, %s: first sound %lld ms after the request; held %d times, %lld ms; %lld ms a "
              "minute of audio",
              qPrintable(link), qPrintable(framing),
              qlonglong(heard.onsetAt - server.firstRequestAt()), heard.holds,
              qlonglong(heard.heldMs), qlonglong(heard.heldMs * 60000 / lengthMs));
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
        QVERIFY2(heard.restarts == 0, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= std::chrono::milliseconds(lengthMs - 500),
                 qPrintable(heard.said()));
        QVERIFY2(heard.holds <= mostHolds, qPrintable(heard.said()));
        if (link != QStringLiteral("unpaced")) {
            QVERIFY2(heard.arrivedAtOnset < mp3.size(), qPrintable(heard.said()));
        }
        player->stop();
    }

    // A server that holds back four seconds after every second of sending: the pauses are
    // shorter than the stall limit, so the call is heard whole, once, and not told as cut.
    void pausesShorterThanTheStallLimitCutNothing()
    {
        QVERIFY(AudioPlayer::stallLimit > 4s);
        const QByteArray wav = wavTone(4000);
        PacedServer server({wav, 40000, 1000, 4000});
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 30000);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= 3500ms, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
    }

    // A WAV header that states one second of data while four follow: the four are heard, whether
    // the file comes at once or as it plays, its size announced or not, and the length told
    // never falls short of what plays. A header whose RIFF size states as little, its two sizes
    // agreeing, is believed only until more audio comes.
    void headerThatUnderstatesItsDataIsPlayedAsFarAsTheDataGoes_data()
    {
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<bool>("riffToo");
        QTest::newRow("at once") << qint64(1000000) << kSized << false;
        QTest::newRow("at twice its speed") << qint64(32000) << kSized << false;
        QTest::newRow("at twice its speed, its size not announced")
            << qint64(32000) << kClosed << false;
        QTest::newRow("at twice its speed, chunked, its RIFF size as short")
            << qint64(32000) << kChunked << true;
    }
    void headerThatUnderstatesItsDataIsPlayedAsFarAsTheDataGoes()
    {
        QFETCH(qint64, bytesPerSecond);
        QFETCH(QString, framing);
        QFETCH(bool, riffToo);
        PacedServer::Pace pace{wavTone(4000, 1000, riffToo), bytesPerSecond};
        frameAs(pace, framing);
        PacedServer server(pace);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        const Heard heard = listen(*player, rec, 30000);
        QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(QLatin1Char(';'))));
        QVERIFY2(rec.completions == 1, qPrintable(heard.said()));
        QVERIFY2(heard.furthest >= 3500ms, qPrintable(heard.said()));
        QVERIFY2(heard.toldShortBy <= 300ms, qPrintable(heard.said()));
        QCOMPARE(server.requests(), 1);
    }

    // A header claiming some 37 hours, the body trickling at a quarter of the audio's speed and
    // its size not announced: the length told is no more than a call may hold (what the engine
    // waits by), not the claim.
    void claimedLengthPastWhatACallHoldsIsNotBelieved()
    {
        const int claimedMs = 37 * 3600 * 1000;
        PacedServer server({wavTone(3000, claimedMs), 4000, 0, 0, false});
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        QTRY_VERIFY_WITH_TIMEOUT(player->arrived().value_or(0) >= 4000, 10000);
        const auto told = player->duration();
        // 32 MB of this audio plays some 35 minutes.
        QVERIFY2(!told || *told <= std::chrono::milliseconds(32LL * 1024 * 1024 * 1000 / 16000),
                 qPrintable(QString::number(told ? told->count() : -1)));
        player->stop();
    }

    // A body without end is refused once it passes what a call may hold: one request, one error,
    // and the error lies in the source, so that nobody asks for it again.
    void endlessBodyIsRefusedOnce()
    {
        FakeBackend server;
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "audio/wav"}};
        reply.endless = true;
        server.on("GET", QStringLiteral("/call.wav"), reply);
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(QUrl(server.origin() + QStringLiteral("/call.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(!rec.errors.isEmpty(), 90000);
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY2(rec.errors.first().contains(QStringLiteral("far too long")),
                 qPrintable(rec.errors.first()));
        QVERIFY(player->lastErrorIsFinal());
        QCOMPARE(server.requests().size(), 1);
    }

    // Told to stop waiting for the rest of a call that comes too slowly to play through, the
    // player sounds what came and tells its end as a cut; nothing is asked for again.
    void slowClipToldToSoundWhatCameIsHeardAndToldAsCut()
    {
        PacedServer server({wavTone(6000), 4800});
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(server.url());
        QTRY_VERIFY_WITH_TIMEOUT(player->arrived().value_or(0) >= 44 + 16000, 15000);
        QCOMPARE(player->position().value_or(0ms), 0ms);
        player->soundWhatCame();
        const Heard heard = listen(*player, rec, 15000);
        QVERIFY2(heard.furthest >= 700ms, qPrintable(heard.said()));
        QCOMPARE(rec.completions, 0);
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY2(rec.errors.first().contains(QStringLiteral("broke off")),
                 qPrintable(rec.errors.first()));
        QVERIFY(!player->lastErrorIsFinal());
        QCOMPARE(server.requests(), 1);
    }

    // A call's address carries the scanner key: a redirect is followed on the same scheme, host
    // and port only. Another port of the same host, or another host, gets no request at all.
    void clipRedirectStaysWithItsOrigin_data()
    {
        QTest::addColumn<QString>("where"); // "here", "another port", "another host"
        QTest::newRow("the same origin") << QStringLiteral("here");
        QTest::newRow("another port of the same host") << QStringLiteral("another port");
        QTest::newRow("another host") << QStringLiteral("another host");
    }
    void clipRedirectStaysWithItsOrigin()
    {
        QFETCH(QString, where);
        FakeBackend server;
        FakeBackend elsewhere;
        ScriptedReply audio;
        audio.headers = {{"Content-Type", "audio/wav"}};
        audio.body = wavTone(500);
        server.on("GET", QStringLiteral("/moved.wav"), audio);
        elsewhere.on("GET", QStringLiteral("/moved.wav"), audio);
        QString target = server.origin() + QStringLiteral("/moved.wav?api_key=secret-key");
        if (where == QStringLiteral("another port")) {
            target = elsewhere.origin() + QStringLiteral("/moved.wav?api_key=secret-key");
        } else if (where == QStringLiteral("another host")) {
            target = QStringLiteral("http://localhost:%1/moved.wav?api_key=secret-key")
                         .arg(elsewhere.port());
        }
        server.on("GET", QStringLiteral("/call.wav"),
                  ScriptedReply::redirect(302, target.toUtf8()));
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->playClip(QUrl(server.origin() + QStringLiteral("/call.wav?api_key=secret-key")));
        if (where == QStringLiteral("here")) {
            QTRY_COMPARE_WITH_TIMEOUT(rec.completions, 1, 15000);
            QCOMPARE(server.requestsTo(QStringLiteral("/moved.wav")).size(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!rec.errors.isEmpty(), 15000);
            QCOMPARE(rec.completions, 0);
        }
        QCOMPARE(elsewhere.requests().size(), 0);
        player->stop();
    }

    void missingAddressReportsError()
    {
        auto player = factory()->createPlayer();
        Recorder rec(*player);
        player->play(QUrl(m_base + QStringLiteral("/live/missing.mp3")),
                     QStringLiteral("audio/mpeg"));
        QTRY_VERIFY_WITH_TIMEOUT(!rec.errors.isEmpty(), 10000);
        QCOMPARE(rec.completions, 0);
        QVERIFY(player->state() != State::playing);
    }

private:
    AudioPlayerFactory* factory()
    {
        return m_controller->engine()->plugin<AudioPlayerFactory>().get();
    }

    QHttpServer m_server;
    QString m_base;
    std::optional<nelvo::ViewController> m_controller;
};

int main(int argc, char** argv)
{
    NullSoundServer sound;
    if (!sound.start()) {
        return 1;
    }
    QApplication app(argc, argv);
    TestAudioPlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_audio_playback.moc"
