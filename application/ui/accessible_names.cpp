#include "ui/accessible_names.h"

#include <QAction>
#include <QLineEdit>

void AccessibleNames::nameField(QLineEdit* field, const QString& given)
{
    // A hint's trailing ellipsis is not read as part of a name.
    QString name = given.trimmed();
    for (const QString& dots : {QStringLiteral("\u2026"), QStringLiteral("...")}) {
        if (name.endsWith(dots)) {
            name.chop(dots.size());
        }
    }
    field->setAccessibleName(name);
    // Each icon of the field is a small button whose name is its action's text; the clear
    // button's action is Qt's own, known by its object name.
    for (QAction* action : field->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (!action->text().isEmpty()) {
            continue;
        }
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            action->setText(QStringLiteral("Clear %1").arg(name));
        } else {
            action->setText(QStringLiteral("Search"));
        }
    }
}
