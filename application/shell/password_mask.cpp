#include "shell/password_mask.h"

#include "ui/password_fields.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

void usePasswordMask(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The program's entry does this for every field already; a screen built on its own (a
    // test's, a demo's) gets it here.
    keepPasswordsOffTheAccessibilityBus();
    // The style's own mask is "●" under Fusion; the style sheet hint wins over it and merges with
    // whatever look the field already has.
    edit->setStyleSheet(
        edit->styleSheet() +
        QStringLiteral(" QLineEdit { lineedit-password-character: %1; }").arg(int(u'\u2022')));
    // A field under a styled parent (or in a styled application) only repolishes on a new sheet
    // and keeps the mask it read when it was made; it reads the mask again on a style change.
    QEvent restyled(QEvent::StyleChange);
    QCoreApplication::sendEvent(edit, &restyled);
}
