#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// A text field under a caption that stays visible while typing. The field's parent widget is
// the box holding both; add that box to a layout. `obscure` masks the text as a password.
QLineEdit* makeLabelledField(const QString& label, QWidget* parent, bool obscure = false);
