#pragma once

class QWidget;

// The kit's keyboard rules for every window of the program, installed once per process (every
// screen and layer installs them through KitAccessibility::install):
// - Return and Enter press the focused button as Space does. Qt's push buttons take them only as
//   a dialog's default button, and the kit's layers are no dialogs; a text field keeps its own
//   meaning of Return.
// - A control that loses the focus because it was disabled (the work it started runs) gets it
//   back when it is enabled again, unless the user has moved the focus since.
// - A sending button whose work ends with it unavailable or hidden while it has the focus (the
//   field it sent is empty now) hands the focus to the stop before it, the field, as Shift+Tab
//   would: the next keys go there instead of being lost on a control that takes none.
// - A layer opened after a screen cleared the focus still knows the control that had it.
// - A wheel turned over a choice (a combo box, a spin box, a slider) that the user has not given
//   the keyboard focus scrolls what holds it and changes nothing: scrolling a form that brings a
//   choice under the pointer must not change that choice (a user's level, a county). A wheel no
//   longer gives such a choice the focus either.
namespace KeyboardRules {

void install();

// The control that had the keyboard focus in `window` last: the focus widget, or, when the focus
// is nowhere, the control that lost it last.
QWidget* lastFocused(QWidget* window);

// Whether `widget` is being disabled at this moment: Qt asks for the focus to move on from a
// control it disables before it tells the control, so a screen that keeps the focus there (to
// keep the page still) tells that move from one the user asks for later, with Tab.
bool isBeingDisabled(const QWidget* widget);

// The work started by `control` (a sending button) has ended: once the screen has applied its
// answer, the focus leaves it if it is left unavailable or hidden with it.
void workEnded(QWidget* control);

} // namespace KeyboardRules
