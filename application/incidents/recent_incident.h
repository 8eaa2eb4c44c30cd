#pragma once

#include "backend/json_read.h"
#include "platform/home_state.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

// The outside services the navigation links go to.
namespace NavigationHosts {
inline const QString waze = QStringLiteral("waze.com");
inline const QString googleMaps = QStringLiteral("www.google.com");
} // namespace NavigationHosts

// The feed's categories, in the order of the filter bar.
enum class IncidentFilter { all, fire, ems, police, other };

inline constexpr IncidentFilter kIncidentFilters[] = {IncidentFilter::all, IncidentFilter::fire,
                                                      IncidentFilter::ems, IncidentFilter::police,
                                                      IncidentFilter::other};

// "IncidentFilter." followed by the value's name.
QString toString(IncidentFilter filter);

// One responding agency of an incident; every field is present, possibly empty.
struct ResponderRow {
    QString name;
    QString code;
    QString role; // "primary", "mutual_aid" or ""
    QString kind; // "fire", "police", "ems" or ""

    bool operator==(const ResponderRow&) const = default;
};

// The light incident record of the Recent tab, read leniently from the last-24-hours list.
// Nothing changes it once made; every derived value is computed on each call.
struct RecentIncident {
    qint64 id = 0;
    QString nic;
    QString type;
    QString text;
    QString notes;
    QString street;
    QString city;
    QString county;
    QString state;
    QString time;
    QString agency;
    QList<ResponderRow> respondingDepartments;
    qint64 audioAttachmentCount = 0;
    bool hasAudioAttachments = false;
    QString lat;
    QString lon;
    QString dispatcherLogin;
    qint64 dispatcherId = 0;
    qint64 coDispatcher = 0;
    QString screenName;
    QString dispatcherRealName;
    qint64 dispatcherLevel = 0;
    bool dispatcherPremium = false;
    QString approvalStatus;
    qint64 approvedByUserId = 0;
    QString approvedByName;
    qint64 approvedByLevel = 0;
    QStringList approvalReasonMessages;

    // Never fails: every field has a fallback.
    static RecentIncident fromJson(const Json& object);

    // The readers fromJson uses on single values.
    static QString s(const Json* value);
    static qint64 i(const Json* value);
    static bool b(const Json* value);
    static QList<ResponderRow> deptRows(const Json* value);
    static QString agencyOf(const Json& object);
    static QString normalizeResponderRole(const Json* value);
    static QString normalizeResponderKind(const Json* value);

    std::optional<std::pair<double, double>> latLon() const;
    QString locationLine() const;
    QString navQuery() const;
    QString navLabel() const { return locationLine(); }
    qint64 sortKey() const;
    QString latestUpdatePreview() const;
    QString timeShort() const;
    bool hasResponderRoleSplit() const;
    QString primaryResponderSummary() const;
    QString mutualAidResponderSummary() const;
    QString policeResponderSummary() const;
    QString emsResponderSummary() const;
    // The departments the record holds that none of the four summaries names (a fire department
    // without a role, one of no kind), each once, in order.
    QStringList otherResponderNames() const;
    // The responder lines a card or a page shows, caption and text, in order: the four summaries
    // that are not empty, then "Responding Departments: " with every department none of them
    // names (the agency text first when there is no summary at all).
    QList<std::pair<QString, QString>> responderLines() const;
    QString dispatcherPublicLabel() const;
    QString dispatcherPrivateLabel() const;
    QString approverLabel() const;

    QStringList roleNames(const QString& role) const;
    QStringList kindNames(const QString& kind) const;
    static QString summarizeNames(const QStringList& names);

    bool operator==(const RecentIncident&) const = default;
};

QUrl buildWazeUri(const RecentIncident& incident);
QUrl buildGoogleMapsUri(const RecentIncident& incident);
// The clock time of a creation time text ("2:07 PM"), without any zone conversion.
QString formatRecentIncidentTime(const QString& time);

// Every UTF-8 byte except ASCII letters, digits and - _ . ! ~ * ' ( ) as %XX; a blank is "%20".
QString percentEncodeComponent(const QString& text);
// The shortest decimal form that reads back as the same number, with ".0" for whole numbers.
QString coordinateText(double value);
