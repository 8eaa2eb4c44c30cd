#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class Panel;
class ProgressButton;
class QAbstractButton;
class QLineEdit;
class QWidget;
class Screen;

// A text field under a caption that stays visible while typing. The field's parent widget is
// the box holding both; add that box to a layout. `obscure` masks the text as a password.
QLineEdit* makeLabelledField(const QString& label, QWidget* parent, bool obscure = false);

// Return in the field presses the form's main button, as a user finishing the form expects;
// nothing happens while the button is disabled (a request under way).
void pressOnReturn(QLineEdit* field, QAbstractButton* button);

// The form's main button, added at the end of `card`: drawn as the primary action, pressed by a
// click or by Return in `lastField`, each press running `start` as the screen's work (logged
// with `tag` should it fail).
ProgressButton* addFormButton(Panel* card, const QString& text, QLineEdit* lastField,
                              Screen* screen, std::function<QCoro::Task<>()> start,
                              const char* tag);
