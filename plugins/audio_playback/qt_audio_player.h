#pragma once

#include "audio_playback/audio_player.h"

#include <QByteArray>
#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>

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

private:
    // A media player of its own for each source: the media layer's teardown of a source that
    // hangs waits a second on the calling thread, so a source that is still under way is
    // silenced and torn down only once the next one is on its way (retire).
    void makePlayer();
    void retirePlayer();
    // A player that holds no source, the current one if it holds none.
    void freshPlayer();
    void setState(State state);
    // A clip is fetched here, whole, and sounds from memory once in: the media layer, fed a
    // link slower than the audio, drops what comes late and reaches the end having sounded a
    // fraction of it.
    void fetchClip();
    void dropFetch();
    void onClipData();
    void onClipFetched();
    void onClipStalled();
    // Hands what came of the clip to the media layer; `whole` false: the rest never came.
    void soundClip(bool whole);
    void failClip(const QString& message);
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
    bool m_clipWhole = false;
    // Sounding only the part that came: its end is a failure, not the call's end.
    bool m_clipCut = false;
    // Sound wanted as soon as the clip is in (not paused meanwhile).
    bool m_soundWanted = false;
    std::optional<std::chrono::milliseconds> m_clipLength;
    // Silenced players whose sources are still under way; the oldest go first past a few.
    QList<QPointer<QMediaPlayer>> m_retired;
};

class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};
