#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One player of network audio. Players are independent: the scanner plays live calls and a
// backup stream at the same time. Callbacks run on the UI thread.
class AudioPlayer {
public:
    enum class State { stopped, playing, paused, completed };

    // How long a source may bring nothing more before it counts as stalled: a clip then sounds
    // what came of it, and the scanner engine gives up a try that makes no progress. One figure
    // for both, so that a pause one of them sits out is not cut by the other.
    static constexpr std::chrono::seconds stallLimit{5};

    virtual ~AudioPlayer() = default;

    // `mimeHint` is "audio/mpeg" for MP3 or "application/vnd.apple.mpegurl" for HLS playlists.
    virtual void play(const QUrl& url, const QString& mimeHint) = 0;
    // A short recording (an MP3 or WAV file, not a stream), heard whole: a player may take part
    // of it in before it sounds, so that a link slower than the audio delays it instead of
    // cutting it.
    virtual void playClip(const QUrl& url) { play(url, QStringLiteral("audio/mpeg")); }
    // Stops waiting for the rest of a clip: what came of it sounds, and its end is reported as an
    // error saying that it was cut. Nothing from a player that holds no clip on its way.
    virtual void soundWhatCame() {}
    // Whether the last error reported lies in the source itself, so that asking for it again
    // would bring the same (a clip far too long for a call); false for one met on the way.
    virtual bool lastErrorIsFinal() const { return false; }
    virtual void pause() = 0;
    // Continues a paused source, and starts a stopped or completed one again: they stay loaded.
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual QUrl source() const = 0;
    // How far the loaded source has played, and its length once the player knows it; nullopt
    // from a player that cannot tell. A stream that hangs shows as a position that stays put.
    virtual std::optional<std::chrono::milliseconds> position() const { return std::nullopt; }
    virtual std::optional<std::chrono::milliseconds> duration() const { return std::nullopt; }
    // A count that moves on only when more of the loaded source has come in (its unit is the
    // player's own); nullopt from a player that cannot tell. A slow stream that still arrives
    // shows as this moving on while its position waits for enough to play.
    virtual std::optional<qint64> arrived() const { return std::nullopt; }
    // Whether it holds still for more of its source to come in, though it still says it plays:
    // nothing sounds meanwhile. A player reports a state change when it starts or ends a hold.
    virtual bool waitsForData() const { return false; }

    void setOnStateChanged(std::function<void(State)> handler)
    {
        m_onStateChanged = std::move(handler);
    }
    void setOnCompleted(std::function<void()> handler) { m_onCompleted = std::move(handler); }
    void setOnError(std::function<void(const QString&)> handler) { m_onError = std::move(handler); }

protected:
    void notifyStateChanged(State state)
    {
        if (m_onStateChanged) {
            m_onStateChanged(state);
        }
    }
    void notifyCompleted()
    {
        if (m_onCompleted) {
            m_onCompleted();
        }
    }
    void notifyError(const QString& message)
    {
        if (m_onError) {
            m_onError(message);
        }
    }

private:
    std::function<void(State)> m_onStateChanged;
    std::function<void()> m_onCompleted;
    std::function<void(const QString&)> m_onError;
};

// What the audio playback plug-in publishes: players on demand.
class AudioPlayerFactory {
public:
    static constexpr const char* kInterfaceId = "nelvo.audio_playback.factory";
    virtual ~AudioPlayerFactory() = default;
    // Never blocks the calling thread: a player asked for before the media framework has
    // started reports itself stopped until it can play, then carries out what it was asked.
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
    // Starts the media framework in the background, so that the first player a screen asks
    // for does not wait for it. The program calls it for no screen at start (the framework
    // costs tens of megabytes); harmless to repeat.
    virtual void warmUp() {}
};
