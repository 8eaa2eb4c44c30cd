#include "ui/password_fields.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>

namespace {

QAccessible::UpdateHandler g_previous = nullptr;
bool g_installed = false;

void handleUpdate(QAccessibleEvent* event);

// Hands an event on as if no handler were installed: to the handler found in place, else to
// the platform's bridge, which Qt reaches only while no handler is installed.
void passOn(QAccessibleEvent* event)
{
    if (g_previous) {
        g_previous(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handleUpdate);
}

// The field whose typed text the event would carry, when it hides its text.
const QLineEdit* hidingField(const QAccessibleEvent* event)
{
    const auto* field = qobject_cast<const QLineEdit*>(event->object());
    return field && field->echoMode() != QLineEdit::Normal ? field : nullptr;
}

QString masked(const QString& text)
{
    return QString(text.size(), u'*');
}

void handleUpdate(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::TableModelChanged && !g_previous) {
        // Qt has told the table's interface of the change before it called this handler, and
        // would tell it again if the event were sent once more; the bridge ignores it.
        return;
    }
    const QLineEdit* field = nullptr;
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        field = hidingField(event);
        break;
    default:
        break;
    }
    if (!field) {
        passOn(event);
        return;
    }
    if (field->echoMode() == QLineEdit::NoEcho) {
        // A field that shows nothing does not tell how much was typed either.
        return;
    }
    QObject* object = event->object();
    if (event->type() == QAccessible::TextInserted) {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent shown(object, inserted->changePosition(),
                                         masked(inserted->textInserted()));
        passOn(&shown);
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent shown(object, removed->changePosition(),
                                         masked(removed->textRemoved()));
        passOn(&shown);
    } else {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent shown(object, updated->changePosition(),
                                         masked(updated->textRemoved()),
                                         masked(updated->textInserted()));
        passOn(&shown);
    }
}

} // namespace

void keepPasswordsOffTheAccessibilityBus()
{
    // Events are sent from the window's thread only; so is this made.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (g_installed) {
        return;
    }
    g_installed = true;
    g_previous = QAccessible::installUpdateHandler(handleUpdate);
#endif
}
