#pragma once

#include "backend/json_read.h"
#include "platform/http.h"
#include "platform/scheduler.h"
#include "scanner/scanner_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The client of the scanner-audio service, plus the two scanner requests that go to the main
// backend (scanner_attachment.cpp). It holds nothing but the scheduler its attempts' deadlines
// run on (the requests to the main backend and the address helpers need none and are static):
// every request reads the deployment in
// use, builds the ordered list of candidate bases afresh and moves to the next base only when
// an attempt failed at the network level (time-out, socket error, failed host lookup). The
// deployment's scanner key travels as "api_key"; the user's token never goes to this service.
class ScannerApi {
public:
    // Each attempt's deadline runs on the scheduler. Copies share it; once the last copy is
    // gone, a request on its way tries no further base (the scheduler may be gone with it).
    explicit ScannerApi(Scheduler& scheduler)
        : m_scheduler(std::make_shared<Scheduler*>(&scheduler))
    {
    }

    using Fields = QList<std::pair<QString, QString>>;

    static constexpr std::chrono::seconds attemptTimeout{8};
    static constexpr std::chrono::seconds backendTimeout{30};

    // ---- scanner service ----
    QCoro::Task<QList<ScannerChannel>> fetchChannels();
    QCoro::Task<QList<ScannerCall>> fetchRecentCalls();
    QCoro::Task<ScannerQueueState> fetchQueueState(qint64 userId);
    // Only the streams the service marks active, in its order.
    QCoro::Task<QList<ScannerMainChannelFallback>> fetchMainChannelFallbacks(qint64 userId);
    QCoro::Task<ScannerQueueState> clearQueue(qint64 userId);
    QCoro::Task<ScannerQueueState> resetQueue(qint64 userId);
    // callId 0: skip whatever plays.
    QCoro::Task<ScannerQueueState> skipQueue(qint64 userId, qint64 callId);
    QCoro::Task<ScannerQueueState> setQueueHold(qint64 userId, bool enabled,
                                                std::optional<qint64> channelId = std::nullopt);
    // mode: "normal" or "tones_only", sent unchanged.
    QCoro::Task<ScannerQueueState> setPlaybackMode(qint64 userId, QString mode);
    QCoro::Task<void> setChannelMonitor(qint64 userId, qint64 channelId, bool enabled);
    QCoro::Task<void> setChannelAvoid(qint64 userId, qint64 channelId);
    // The service's confirmation text.
    QCoro::Task<QString> reportMainChannelDown(qint64 userId, qint64 channelId);

    // The playable address of a call's audio text, or none. The key is added only for the
    // scanner's own hosts, so that it never reaches a third-party server.
    static std::optional<QString> resolveAudioUri(const std::optional<QString>& audioText);

    // ---- main backend (scanner_attachment.cpp) ----
    // Recent dispatch recordings that can be attached, optionally of one county.
    static QCoro::Task<QList<ScannerCall>> fetchAttachmentCalls(std::optional<QString> county,
                                                                QString token);
    static QCoro::Task<void> attachCallToIncident(ScannerCall call, qint64 incidentId,
                                                  QString token);

    // ---- building blocks (exposed for tests) ----
    static QStringList scannerBaseCandidates();
    static QUrl scannerUriFromBase(const QString& base, const QString& file, const Fields& fields);
    QCoro::Task<Json> getJson(QString file, Fields fields);
    QCoro::Task<Json> postForm(QString file, Fields fields);
    static Json decodeResponse(const HttpResponse& reply);
    // The reply's JSON through the one bounded reader, and its text in `text`; none when the
    // body is no JSON, or is not valid in its declared charset (the text is then its bytes read
    // as UTF-8, for the log).
    static std::optional<Json> readJson(const HttpResponse& reply, QString& text);
    static bool isRetryableScannerException(const std::exception& error);

    // The scanner service's own host (bare form; the www twin is "www." + it), lower case.
    static QString defaultScannerHost();
    // Every host that may receive the key: the candidates' hosts and both default forms.
    static QStringList scannerHosts();
    // The addresses that end every candidate list: the service's own host, then its www twin.
    static QStringList builtInBases();
    // Tests put loopback addresses of their own in place of the compiled-in ones, so that no
    // test reaches (or waits on a name look-up of) the real service when its bases fail; an
    // empty list brings the compiled-in addresses back.
    static void setBuiltInBasesForTest(QStringList bases);
    // The text with the scanner key and credential fields masked.
    static QString redacted(const QString& text, const QString& token = {});

private:
    QCoro::Task<Json> send(QString file, Fields fields, bool post);

    std::shared_ptr<Scheduler*> m_scheduler;
};
