#pragma once

#include "scanner/scanner_models.h"

#include <QDateTime>
#include <QList>
#include <chrono>
#include <optional>

// The order in which queued live calls start. When a call has finished, calls of its channel
// may start ahead of all others for a short wait, so that the answer to a transmission follows
// it. "Now" is handed in by the caller, so that it follows the clock the caller was given.
class ScannerPlaybackSequence {
public:
    static constexpr std::chrono::seconds replyWait{5};

    const std::optional<qint64>& replyChannelId() const { return m_replyChannelId; }
    const std::optional<QDateTime>& replyUntil() const { return m_replyUntil; }

    // Starts the reply wait for the call's channel; a call without a channel starts none.
    void finish(const ScannerCall& call, const QDateTime& now);
    bool waiting(const QDateTime& now) const;
    bool mayStart(const ScannerCall& call, const QDateTime& now) const;
    // The candidates in start order: each call id once; while waiting the reply channel first;
    // then by start text and by id.
    QList<ScannerCall> ordered(const QList<ScannerCall>& candidates, const QDateTime& now) const;
    void cancelReplyWait();

private:
    std::optional<qint64> m_replyChannelId;
    std::optional<QDateTime> m_replyUntil;
};
