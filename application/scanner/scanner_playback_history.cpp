/*
 * Keeps played or skipped calls in a hash by id, with a deque of ids in order of arrival for
 * eviction. Numbers from ask() stamp each entry as it is added, and listed() measures later
 * listings against that stamp for listedAgain().
 */
#include "scanner/scanner_playback_history.h"

#include <QSet>

QString ScannerPlaybackHistory::recordingOf(const ScannerCall& call)
{
    // The address is left out: a service may sign it afresh on every listing.
    return (call.channelId ? QString::number(*call.channelId) : QString()) + u'\n' +
           call.startedAt.value_or(QString());
}

void ScannerPlaybackHistory::add(const ScannerCall& call)
{
    const bool held = m_entries.contains(call.callId);
    m_entries.insert(call.callId, Entry{recordingOf(call), m_asked, 0});
    // The id already has its place in m_order; a second one would let eviction drop the entry too
    // early.
    if (held) {
        return;
    }
    m_order.push_back(call.callId);
    while (m_order.size() > static_cast<std::size_t>(capacity)) {
        m_entries.remove(m_order.front());
        m_order.pop_front();
    }
}

bool ScannerPlaybackHistory::contains(const ScannerCall& call) const
{
    const auto found = m_entries.constFind(call.callId);
    return found != m_entries.constEnd() && found->recording == recordingOf(call);
}

void ScannerPlaybackHistory::listed(const QList<ScannerCall>& calls, quint64 listing)
{
    m_inView = listing;
    QSet<qint64> ids;
    for (const auto& call : calls) {
        ids.insert(call.callId);
    }
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Added after ask() gave 7: listing 7 proves nothing, listing 8 without the call sets
        // movedPast to 8, and listing 9 with it counts as listed again.
        if (!it->movedPast && it->addedAt < listing && !ids.contains(it.key())) {
            it->movedPast = listing;
        }
    }
}

bool ScannerPlaybackHistory::listedAgain(const ScannerCall& call) const
{
    const auto found = m_entries.constFind(call.callId);
    return found != m_entries.constEnd() && found->recording == recordingOf(call) &&
           found->movedPast && m_inView > found->movedPast;
}

void ScannerPlaybackHistory::clear()
{
    m_entries.clear();
    m_order.clear();
}
