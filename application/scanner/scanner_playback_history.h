#pragma once

#include "scanner/scanner_models.h"

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <deque>

// The calls already played or skipped in this screen's life, so that the engine never starts
// them again while the service still lists them. A call is known by its id and by the recording
// it is (its channel and the time it began): a scanner service that restarts numbers its calls
// afresh, and a call of its own under an id seen here before is another call, not one of these.
// Bounded: the earliest ids go first.
class ScannerPlaybackHistory {
public:
    static constexpr int capacity = 2000;

    // An id already held keeps its first place, and now stands for this call.
    void add(const ScannerCall& call);
    // This very call, as the service lists it, was played or skipped.
    bool contains(const ScannerCall& call) const;
    // Some call under this id was.
    bool contains(qint64 callId) const { return m_recordings.contains(callId); }
    void clear();
    int size() const { return static_cast<int>(m_order.size()); }

private:
    static QString recordingOf(const ScannerCall& call);

    QHash<qint64, QString> m_recordings;
    std::deque<qint64> m_order; // oldest first
};
