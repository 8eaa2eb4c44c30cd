#pragma once

#include "scanner/scanner_models.h"

#include <QtGlobal>
#include <optional>
#include <variant>

// What the live player is doing, one state at a time, with the data that state holds. The
// engine moves from one to the next only through ScannerEngine::moveTo, which refuses a move
// this table does not allow; everything else reads it.
//
// "Live stopped" is the listener's own hold on live audio (Stop, Pause, a refused listening):
// while it holds, no live call starts by itself. A replay the listener chooses does not lift it;
// it carries it along so that live audio stays stopped after the replay, as it was before.
namespace LivePlayback {

// Live audio is armed and the player holds nothing. The panel shows `shown` meanwhile: the call
// that has just finished while the service still lists it, or a live call that failed and is
// about to be tried again.
struct Idle {
    std::optional<ScannerCall> shown;
};

// The listener stopped live audio; the player holds nothing and nothing starts by itself until
// they play a call, press play or go back to live.
struct Stopped {
    std::optional<ScannerCall> shown;
};

// A play request runs: the backup stream and the player are stopped, then the player is given
// the call (or told to go on with it when it holds it already). Only the request of this
// generation may finish it; any other move makes it give up at its next step.
struct Starting {
    ScannerCall call;
    bool manual = false;
    quint64 generation = 0;
    // The player holds the call, or is being handed it.
    bool held = false;
    bool liveStopped = false;
};

// The player holds the call and has been told to play it. Until it reports sounding, the start
// watchdog waits (`awaitingSound`). A live call here plays through unless it stalls.
struct Playing {
    ScannerCall call;
    bool manual = false;
    bool awaitingSound = false;
    // Only a replay can be here with live audio stopped (see above).
    bool liveStopped = false;
};

// The player holds the call and the listener paused it: live audio is stopped.
struct Paused {
    ScannerCall call;
    bool manual = false;
};

// A replay the listener chose could not start or failed while it played. The player holds
// nothing; live audio waits until the listener goes back to live, skips, stops or clears.
struct ReplayFailed {
    ScannerCall call;
    bool liveStopped = false;
};

using State = std::variant<Idle, Stopped, Starting, Playing, Paused, ReplayFailed>;

enum class Kind { idle, stopped, starting, playing, paused, replayFailed };
Kind kindOf(const State& state);
const char* nameOf(Kind kind);
// Whether the engine may move from one state to the other. A call reaches the player only
// through a play request: nothing that holds no call moves to a state that holds one except
// through Starting.
bool allowed(Kind from, Kind to);

// ---- what each state means for the rest of the engine and for the screen ----
// The call the panel shows as playing, or none.
std::optional<ScannerCall> shownCall(const State& state);
bool isManual(const State& state);
bool liveStopped(const State& state);
// The call the player holds (or is being handed).
std::optional<qint64> loadedCallId(const State& state);
// The call asked to play that has not yet been heard sounding.
std::optional<qint64> pendingStartCallId(const State& state);
bool requestRunning(const State& state);

// The same state with the listener's hold on live audio set or lifted: Idle and Stopped, and
// Playing and Paused, are each other's twins; the other states carry the hold along.
State withLiveStopped(const State& state, bool stopped);
// Live audio back as the listener's own: the hold lifted and a replay taken as the live call
// (what the service's "return to primary" asks for).
State asLive(const State& state);
// The player holds nothing any more; the panel shows `shown`, and the listener's hold on live
// audio stays as it was.
State unloaded(const State& state, std::optional<ScannerCall> shown);

// The call that has just played to its end, until the service has moved past it. A live call
// is skipped on the service (`skipOnItsWay` until it answers; a replay keeps the mark until the
// next play, so that it does not start again by itself); while the service still lists it as
// current (`stillListed`) the panel keeps showing it and it does not start again.
struct FinishedCall {
    qint64 id = 0;
    bool skipOnItsWay = false;
    bool stillListed = false;
};
// Lifts one or both marks; the record goes with the last of them.
void dropMarks(std::optional<FinishedCall>& finished, bool listed, bool skip);

} // namespace LivePlayback
