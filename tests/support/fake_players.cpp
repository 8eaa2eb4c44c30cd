/*
 * Acts out an audio player without sound: a command is logged first, then carried out, refused
 * through notifyError, or kept in m_pending until the test answers it. Immediate and late answers
 * share carryOut, so both change the state in the same way. Position and arrived count come from
 * the current source's script, with the player-wide values as fallback.
 */
#include "support/fake_players.h"

QStringList ScriptedPlayer::Log::lines() const
{
    QStringList out;
    for (const auto& c : commands) {
        out << (c.url.isEmpty() ? c.action : c.action + QLatin1Char(' ') + c.url.toString());
    }
    return out;
}

QList<QUrl> ScriptedPlayer::Log::played() const
{
    QList<QUrl> out;
    for (const auto& c : commands) {
        if (c.action == u"play") {
            out << c.url;
        }
    }
    return out;
}

ScriptedPlayer::ScriptedPlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

ScriptedPlayer::~ScriptedPlayer()
{
    m_log->destroyed = true;
}

// Repeats are silent. The new state is stored before listeners are told, so one that asks state()
// gets the new value.
void ScriptedPlayer::setState(State state)
{
    if (state != m_state) {
        m_state = state;
        notifyStateChanged(state);
    }
}

void ScriptedPlayer::carryOut(const Command& command)
{
    if (command.action == u"play") {
        // The source is taken on even when the script keeps it from starting. Scripts are found by
        // the address's path alone, so host and query do not matter.
        m_source = command.url;
        const auto script = sources.find(command.url.path());
        if (script != sources.end() ? script->starts : startsAtOnce) {
            setState(State::playing);
        }
    } else if (command.action == u"pause") {
        if (m_state == State::playing) {
            setState(State::paused);
        }
    } else if (command.action == u"resume") {
        // Since stop keeps the source, a resume after it plays that source again; with none
        // loaded, nothing changes.
        if (!m_source.isEmpty()) {
            setState(State::playing);
        }
    } else {
        // The source stays loaded, as with the real player.
        setState(State::stopped);
    }
}

void ScriptedPlayer::play(const QUrl& url, const QString& mimeHint)
{
    const Command c{QStringLiteral("play"), url, mimeHint};
    m_log->commands.push_back(c);
    const auto script = sources.find(url.path());
    switch (script != sources.end() ? script->answer : playAnswer) {
    case Answer::accept:
        carryOut(c);
        break;
    case Answer::fail:
        m_lastErrorFinal = false;
        notifyError(failText);
        break;
    case Answer::hang:
        // There is one slot, so a second unanswered command replaces the first.
        m_pending = c;
        break;
    }
}

void ScriptedPlayer::pause()
{
    const Command c{QStringLiteral("pause"), {}, {}};
    m_log->commands.push_back(c);
    if (pauseAnswer == Answer::accept) {
        carryOut(c);
    } else if (pauseAnswer == Answer::fail) {
        notifyError(failText);
    } else {
        m_pending = c;
    }
}

void ScriptedPlayer::resume()
{
    const Command c{QStringLiteral("resume"), {}, {}};
    m_log->commands.push_back(c);
    if (resumeAnswer == Answer::accept) {
        carryOut(c);
    } else if (resumeAnswer == Answer::fail) {
        notifyError(failText);
    } else {
        m_pending = c;
    }
}

void ScriptedPlayer::stop()
{
    const Command c{QStringLiteral("stop"), {}, {}};
    m_log->commands.push_back(c);
    if (stopAnswer == Answer::accept) {
        carryOut(c);
    } else if (stopAnswer == Answer::fail) {
        notifyError(failText);
    } else {
        m_pending = c;
    }
}

std::optional<std::chrono::milliseconds> ScriptedPlayer::position() const
{
    // m_source changes only when a play is carried out, so a refused or unanswered play leaves the
    // earlier source's figures in use.
    const auto script = sources.find(m_source.path());
    if (script != sources.end() && script->position) {
        return script->position;
    }
    return reportedPosition;
}

std::optional<qint64> ScriptedPlayer::arrived() const
{
    const auto script = sources.find(m_source.path());
    if (script != sources.end() && script->arrived) {
        return script->arrived;
    }
    return reportedArrived;
}

void ScriptedPlayer::answerPending()
{
    // The slot is emptied first, so a new command that a listener issues during carryOut, and that
    // hangs, is not lost.
    if (auto c = std::exchange(m_pending, std::nullopt)) {
        carryOut(*c);
    }
}

void ScriptedPlayer::startPlaying()
{
    setState(State::playing);
}

void ScriptedPlayer::complete()
{
    setState(State::completed);
    notifyCompleted();
}

void ScriptedPlayer::holdForData(bool hold)
{
    m_waitsForData = hold;
    // Sent directly, because the state itself has not changed and setState would stay silent.
    notifyStateChanged(m_state);
}

void ScriptedPlayer::fail(const QString& message, bool final)
{
    // Set before any listener is told, so lastErrorIsFinal() already fits this failure during both
    // notifications.
    m_lastErrorFinal = final;
    setState(State::stopped);
    notifyError(message);
}

void ScriptedPlayer::soundWhatCame()
{
    m_log->commands.push_back(Command{QStringLiteral("sound what came"), {}, {}});
}
