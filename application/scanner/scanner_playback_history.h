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
//
// It also tells a call the service lists again, after it had moved past it, from one it still
// lists: the service's listings are numbered in the order they were asked for (`ask`), and a
// listing asked for after a call was added that leaves it out shows the service has moved past
// it. A listing asked for earlier and answered late says nothing of it.
class ScannerPlaybackHistory {
public:
    static constexpr int capacity = 2000;

    // An id already held keeps its first place, and now stands for this call, listed or not.
    void add(const ScannerCall& call);
    // This very call, as the service lists it, was played or skipped.
    bool contains(const ScannerCall& call) const;
    // Some call under this id was.
    bool contains(qint64 callId) const { return m_entries.contains(callId); }
    void clear();
    int size() const { return static_cast<int>(m_order.size()); }

    // The number of a listing of the service's queue about to be asked for.
    quint64 ask() { return ++m_asked; }
    // The listing of that number is now in view, with these calls in it.
    void listed(const QList<ScannerCall>& calls, quint64 listing);
    // This very call was played or skipped, the service then moved past it, and the listing in
    // view has it again.
    bool listedAgain(const ScannerCall& call) const;

private:
    struct Entry {
        QString recording;
        quint64 addedAt = 0;   // the last listing asked for when it was added
        quint64 movedPast = 0; // the listing that first left it out since, 0: none yet
    };
    static QString recordingOf(const ScannerCall& call);

    QHash<qint64, Entry> m_entries;
    std::deque<qint64> m_order; // oldest first
    quint64 m_asked = 0;
    quint64 m_inView = 0;
};
