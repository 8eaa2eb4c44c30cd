#include "platform/outbox.h"

void Outbox::keep(const QString& place, const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    QString& held = m_kept[place];
    held = held.isEmpty() ? text : held + u'\n' + text;
    Q_EMIT kept(place);
}

QString Outbox::take(const QString& place)
{
    return m_kept.take(place);
}
