/*
 * Keeps a reply window, a channel and an end time set by finish(), which the other methods test
 * against the time handed in. During it mayStart() refuses other channels, while ordered() merely
 * sorts them behind the reply channel.
 */
#include "scanner/scanner_playback_sequence.h"

#include <QSet>
#include <algorithm>

void ScannerPlaybackSequence::finish(const ScannerCall& call, const QDateTime& now)
{
    // A call without a channel also ends a wait still running, because waiting() needs both
    // fields.
    m_replyChannelId = call.channelId;
    m_replyUntil = now.addMSecs(std::chrono::milliseconds(replyWait).count());
}

bool ScannerPlaybackSequence::waiting(const QDateTime& now) const
{
    // The end is exclusive: a call finished at 12:00:00 holds others back until just before
    // 12:00:05.
    return m_replyChannelId && m_replyUntil && now < *m_replyUntil;
}

bool ScannerPlaybackSequence::mayStart(const ScannerCall& call, const QDateTime& now) const
{
    return !waiting(now) || call.channelId == m_replyChannelId;
}

QList<ScannerCall> ScannerPlaybackSequence::ordered(const QList<ScannerCall>& candidates,
                                                    const QDateTime& now) const
{
    const bool wait = waiting(now);
    QList<ScannerCall> kept;
    QSet<qint64> seen;
    for (const auto& call : candidates) {
        if (!seen.contains(call.callId)) {
            seen.insert(call.callId);
            kept << call;
        }
    }
    std::sort(kept.begin(), kept.end(), [&](const ScannerCall& a, const ScannerCall& b) {
        if (wait) {
            const bool aReply = a.channelId == m_replyChannelId;
            const bool bReply = b.channelId == m_replyChannelId;
            if (aReply != bReply) {
                return aReply;
            }
        }
        const auto aStart = a.startedAt.value_or(QString());
        const auto bStart = b.startedAt.value_or(QString());
        // A missing start text compares as empty and so sorts first.
        if (const int c = QString::compare(aStart, bStart, Qt::CaseSensitive); c != 0) {
            return c < 0;
        }
        return a.callId < b.callId;
    });
    return kept;
}

void ScannerPlaybackSequence::cancelReplyWait()
{
    m_replyChannelId.reset();
    m_replyUntil.reset();
}
