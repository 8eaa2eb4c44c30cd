#pragma once

#include <QString>
#include <Qt>
#include <functional>

class QAbstractButton;
class QListView;
class QLabel;
class QWidget;

// What assistive technology reads of the kit's own pieces, beyond Qt's reading of plain widgets:
// - a message strip (banner, snack bar, toast, a status line) is a notification named by its
//   text, spoken when it shows and when its text changes while shown. Qt 6.4's AT-SPI bridge
//   drops the Alert event and passes "showing" on; a screen reader speaks a notification that
//   starts showing.
// - a modal layer (dialog, sheet) is a modal dialog named by its title (or its first heading),
//   and while one is open the window's tree holds the layer only, not the page beneath it.
// - a button the kit or a screen draws itself (chips, rows, switches) is a button, check box or
//   radio button with its state, and its accessible action is a click: the same signals, so
//   the same filter or save runs as for the mouse.
// - a widget pressed as a whole (a card or row that is a frame with labels in it) is a button
//   whose Press action runs what its click and its keys run; without a name of its own it is
//   named by the words of the labels it shows.
// - a name the kit makes from drawn text (a button's, a layer's heading, a message's) is read
//   without the pictures in it (`spoken`).
// - a combo box's label is the caption shown with it; a change of its choice, or of a tab bar's
//   current tab, is told as a change of its name (the name these are read by).
// - the program's top-level window reads as a window.
// - an icon glyph (IconLabel) is a picture, out of the tree; a painted list (PaintedList) is a
//   list of its cards and their actions; a scroll pane lists the parts it has when asked.
// - a scroll pane is no Tab stop of its own, and a control the keyboard or the program gives the
//   focus comes into view in every pane it lies in (a painted list's header too).
// All of these readings come from one factory, in an order written there.
namespace KitAccessibility {

// The text to give a button (or a label with a buddy) so that it shows as written: a single '&'
// there marks a keyboard shortcut, is hidden and registers Alt plus the next character.
QString asButtonText(const QString& text);

// What a screen reader says for a text drawn with pictures in it (an emoji, a dingbat, an arrow
// or an icon-font glyph before a word): the words alone. A text of pictures only says nothing.
QString spoken(const QString& text);

// Installs the readings and the focus rules above; called by the pieces that need them, once is
// enough.
void install();

// `box` is a message whose words are `text`'s.
void markAnnounced(QWidget* box, QLabel* text);
// Its words changed: a screen reader is told its new name, and hears it spoken at once where it
// shows (else as it shows).
void announce(QWidget* box);

// A button whose "selected" state is drawn by the screen (a tick, a filled mark) rather than
// kept as its checked state: read as a check box (or a radio button) in this state. A widget
// made pressable below reads so too.
void setSelected(QWidget* button, bool selected, bool exclusive = false);

// The rows of `list` carry ticks (their check state): a tick that comes or goes on a row is told
// as a check box's is, whatever changed it (a key, a click, a screen reader, the screen itself),
// also where the list is made anew with the row in it. A row is known by its `keyRole` data.
// Called once its model is set.
void tellTicks(QListView* list, int keyRole = Qt::DisplayRole);

// `widget` is pressed as a whole: `press` is what its click and its Return or Space run, and
// becomes its accessible Press action (an empty one: the widget is not pressable for now, a
// picture). Called before the widget first shows, as its reading is made once.
void setPressable(QWidget* widget, std::function<void()> press);

// `widget` is a picture (an emoji, an arrow drawn as a character) beside words that say what it
// means: it stays out of what assistive technology reads. Called before the widget first shows.
void setDecoration(QWidget* widget);

// The lists of a modal layer without a name of their own are named by the layer's title: a
// sheet's list is what the sheet is about.
void nameLists(QWidget* layer);

// The children of the window changed in a way its own events do not say (a modal layer came
// or went, so the page beneath left the tree or came back).
void childrenChanged(QWidget* window);

} // namespace KitAccessibility
