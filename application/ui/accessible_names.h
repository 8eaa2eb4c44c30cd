#pragma once

#include <QString>

class QLineEdit;

// Names that assistive technology reads for pieces whose names Qt leaves empty.
namespace AccessibleNames {
// A search or filter field: the field itself is named (its placeholder is only a hint shown
// while it is empty), and so are the buttons drawn inside it: the search glyph ("Search") and the
// clear button ("Clear" and the field's name). Call after the field's icons and clear button are
// set.
void nameField(QLineEdit* field, const QString& name);
// Installs, once, the interfaces assistive technology reads the kit's panes through: a scroll
// pane lists its parts (the view, the scroll bars' holders, the corner) as they are when asked,
// so that a reader that counted them before one was hidden asks for a child that is no longer
// there and gets none (Qt's own reads past its list then).
void installInterfaces();
} // namespace AccessibleNames
