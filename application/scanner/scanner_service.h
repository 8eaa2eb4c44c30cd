#pragma once

#include "platform/http.h"
#include "scanner/scanner_api.h"
#include "scanner/scanner_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class Scheduler;

// What the live engine asks of the scanner service and of the main backend. The program uses
// ScannerApiService (ScannerApi plus the listener report over the backend's address); a test or
// a benchmark may hand in another.
class ScannerService {
public:
    virtual ~ScannerService() = default;

    virtual QCoro::Task<QList<ScannerChannel>> fetchChannels() = 0;
    virtual QCoro::Task<QList<ScannerCall>> fetchRecentCalls() = 0;
    virtual QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId) = 0;
    virtual QCoro::Task<QList<ScannerMainChannelFallback>>
    fetchMainChannelFallbacks(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> clearQueue(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> resetQueue(qint64 userId) = 0;
    virtual QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId) = 0;
    virtual QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                        std::optional<qint64> channelId) = 0;
    virtual QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode) = 0;
    virtual QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId) = 0;
    // Channel set-up and the channel-down report.
    virtual QCoro::Task<void> setChannelMonitor(qint64 userId, qint64 channelId, bool enabled) = 0;
    virtual QCoro::Task<QString> reportMainChannelDown(qint64 userId, qint64 channelId) = 0;
    virtual std::optional<QString> resolveAudioUri(const std::optional<QString>& audioText) = 0;
    // One listener report (a JSON body) to the main backend; any HTTP status is a reply.
    virtual QCoro::Task<HttpResponse> sendListenerReport(QByteArray body, QString token) = 0;
};

class ScannerApiService final : public ScannerService {
public:
    // The scanner service's attempts keep their deadlines on the scheduler.
    explicit ScannerApiService(Scheduler& scheduler) : m_api(scheduler) {}

    QCoro::Task<QList<ScannerChannel>> fetchChannels() override;
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls() override;
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId) override;
    QCoro::Task<QList<ScannerMainChannelFallback>>
    fetchMainChannelFallbacks(qint64 userId) override;
    QCoro::Task<ScannerQueueState> clearQueue(qint64 userId) override;
    QCoro::Task<ScannerQueueState> resetQueue(qint64 userId) override;
    QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId) override;
    QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                std::optional<qint64> channelId) override;
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode) override;
    QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId) override;
    QCoro::Task<void> setChannelMonitor(qint64 userId, qint64 channelId, bool enabled) override;
    QCoro::Task<QString> reportMainChannelDown(qint64 userId, qint64 channelId) override;
    std::optional<QString> resolveAudioUri(const std::optional<QString>& audioText) override;
    QCoro::Task<HttpResponse> sendListenerReport(QByteArray body, QString token) override;

    // The listener report's request to the backend at apiBase (exposed for tests).
    static HttpRequest listenerRequest(QByteArray body, const QString& token,
                                       const QString& apiBase);

private:
    ScannerApi m_api;
};
