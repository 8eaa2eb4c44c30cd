#pragma once

#include <chrono>

class QWidget;

// A press lands only on what was under it when it was aimed. Installed once per process by the
// navigator and the layers; every window of the program is watched.
//
// What appears (a page pushed, popped or replaced, a question or sheet that opens or closes) may
// come under a press the user had already started for what was there before: a second click on
// Save that lands on the Delete of the page the save went back to, a second Return that answers
// the question the first one opened. So, once something has appeared (for the keys: a page or
// layer that opened, not one that went and gave the focus back to the control the user left):
// - a click with the pointer where it was aimed before the appearance (not moved by more than
//   the drag distance since), on another control than the one it was aimed at, goes nowhere,
//   with its release (the back arrow of the page beneath, where the back arrow of the page that
//   went was, counts as the same: Back clicked twice goes back twice);
// - Return or Enter (in a field too: it runs a search or a send there), or Space on a control
//   that is no text field, on another control than the one the keys last acted on (no arrow or
//   other key since the appearance, and the focus not moved by Tab or the pointer: a Tab typed
//   within the pause that found no second stop on the page yet, and so moved nothing or went
//   round the page's end to its first stop, aims at nothing), goes nowhere;
// as long as the press comes within `pause` of the appearance. The pause is a second: seeing that
// a page or question has changed and finding the control to act on takes a person longer than
// that, while a press repeated out of habit or impatience (the 0.5 s second click of someone who
// thinks the first was lost) comes sooner. It counts from the appearance only: a press dropped
// does not lengthen it, so a hand that presses again because nothing happened is let through
// once the second is up. A press after the pause, or once the pointer has moved or the keys have
// moved the focus, acts at once, so a deliberate press is never lost.
//
// Inside a question or sheet its keys only move between its answers as Tab does: the back keys
// (Alt+Left, the keyboard's back key) do nothing there, and an arrow held with a modifier does not
// move the focus from one answer to another.
//
// The keys judged are the ones typed at a window: straight from the window system, and also those
// a screen reader listening on the accessibility bus has had first, which the platform's bridge
// posts to the window again a moment later. Keys the program sends a control itself are left be.
namespace PressGuard {

constexpr std::chrono::milliseconds pause{1000};

void install();

// What a change puts in front of the user: new controls for the pointer and the keys (a page
// pushed, a layer opened), or, where the focus goes back to the control the user left (a page
// uncovered, a layer closed), new ones under the pointer only.
enum class Reaches { PointerAndKeys, Pointer };

// Something appeared in the window of `widget`, or what was over it went.
void appeared(QWidget* widget, Reaches reaches = Reaches::PointerAndKeys);

} // namespace PressGuard
