#include "scanner/scanner_playback_history.h"

void ScannerPlaybackHistory::add(qint64 callId)
{
    if (m_ids.contains(callId)) {
        return;
    }
    m_ids.insert(callId);
    m_order.push_back(callId);
    while (m_order.size() > static_cast<std::size_t>(capacity)) {
        m_ids.remove(m_order.front());
        m_order.pop_front();
    }
}

void ScannerPlaybackHistory::clear()
{
    m_ids.clear();
    m_order.clear();
}
