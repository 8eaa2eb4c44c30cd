// The scanner service of the program: the scanner-audio service's client, and the listener
// report to the main backend.
#include "scanner/scanner_service.h"

#include "backend/api.h"
#include "scanner/scanner_engine.h"

// This and the other task-returning forwarders down to reportMainChannelDown are plain functions,
// not coroutines: they return m_api's own task, so a failure in it reaches the caller at the
// co_await, with nothing caught or retried here.
QCoro::Task<QList<ScannerChannel>> ScannerApiService::fetchChannels()
{
    return m_api.fetchChannels();
}
QCoro::Task<QList<ScannerCall>> ScannerApiService::fetchRecentCalls()
{
    return m_api.fetchRecentCalls();
}
QCoro::Task<ScannerQueueState> ScannerApiService::fetchQueueState(qint64 userId)
{
    return m_api.fetchQueueState(userId);
}
QCoro::Task<QList<ScannerMainChannelFallback>>
ScannerApiService::fetchMainChannelFallbacks(qint64 userId)
{
    return m_api.fetchMainChannelFallbacks(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::clearQueue(qint64 userId)
{
    return m_api.clearQueue(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::resetQueue(qint64 userId)
{
    return m_api.resetQueue(userId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::skipQueue(qint64 userId, qint64 callId)
{
    return m_api.skipQueue(userId, callId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::setQueueHold(qint64 userId, bool enabled,
                                                               std::optional<qint64> channelId)
{
    // An empty channelId is passed on as it stands; no channel is picked here.
    return m_api.setQueueHold(userId, enabled, channelId);
}
QCoro::Task<ScannerQueueState> ScannerApiService::setPlaybackMode(qint64 userId, QString mode)
{
    return m_api.setPlaybackMode(userId, std::move(mode));
}
QCoro::Task<void> ScannerApiService::setChannelAvoid(qint64 userId, qint64 channelId)
{
    return m_api.setChannelAvoid(userId, channelId);
}
QCoro::Task<void> ScannerApiService::setChannelMonitor(qint64 userId, qint64 channelId,
                                                       bool enabled)
{
    return m_api.setChannelMonitor(userId, channelId, enabled);
}
QCoro::Task<QString> ScannerApiService::reportMainChannelDown(qint64 userId, qint64 channelId)
{
    return m_api.reportMainChannelDown(userId, channelId);
}
std::optional<QString> ScannerApiService::resolveAudioUri(const std::optional<QString>& audioText)
{
    // A static call, so it uses none of m_api's state and answers without a task to await.
    return ScannerApi::resolveAudioUri(audioText);
}

// Only builds the request and sends nothing.
HttpRequest ScannerApiService::listenerRequest(QByteArray body, const QString& token,
                                               const QString& apiBase)
{
    HttpRequest request;
    request.method = "POST";
    // Joined as plain text, so apiBase must come without a closing slash: a base ending in /api
    // gives /api/scanner_listener.php.
    request.url = QUrl(apiBase + QStringLiteral("/scanner_listener.php"));
    // A fresh connection for every report.
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                       {"Content-Type", "application/json"},
                       {"Connection", "close"}};
    request.body = std::move(body);
    request.timeout = ScannerEngine::listenerTimeout;
    return request;
}

// A coroutine, unlike the forwarders above: body and token come by value, so its frame owns them
// while the send is suspended.
QCoro::Task<HttpResponse> ScannerApiService::sendListenerReport(QByteArray body, QString token)
{
    // The base is read anew for each report; the named local keeps the request alive until the
    // send ends.
    const auto request = listenerRequest(std::move(body), token, Api::apiBase());
    co_return co_await Api::send(request);
}
