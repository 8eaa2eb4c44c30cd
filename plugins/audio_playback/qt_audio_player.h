#pragma once

#include "audio_playback/audio_player.h"

#include <QMediaPlayer>
#include <QObject>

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
    QUrl source() const override { return m_player->source(); }
    std::optional<std::chrono::milliseconds> position() const override;
    std::optional<std::chrono::milliseconds> duration() const override;
    std::optional<qint64> arrived() const override;

private:
    void setState(State state);
    void onPlaybackStateChanged(QMediaPlayer::PlaybackState state);
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);

    QMediaPlayer* m_player;
    QAudioOutput* m_output;
    State m_state = State::stopped;
    bool m_stopRequested = false;
    // Moves on with each report of the media layer that more of the source came in.
    qint64 m_arrived = 0;
};

class QtAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};
