#pragma once

// The audio player of the tests, whose answers a test scripts: each command is carried out at once
// (unless scripted otherwise), refused with an error, or left unanswered; a source starts
// sounding, completes and fails when the test says so. What the player was asked is kept in a
// log that outlives the player, so a test can read it after the owner has disposed of it.
// FakeAudioPlayerFactory (fake_plugins.h) hands them out as the audio plug-in's players.
#include "audio_playback/audio_player.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class ScriptedPlayer final : public AudioPlayer {
public:
    enum class Answer { accept, fail, hang };

    struct Command {
        QString action; // "play", "pause", "resume", "stop", "sound what came"
        QUrl url;
        QString mimeHint;
    };
    struct Log {
        std::vector<Command> commands;
        bool destroyed = false;
        // "play <url>", "stop", ... in order.
        QStringList lines() const;
        QList<QUrl> played() const;
    };

    explicit ScriptedPlayer(std::shared_ptr<Log> log = std::make_shared<Log>());
    ~ScriptedPlayer() override;

    void play(const QUrl& url, const QString& mimeHint) override;
    void pause() override;
    void resume() override;
    void stop() override;
    State state() const override { return m_state; }
    QUrl source() const override { return m_source; }
    std::optional<std::chrono::milliseconds> position() const override;
    std::optional<std::chrono::milliseconds> duration() const override { return reportedDuration; }
    std::optional<qint64> arrived() const override;
    void soundWhatCame() override;
    bool lastErrorIsFinal() const override { return m_lastErrorFinal; }
    bool waitsForData() const override { return m_waitsForData; }

    // How the next commands are answered.
    Answer playAnswer = Answer::accept;
    Answer stopAnswer = Answer::accept;
    Answer pauseAnswer = Answer::accept;
    Answer resumeAnswer = Answer::accept;
    // An accepted play reports "playing" at once; false leaves the player stopped. A player that
    // stays stopped and tells nothing of its source (no position, nothing arrived) has not begun
    // it, as one handed out before the media framework has started; one that tells what came in
    // has begun it and is silent (a stall).
    bool startsAtOnce = true;
    QString failText = QStringLiteral("Player refused the source.");
    // What the player says of the source's progress; unset: it cannot tell.
    std::optional<std::chrono::milliseconds> reportedPosition;
    std::optional<std::chrono::milliseconds> reportedDuration;
    // How much of the source has come in, as the player counts it; unset: it cannot tell.
    std::optional<qint64> reportedArrived;
    // How a play of an address with the given path goes, in place of the settings above:
    // answered, refused or left unanswered; sounding at once or not; the position and the
    // arrived count reported.
    struct SourceScript {
        Answer answer = Answer::accept;
        bool starts = true;
        std::optional<std::chrono::milliseconds> position;
        std::optional<qint64> arrived;
    };
    QHash<QString, SourceScript> sources;

    // Carries out the command left unanswered now.
    void answerPending();
    void startPlaying();
    void complete();
    // Holds still for more of the source (or plays on), and says so as the real player does:
    // with a report of its state.
    void holdForData(bool hold);
    // A failure reported later, by itself; `final`: one of the source itself.
    void fail(const QString& message, bool final = false);

    const std::shared_ptr<Log>& log() const { return m_log; }

private:
    void setState(State state);
    void carryOut(const Command& command);

    std::shared_ptr<Log> m_log;
    State m_state = State::stopped;
    QUrl m_source;
    std::optional<Command> m_pending;
    bool m_lastErrorFinal = false;
    bool m_waitsForData = false;
};
