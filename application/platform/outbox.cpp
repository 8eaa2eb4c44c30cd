#include "platform/outbox.h"

#include <utility>

Outbox::Outbox(std::function<QString()> owner, QObject* parent)
    : QObject(parent), m_owner(std::move(owner))
{
}

QString Outbox::owner() const
{
    return m_owner ? m_owner() : QString();
}

void Outbox::forgetEndedSession()
{
    if (!m_kept.isEmpty() && m_heldFor != owner()) {
        clear();
    }
}

bool Outbox::keep(const QString& owner, const QString& place, const QString& text)
{
    forgetEndedSession();
    if (text.isEmpty() || owner.isEmpty() || owner != this->owner()) {
        return false;
    }
    const auto held = m_kept.constFind(place);
    const qsizetype length =
        held == m_kept.constEnd() ? text.size() : held->size() + 1 + text.size();
    if (length > kMaxLength || (held == m_kept.constEnd() && m_kept.size() >= kMaxPlaces)) {
        return false;
    }
    m_heldFor = owner;
    QString& kept = m_kept[place];
    kept = kept.isEmpty() ? text : kept + u'\n' + text;
    Q_EMIT this->kept(place);
    return true;
}

QString Outbox::take(const QString& place)
{
    forgetEndedSession();
    return m_kept.take(place);
}

void Outbox::clear()
{
    m_kept.clear();
    m_heldFor.clear();
}
