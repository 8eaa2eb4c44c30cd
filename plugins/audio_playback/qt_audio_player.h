#pragma once

#include "audio_playback/audio_player.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>

class ArrivingClip;
class QAudioOutput;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class QtAudioPlayer final : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    void play(const QUrl& url, const QString& mimeHint) override;
    void playClip(const QUrl& url) override;
    void pause() override;
    void resume() override;
    void stop() override;
    State state() const override { return m_state; }
    QUrl source() const override { return m_source; }
    std::optional<std::chrono::milliseconds> position() const override;
    std::optional<std::chrono::milliseconds> duration() const override;
    std::optional<qint64> arrived() const override;
    void soundWhatCame() override;
    bool lastErrorIsFinal() const override { return m_errorFinal; }
    bool waitsForData() const override { return m_isClip && m_heldForData; }

private:
    // How a clip's bytes become audio, read from its first bytes and the size the server
    // announced.
    struct ClipShape {
        // Where the audio begins, and its bytes a second (a WAV file's byte rate, an MP3 file's
        // bit rate over eight).
        qsizetype audioAt = 0;
        qint64 bytesPerSecond = 0;
        // Where a WAV file's data size and RIFF size are written; -1 for an MP3 file.
        qsizetype dataSizeAt = -1;
        // An MP3 file: its audio is told by its frames, which may each have a rate of their own.
        bool frames = false;
        // Its length: as far as the announced size goes, else as its header says; nullopt when
        // neither tells, or when it claims more than a call may hold.
        std::optional<std::chrono::milliseconds> length;
        // A WAV file without an announced size whose header was written once its audio was
        // known (its RIFF size agrees with its data size): the length it states may start it
        // before it has all come, as long as no more audio comes than it states.
        bool headerTellsEnd = false;
    };
    // nullopt until enough of the header has come to tell.
    static std::optional<ClipShape> readShape(const QByteArray& head, qint64 announcedSize);

    // A media player of its own for each source: the media layer's teardown of a source that
    // hangs waits a second on the calling thread, so a source that is still under way is
    // silenced and torn down only once the next one is on its way (retire).
    void makePlayer();
    void retirePlayer();
    // A player that holds no source, the current one if it holds none.
    void freshPlayer();
    void setState(State state);
    // A clip is fetched here and handed to the media layer from memory: fed a link slower than
    // the audio, the media layer drops what comes late and reaches the end having sounded a
    // fraction of it. It starts to sound before the whole has come only once what has come and
    // the rate it comes at show that the rest will be in before the playing reaches it
    // (mayPlayOn), and it holds still whenever what is in runs short while more comes.
    void fetchClip();
    void dropFetch();
    void onClipData();
    void onClipFetched();
    void onClipStalled();
    // The fetch is over, with the whole clip or (`whole` false) without the rest.
    void clipEnded(bool whole);
    // Hands the whole of what came to the media layer; `whole` false: the rest never came.
    void soundClip(bool whole);
    // Hands what has come so far to the media layer, the rest following as it comes.
    void soundArriving();
    // Whether, with the playing at `from`, what has come and the rate it comes at carry the clip
    // to its end without running short.
    bool mayPlayOn(std::chrono::milliseconds from) const;
    // Starts an arriving clip that may play on, holds one about to run short, lets a held one on.
    void paceArriving();
    void holdForData(bool hold);
    // What came of the clip as the media layer reads it: a WAV header's sizes made to agree with
    // the data that follows, or that the server announced.
    QByteArray forMediaLayer(const QByteArray& bytes, qint64 dataSize) const;
    // How much of the clip's audio has come in.
    std::chrono::milliseconds arrivedAudio() const;
    // Walks the MP3 frames that have come in: the audio they hold, and the clip's length as
    // the encoder's count, the size announced or (all of it in) the frames themselves tell.
    void scanFrames();
    void failClip(const QString& message, bool final = false);
    void onPlaybackStateChanged(QMediaPlayer::PlaybackState state);
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QUrl m_source;
    State m_state = State::stopped;
    // The clip being fetched or held, and what is known of it.
    bool m_isClip = false;
    QPointer<QNetworkReply> m_fetch;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_stallTimer = nullptr;
    QByteArray m_clip;
    qint64 m_announcedSize = -1;
    ClipShape m_shape;
    bool m_shapeRead = false;
    // Since the first bytes came; then, at each piece, when and how much of the audio was in
    // (as far back as the rate is judged over), and the longest wait for a piece.
    QElapsedTimer m_arrivingFor;
    QList<std::pair<qint64, std::chrono::milliseconds>> m_arrivals;
    qint64 m_lastDataAt = 0;
    std::chrono::milliseconds m_longestGap{0};
    // The MP3 frames walked so far: where the next begins, the audio and bytes they hold.
    struct FrameScan {
        qsizetype next = 0;
        qint64 samples = 0;
        qint64 frameBytes = 0;
        int sampleRate = 0;
        bool ended = false;
        std::optional<std::chrono::milliseconds> taggedLength;
    };
    FrameScan m_scan;
    // The media layer reads the clip as it comes; held: paused for more of it.
    QPointer<ArrivingClip> m_arriving;
    bool m_heldForData = false;
    QTimer* m_paceTimer = nullptr;
    bool m_errorFinal = false;
    bool m_clipWhole = false;
    // Sounding only the part that came: its end is a failure, not the call's end.
    bool m_clipCut = false;
    // Sound wanted as soon as the clip is in (not paused meanwhile).
    bool m_soundWanted = false;
    // Silenced players whose sources are still under way; the oldest go first past a few.
    QList<QPointer<QMediaPlayer>> m_retired;
};

class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};
