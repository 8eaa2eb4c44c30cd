/*
 * Stands in for the scanner's backend with three plain fields that a bench fills: the fetches hand
 * out copies of them, and the queue commands all answer through one shared helper. No coroutine
 * here awaits anything, so each task is already finished when the caller gets it.
 */
#pragma once

#include "scanner/scanner_engine.h"

#include <QList>
#include <optional>

// A scanner service for benches: answers at once with what the bench put in it, every time.
class CannedScannerService : public ScannerService {
public:
    // Copies: a member named in co_return may be moved from.
    QCoro::Task<QList<ScannerChannel>> fetchChannels() override
    {
        auto copy = channels;
        co_return copy;
    }
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override
    {
        auto copy = recent;
        co_return copy;
    }
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64) override { return queueCopy(); }
    QCoro::Task<QList<ScannerMainChannelFallback>> fetchMainChannelFallbacks(qint64) override
    {
        co_return QList<ScannerMainChannelFallback>{};
    }
    // The commands ignore their arguments and leave the stored state alone, so a skip or a hold
    // reports the same queue as a plain fetch.
    QCoro::Task<ScannerQueueState> clearQueue(qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> resetQueue(qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> skipQueue(qint64, qint64) override { return queueCopy(); }
    QCoro::Task<ScannerQueueState> setQueueHold(qint64, bool, std::optional<qint64>) override
    {
        return queueCopy();
    }
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64, QString) override { return queueCopy(); }
    QCoro::Task<void> setChannelAvoid(qint64, qint64) override { co_return; }
    QCoro::Task<void> setChannelMonitor(qint64, qint64, bool) override { co_return; }
    QCoro::Task<QString> reportMainChannelDown(qint64, qint64) override { co_return QString(); }
    // No call gets an audio address, whatever URI it carries.
    std::optional<QString> resolveAudioUri(const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray, QString) override
    {
        co_return HttpResponse{};
    }

    // The copy is taken during the call, as a QCoro task starts at once; later changes to the
    // field show only in the next answer.
    QCoro::Task<ScannerQueueState> queueCopy()
    {
        auto copy = queue;
        co_return copy;
    }

    QList<ScannerChannel> channels;
    QList<ScannerCall> recent;
    ScannerQueueState queue;
};
