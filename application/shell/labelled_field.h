#pragma once

#include <QString>

class QAbstractButton;
class QLineEdit;
class QWidget;

// A text field under a caption that stays visible while typing. The field's parent widget is
// the box holding both; add that box to a layout. `obscure` masks the text as a password.
QLineEdit* makeLabelledField(const QString& label, QWidget* parent, bool obscure = false);

// Return in the field presses the form's main button, as a user finishing the form expects;
// nothing happens while the button is disabled (a request under way).
void pressOnReturn(QLineEdit* field, QAbstractButton* button);
