#include "scanner/scanner_playback_history.h"

QString ScannerPlaybackHistory::recordingOf(const ScannerCall& call)
{
    // The address is left out: a service may sign it afresh on every listing.
    return (call.channelId ? QString::number(*call.channelId) : QString()) + u'\n' +
           call.startedAt.value_or(QString());
}

void ScannerPlaybackHistory::add(const ScannerCall& call)
{
    const bool held = m_recordings.contains(call.callId);
    m_recordings.insert(call.callId, recordingOf(call));
    if (held) {
        return;
    }
    m_order.push_back(call.callId);
    while (m_order.size() > static_cast<std::size_t>(capacity)) {
        m_recordings.remove(m_order.front());
        m_order.pop_front();
    }
}

bool ScannerPlaybackHistory::contains(const ScannerCall& call) const
{
    const auto found = m_recordings.constFind(call.callId);
    return found != m_recordings.constEnd() && *found == recordingOf(call);
}

void ScannerPlaybackHistory::clear()
{
    m_recordings.clear();
    m_order.clear();
}
