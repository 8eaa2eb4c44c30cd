#pragma once

#include "backend/json_read.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// The records of the scanner service. Each reads one JSON object leniently and never fails:
// where several keys name one field, a later key is consulted only when every earlier one is
// absent or null, so an empty text under an earlier key reads as "no value".

struct ScannerCall {
    qint64 callId = 0;
    std::optional<qint64> assetId;
    std::optional<qint64> channelId;
    std::optional<QString> talkgroupName;
    std::optional<QString> channelDisplayName;
    std::optional<QString> channelName;
    std::optional<QString> talkgroupLabel;
    std::optional<QString> countyName;
    std::optional<QString> summary;
    std::optional<QString> radioAlias;
    std::optional<QString> radioId;
    std::optional<QString> talkgroupId;
    std::optional<QString> startedAt; // the server's text, unconverted
    std::optional<QString> audioUrl;
    bool audioAvailable = false;
    bool tonesDetected = false;

    static ScannerCall fromJson(const Json& object);

    QString resolvedChannelName() const;
    std::optional<QString> secondaryChannelLabel() const;
    std::optional<QString> resolvedCountyName() const;
    // "9:05 AM" in local time; the raw text when it is no time.
    std::optional<QString> localStartedTime() const;

    static std::optional<qint64> toNullableInt(const Json* value);
    static bool toBool(const Json* value);

    bool operator==(const ScannerCall&) const = default;
};
// Carried to the page opened for a call (the submit form) through the page registry.
Q_DECLARE_METATYPE(ScannerCall)

struct ScannerChannel {
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> label;
    std::optional<QString> sourceName;
    std::optional<QString> countyName;
    std::optional<QString> agencyType;
    std::optional<QString> talkgroupId;
    std::optional<QString> groupLevel1;
    std::optional<QString> groupLevel2;
    std::optional<QString> groupLevel3;

    static ScannerChannel fromJson(const Json& object);

    QString resolvedDisplayName() const;
    std::optional<QString> resolvedCountyName() const;
    // "EMS", "Police", "Fire" or "Other".
    QString resolvedServiceGroup() const;

    static std::optional<QString> toStringOrNull(const Json* value);

    bool operator==(const ScannerChannel&) const = default;
};

struct ScannerQueueMeta {
    qint64 autoplayAfterCallId = 0; // 0: no bound
    std::optional<qint64> autoReleasedHoldChannelId;
    bool toneLatchActive = false;
    qint64 toneLatchStartCallId = 0;

    static ScannerQueueMeta fromJson(const Json& object);

    bool operator==(const ScannerQueueMeta&) const = default;
};

struct ScannerQueueState {
    std::optional<ScannerCall> current;
    QList<ScannerCall> queue;
    qint64 queueCount = 0;
    std::optional<qint64> holdChannelId;
    std::optional<qint64> manualCallId;
    QList<qint64> monitoredChannelIds;
    QString playbackMode = QStringLiteral("normal"); // "normal" or "tones_only"
    std::optional<ScannerQueueMeta> meta;

    static ScannerQueueState fromJson(const Json& object);

    bool operator==(const ScannerQueueState&) const = default;
};

// A backup stream of a main dispatch channel, offered while the service counts it as down.
struct ScannerMainChannelFallback {
    qint64 channelId = 0;
    QString channelName = QStringLiteral("Main dispatch channel");
    bool active = false;
    QString provider = QStringLiteral("Broadcastify");
    std::optional<QString> feedName;
    std::optional<QString> feedPageUrl;
    std::optional<QString> streamUrl;
    QString attribution = QStringLiteral("Audio provided by Broadcastify");

    static ScannerMainChannelFallback fromJson(const Json& object);
    // The flag rule of ScannerCall::toBool, without "yes".
    static bool boolOf(const Json* value);

    bool operator==(const ScannerMainChannelFallback&) const = default;
};

// The backend's answer to a listener report: whether listening is refused ("allowed": false),
// and whether its command says to go back from the backup stream to the main channel, with the
// command's number to acknowledge (none when its id is no whole number).
struct ScannerListenerAnswer {
    bool refused = false;
    bool returnToPrimary = false;
    std::optional<qint64> commandId;

    // None for a body that is no JSON object.
    static std::optional<ScannerListenerAnswer> fromText(const QString& body);
};

// One incident of the attach sheet, read from the backend's raw incident object.
struct MediaAttachIncident {
    qint64 incidentId = 0; // 0: shown, but cannot be chosen
    QString title;
    QString details;
    QString meta; // NIC, city, county and time, the empty ones left out

    static MediaAttachIncident fromJson(const Json& object);
};

// Module helpers shared by the records and their callers.
namespace ScannerText {
// A local time for a service time stamp: with "Z" or an offset converted from that zone,
// otherwise read as local time ("2026-03-14 14:03:07" included); nullopt when it is no time.
std::optional<QDateTime> parseScannerTimestamp(const QString& text);
// "nORTH  station" -> "North Station"; a text without words is returned unchanged.
QString titleCase(const QString& text);
// The lower-case county names of the service region, in the order they are searched.
const QStringList& countyWords();
} // namespace ScannerText
