#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The statistics the dashboard shows, read leniently from the stats endpoint's body: whatever
// part is missing or of another shape reads as zero, empty or absent, never as a failure.
struct DashboardResponse {
    struct Today {
        qint64 incidentCount = 0;
        bool operator==(const Today&) const = default;
    };
    struct Mtd {
        QString start;
        qint64 incidentCount = 0;
        bool operator==(const Mtd&) const = default;
    };
    struct Compare {
        std::optional<qint64> todayPrevMonthSameTime;
        static Compare from(const Json& object);
        bool operator==(const Compare&) const = default;
    };
    struct TopDispatcher {
        QString name; // as sent, never blank
        qint64 incidents = 0;
        qint64 userLevel = 0;
        bool premium = false;
        static std::optional<TopDispatcher> from(const Json& object);
        bool operator==(const TopDispatcher&) const = default;
    };
    struct ByType {
        QString type; // as sent, never blank
        qint64 count = 0;
        static std::optional<ByType> from(const Json& object);
        bool operator==(const ByType&) const = default;
    };

    QString generatedAt;
    Today today;
    Mtd mtd;
    Compare compare;
    QList<TopDispatcher> topDispatchers;
    QList<ByType> byType;

    static DashboardResponse empty() { return {}; }
    // Never fails: text that is not a JSON object gives the empty record.
    static DashboardResponse decodeBody(const QString& body);
    // Why a reply answered with 200 holds no statistics: it is not JSON (an error page), not a
    // JSON object, or an object whose "success" (else "ok") says it failed. None for a stats
    // object, whatever its parts hold.
    static std::optional<QString> failureOf(const QString& body);

    bool operator==(const DashboardResponse&) const = default;
};

namespace DashboardStats {

// An integer read from text: optional sign and decimal digits, or a "0x" hexadecimal number,
// surrounding blanks ignored; nullopt for anything else ("12.5", "").
std::optional<qint64> parseLooseInteger(const QString& text);
// Any count of the stats body: null 0, an integer itself, a real number truncated toward zero,
// anything else through its text (0 when it does not read as an integer).
qint64 intish(const Json& value);
qint64 intish(const Json* value);

inline const QString mva = QStringLiteral("MVA");
inline const QString fire = QStringLiteral("Fire");
inline const QString ems = QStringLiteral("EMS");
inline const QString other = QStringLiteral("Other");

// The summary bucket of an incident type: vehicle fragments are tested before fire ones, so a
// vehicle fire counts as a crash.
QString bucketForType(const QString& type);
// Every bucket with the sum of its types' counts, all four present.
QMap<QString, qint64> bucketCounts(const QList<DashboardResponse::ByType>& byType);

} // namespace DashboardStats
