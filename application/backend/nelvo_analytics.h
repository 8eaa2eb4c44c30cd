#pragma once

#include "backend/json_read.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class PreferenceStore;

// Campaign data of an acquisition link, in the order it is stored and sent.
using AcquisitionData = QList<std::pair<QString, QString>>;

// Named product-analytics events for the backend's event endpoint. An event that cannot be sent
// at once waits in a queue in the preference store until the next sign-in flushes it.
class NelvoAnalytics {
public:
    NelvoAnalytics() = delete;

    static inline const QString queueKey = QStringLiteral("QUARN_NELVO_ANALYTICS_QUEUE_V1");
    static inline const QString acquisitionKey = QStringLiteral("QUARN_NELVO_ACQUISITION_V1");
    static constexpr int maxQueued = 100;

    // Builds one event and sends it, or queues it. Never fails, so a caller may drop the task
    // and go on: analytics must never hold up or break what the user is doing.
    // bearerToken: none reads the stored sign-in token; a given one (even empty) is used as is.
    static QCoro::Task<void> track(QString event, std::optional<QString> bearerToken = std::nullopt,
                                   Json fields = Json::object());
    // Sends the queued events, oldest first, with this token. Stops at the first one the backend
    // does not take, which stays queued with everything after it. A failing preference store
    // reaches the caller.
    static QCoro::Task<void> flush(QString token);

    static QCoro::Task<void> captureInitialAcquisition();
    static QCoro::Task<void> captureAcquisitionUrl(QString link);
    static std::optional<AcquisitionData> parseAcquisitionUrl(const QString& link);
    // The campaign data captureAcquisitionUrl kept in the store, in the order kept; none when
    // what is kept is no JSON object.
    static AcquisitionData acquisition(const PreferenceStore& prefs);

    // A random (version 4) UUID from the system's secure random source.
    static QString eventId();

    // Test seam: the operating system's version text; nullopt restores the platform's own.
    static void setOsVersionForTest(std::optional<QString> text);

private:
    static QCoro::Task<bool> post(Json record, QString token);
    static void enqueue(PreferenceStore& prefs, const Json& record);
    static Json buildEvent(const QString& event, const Json& fields, const PreferenceStore& prefs);
    static QString osVersionText();
};
