#pragma once

#include "audio_playback/audio_player.h"

#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>

class QAudioOutput;

class QtAudioPlayer final : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    void play(const QUrl& url, const QString& mimeHint) override;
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
    void onPlaybackStateChanged(QMediaPlayer::PlaybackState state);
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QUrl m_source;
    State m_state = State::stopped;
    // Moves on with each report of the media layer that more of the source came in.
    qint64 m_arrived = 0;
    // Silenced players whose sources are still under way; the oldest go first past a few.
    QList<QPointer<QMediaPlayer>> m_retired;
};

class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};
