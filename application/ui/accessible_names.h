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
} // namespace AccessibleNames
