/*
 * Reads and transforms the playback state without touching the player. The queries pick an answer
 * by the alternative the variant holds, and the transforms build a new state from the old one,
 * leaving it to the caller to put that in force. None of the transforms consults the move table,
 * yet each result is a move it allows. The record of a finished call is separate from the state
 * and is edited in place.
 */
#include "scanner/live_playback_state.h"

namespace LivePlayback {
namespace {
// Merges several lambdas into one overload set for std::visit. A lambda naming a state's type wins
// over a generic one, so the `auto` branch takes just the states not named beside it.
template <class... Fs> struct Visitor : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Visitor(Fs...) -> Visitor<Fs...>;
} // namespace

// Relies on Kind listing its values in the order of State's alternatives: Paused has index 4 and
// so does Kind::paused. Reorder one and the other must follow.
Kind kindOf(const State& state)
{
    return static_cast<Kind>(state.index());
}

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::idle:
        return "Idle";
    case Kind::stopped:
        return "Stopped";
    case Kind::starting:
        return "Starting";
    case Kind::playing:
        return "Playing";
    case Kind::paused:
        return "Paused";
    case Kind::replayFailed:
        return "ReplayFailed";
    }
    // Reached only by a value outside the enum; with no default branch, the compiler can warn when
    // a new Kind is left out.
    return "?";
}

// From idle, a move to playing, paused or replayFailed is refused, since those need a call that
// went through starting. A failed replay may also be replaced by another failure.
bool allowed(Kind from, Kind to)
{
    using enum Kind;
    switch (from) {
    case idle:
    case stopped:
        return to == idle || to == stopped || to == starting;
    case replayFailed:
        return to == idle || to == stopped || to == starting || to == replayFailed;
    case starting:
    case playing:
    case paused:
        return true;
    }
    return false;
}

std::optional<ScannerCall> shownCall(const State& state)
{
    // The last branch wraps its call because std::visit needs the same return type from every
    // branch.
    return std::visit(Visitor{[](const Idle& s) { return s.shown; },
                              [](const Stopped& s) { return s.shown; },
                              [](const auto& s) { return std::optional<ScannerCall>(s.call); }},
                      state);
}

bool isManual(const State& state)
{
    return std::visit(
        Visitor{[](const Idle&) { return false; }, [](const Stopped&) { return false; },
                [](const ReplayFailed&) { return true; }, [](const auto& s) { return s.manual; }},
        state);
}

bool liveStopped(const State& state)
{
    // Stopped and Paused imply the hold by their type, while Starting, Playing and ReplayFailed
    // carry it as a field.
    return std::visit(
        Visitor{[](const Idle&) { return false; }, [](const Stopped&) { return true; },
                [](const Paused&) { return true; }, [](const auto& s) { return s.liveStopped; }},
        state);
}

std::optional<qint64> loadedCallId(const State& state)
{
    // A starting call counts only once `held` is set. ReplayFailed still names a call but falls to
    // the last branch, as the player no longer has it.
    return std::visit(Visitor{[](const Starting& s) {
                                  return s.held ? std::optional(s.call.callId) : std::nullopt;
                              },
                              [](const Playing& s) { return std::optional(s.call.callId); },
                              [](const Paused& s) { return std::optional(s.call.callId); },
                              [](const auto&) { return std::optional<qint64>(); }},
                      state);
}

// Unlike loadedCallId, this ignores `held`: while call 7 is Starting and not yet held, 7 is
// pending but nothing is loaded.
std::optional<qint64> pendingStartCallId(const State& state)
{
    if (const auto* s = std::get_if<Starting>(&state)) {
        return s->call.callId;
    }
    if (const auto* s = std::get_if<Playing>(&state); s && s->awaitingSound) {
        return s->call.callId;
    }
    return std::nullopt;
}

bool requestRunning(const State& state)
{
    return std::holds_alternative<Starting>(state);
}

State withLiveStopped(const State& state, bool stopped)
{
    return std::visit(Visitor{[stopped](const Idle& s) -> State {
                                  if (stopped) {
                                      return Stopped{s.shown};
                                  }
                                  return s;
                              },
                              [stopped](const Stopped& s) -> State {
                                  if (!stopped) {
                                      return Idle{s.shown};
                                  }
                                  return s;
                              },
                              [stopped](const Playing& s) -> State {
                                  if (stopped) {
                                      // Paused has no place for `awaitingSound`, so pausing a call
                                      // before it sounds forgets that it was waited for.
                                      return Paused{s.call, s.manual};
                                  }
                                  auto next = s;
                                  next.liveStopped = stopped;
                                  return next;
                              },
                              [stopped](const Paused& s) -> State {
                                  if (!stopped) {
                                      // Resumes with `awaitingSound` false, so pendingStartCallId
                                      // gives none for this call.
                                      return Playing{s.call, s.manual, false, false};
                                  }
                                  return s;
                              },
                              [stopped](auto s) -> State {
                                  // Works on a copy of Starting or ReplayFailed; the generation
                                  // and `held` of a running request stay as they were.
                                  s.liveStopped = stopped;
                                  return s;
                              }},
                      state);
}

State asLive(const State& state)
{
    return std::visit(Visitor{[](const Idle& s) -> State { return s; },
                              [](const Stopped& s) -> State { return Idle{s.shown}; },
                              [](Starting s) -> State {
                                  // The generation is kept, so the request under way still matches
                                  // and can finish, now as a live call.
                                  s.manual = false;
                                  s.liveStopped = false;
                                  return s;
                              },
                              [](const Playing& s) -> State {
                                  return Playing{s.call, false, s.awaitingSound, false};
                              },
                              [](const Paused& s) -> State {
                                  return Playing{s.call, false, false, false};
                              },
                              [](const ReplayFailed& s) -> State { return Idle{s.call}; }},
                      state);
}

State unloaded(const State& state, std::optional<ScannerCall> shown)
{
    // The hold is read from the old state before it is replaced: a replay playing with live audio
    // stopped ends in Stopped, otherwise in Idle.
    if (liveStopped(state)) {
        return Stopped{std::move(shown)};
    }
    return Idle{std::move(shown)};
}

// A true argument lifts its mark and a false one leaves it alone. With both marks set, lifting
// `listed` keeps the record for the skip; lifting `skip` later removes it.
void dropMarks(std::optional<FinishedCall>& finished, bool listed, bool skip)
{
    if (!finished) {
        return;
    }
    if (listed) {
        finished->stillListed = false;
    }
    if (skip) {
        finished->skipOnItsWay = false;
    }
    if (!finished->stillListed && !finished->skipOnItsWay) {
        finished.reset();
    }
}

} // namespace LivePlayback
