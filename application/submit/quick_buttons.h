#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One row of the incident-type list.
struct IncidentType {
    qint64 id = 0;
    QString name; // as received, untrimmed

    static IncidentType fromJson(const Json& map);
};

// The rows of an incident-types reply body: an object's "types" list or a list itself; rows
// without a positive id or with a blank name are dropped.
QList<IncidentType> incidentTypesFromReply(const Json& decoded);

struct QuickDispatchButtonConfig {
    int slot = 0;
    QString label;
    qint64 incidentTypeId = 0;
    QString icon;
    bool enabled = true;

    static QuickDispatchButtonConfig fromJson(const Json& map);
    // As fromJson; a row without a positive slot takes its position.
    static QuickDispatchButtonConfig fromServerMap(const Json& map, int position);
    Json toJson() const;
    // The row uploaded to the server: the blank label replaced by "Quick <slot>".
    Json toServerJson() const;
    QuickDispatchButtonConfig copy() const { return *this; }

    bool operator==(const QuickDispatchButtonConfig&) const = default;
};

namespace QuickButtons {
inline constexpr int kSlots = 8;

struct DefaultRow {
    QString label;
    QString icon;
    QStringList needles;
};
// The eight default rows, row n for slot n + 1.
const QList<DefaultRow>& defaults();

// A lenient flag: none for null or an unknown word.
std::optional<bool> boolAny(const Json* value);

// The id of the type that scores best for the needles, none without any hit.
std::optional<qint64> findTypeIdByNeedles(const QList<IncidentType>& types,
                                          const QStringList& needles);
QList<QuickDispatchButtonConfig> defaultsFromTypes(const QList<IncidentType>& types);
// Exactly eight buttons, slots 1..8.
QList<QuickDispatchButtonConfig> normalize(const QList<QuickDispatchButtonConfig>& buttons);

// The stored local form: a JSON array of toJson objects.
QString encodeLocal(const QList<QuickDispatchButtonConfig>& buttons);
// The objects of a stored array; anything unreadable gives none.
QList<QuickDispatchButtonConfig> decodeLocal(const QString& stored);

// The buttons the quick-buttons box offers: enabled with a type.
QList<QuickDispatchButtonConfig> visible(const QList<QuickDispatchButtonConfig>& buttons);
} // namespace QuickButtons
