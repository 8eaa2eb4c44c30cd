/*
 * Holds unsent text by place, in memory, for one session at a time. Nothing here watches for a
 * session ending: keep, take, note and keptWork each begin by comparing the session the text was
 * held for with the current owner, and drop it all on a mismatch. A new method that reads the kept
 * text must do the same first.
 */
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

bool Outbox::keep(const QString& owner, const QString& place, const QString& text,
                  const QString& what)
{
    forgetEndedSession();
    if (text.isEmpty() || owner.isEmpty() || owner != this->owner()) {
        return false;
    }
    const auto held = m_kept.constFind(place);
    // The 1 is the joining newline: 16380 characters held plus 3 new make 16384 and fit, while 4
    // new are refused. A place already held may still grow when all 16 are taken.
    const qsizetype length =
        held == m_kept.constEnd() ? text.size() : held->size() + 1 + text.size();
    if (length > kMaxLength || (held == m_kept.constEnd() && m_kept.size() >= kMaxPlaces)) {
        return false;
    }
    m_heldFor = owner;
    QString& kept = m_kept[place];
    kept = kept.isEmpty() ? text : kept + u'\n' + text;
    if (!what.isEmpty()) {
        m_named[place] = what;
    }
    // The local reference hides the signal, hence this->. A slot may call take, which removes the
    // entry, so the reference must not be used afterwards.
    Q_EMIT this->kept(place);
    return true;
}

QString Outbox::take(const QString& place)
{
    forgetEndedSession();
    m_notes.removeAll(place);
    m_named.remove(place);
    return m_kept.take(place);
}

void Outbox::note(const QString& owner, const QString& place)
{
    forgetEndedSession();
    if (owner.isEmpty() || owner != this->owner()) {
        return;
    }
    // A note nobody takes (the incident's page is not open) is worth less than any typed word:
    // past this many, the oldest are forgotten.
    constexpr qsizetype kMaxNotes = 64;
    m_notes.removeAll(place);
    m_notes.append(place);
    while (m_notes.size() > kMaxNotes) {
        m_notes.removeFirst();
    }
    m_heldFor = owner;
    Q_EMIT kept(place);
}

QStringList Outbox::keptWork()
{
    forgetEndedSession();
    QStringList work;
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        const QString what = m_named.value(it.key());
        if (!what.isEmpty() && !work.contains(what)) {
            work.append(what);
        }
    }
    // Hash order is arbitrary; sorting keeps the list stable between calls.
    work.sort();
    return work;
}

void Outbox::clear()
{
    m_kept.clear();
    m_named.clear();
    m_notes.clear();
    m_heldFor.clear();
}
