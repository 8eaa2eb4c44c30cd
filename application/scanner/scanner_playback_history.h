#pragma once

#include <QSet>
#include <QtGlobal>
#include <deque>

// The calls already played or skipped in this screen's life, so that the engine never starts
// them again while the service still lists them. Bounded: the earliest ids go first.
class ScannerPlaybackHistory {
public:
    static constexpr int capacity = 2000;

    // An id already held keeps its first place.
    void add(qint64 callId);
    bool contains(qint64 callId) const { return m_ids.contains(callId); }
    void clear();
    int size() const { return static_cast<int>(m_order.size()); }

private:
    QSet<qint64> m_ids;
    std::deque<qint64> m_order; // oldest first
};
