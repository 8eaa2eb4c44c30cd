#pragma once

#include "scanner/scanner_models.h"
#include "submit/quick_buttons.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// An agency row of the submit screen. Empty code, county or centre texts mean "none".
struct Department {
    QString id; // the code when there is one, else the name: the key of selections and roles
    QString name;
    QString code;
    QString county;
    QString dispatchCenter;

    // Read from an agency row of the directory (agency_directory.cpp).
    static Department fromJson(const Json& row);
};

// A set of texts that remembers the order they were added in: which agency was chosen first
// decides the primary fire department and the order the codes are sent in.
class OrderedIdSet {
public:
    OrderedIdSet() = default;
    OrderedIdSet(std::initializer_list<QString> ids)
    {
        for (const auto& id : ids) {
            insert(id);
        }
    }
    void insert(const QString& id)
    {
        if (!m_ids.contains(id)) {
            m_ids.append(id);
        }
    }
    bool remove(const QString& id) { return m_ids.removeOne(id); }
    bool contains(const QString& id) const { return m_ids.contains(id); }
    qsizetype size() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    void clear() { m_ids.clear(); }
    const QStringList& values() const { return m_ids; }
    QStringList::const_iterator begin() const { return m_ids.cbegin(); }
    QStringList::const_iterator end() const { return m_ids.cend(); }
    bool operator==(const OrderedIdSet&) const = default;

private:
    QStringList m_ids;
};

// The whole submit form as data: one sub-struct per facet, so that a facet reads and writes its
// own part and the payload builders read all of it. Nothing here knows a widget; the screen
// draws from it and the controller changes it.
struct SubmitForm {
    static inline const QStringList kDefaultBlockOrder = {
        QStringLiteral("county"),      QStringLiteral("dispatch_center"),
        QStringLiteral("departments"), QStringLiteral("incident_type"),
        QStringLiteral("location"),
    };

    struct Location {
        QString street;
        QString city;
        QString state; // starts as the home state's code
        QString zip;   // filled only by an address recommendation; never shown nor sent
        bool zipLocked = false;
        QStringList citySuggestions;
        QString cityQuery;
    };

    struct County {
        QString name;
        QString fips;
        QString typeaheadValue;
        QString query;
        bool autoFromAddress = false;
    };

    struct DispatchCenter {
        QString name;
        QStringList directory;
        QMap<QString, QStringList> counties;
        QString typeaheadValue;
        QString query;
    };

    // One kind of responding agency (fire, police, EMS).
    struct AgencyKind {
        bool loading = false;
        std::optional<QString> error;
        QList<Department> agencies;
        OrderedIdSet selectedIds;
        QString query;
        QString typeaheadValue;
    };

    struct Agencies {
        AgencyKind fire;
        AgencyKind police;
        AgencyKind ems;
        QHash<QString, QString> fireRoles;
        QHash<QString, int> selectionOrder;
        int nextSelectionOrder = 0;
        bool includeOtherDispatchCenters = false;
        bool includeAdjacentCounties = false;

        bool anySelected() const
        {
            return !fire.selectedIds.isEmpty() || !police.selectedIds.isEmpty() ||
                   !ems.selectedIds.isEmpty();
        }
    };

    struct Types {
        bool loading = false;
        QList<IncidentType> types;
        // Why the last load of the types failed; empty once one succeeds.
        QString failure;
        qint64 selectedTypeId = 0;
        QString query;
        QList<QuickDispatchButtonConfig> quickButtons;
        bool quickButtonsLoaded = false;
    };

    struct Social {
        bool includeSocialMedia = true;
        bool socialOnly = false;
        bool postToVornOnly = false;
        bool postToOndrel = false;
        bool postToX = false;
        bool postToVornX = false;
        bool operator==(const Social&) const = default;
    };

    struct Audio {
        std::optional<ScannerCall> selectedCall;
        bool choicesLoading = false;
        int requestSeq = 0;
        std::optional<QString> county;
        std::optional<QString> choicesError;
        QList<ScannerCall> choices;
        QList<Json> suggestions; // from the last submission reply
    };

    struct Map {
        static constexpr double kDefaultLat = 42.8864;
        static constexpr double kDefaultLon = -78.8784;
        static constexpr double kDefaultZoom = 12.0;
        double lat = kDefaultLat;
        double lon = kDefaultLon;
        double zoom = kDefaultZoom;
        // A position search under way ("Use GPS").
        bool locating = false;
    };

    // What a loaded draft held that the form cannot show as a choice (agency codes outside the
    // loaded lists, a type id the loaded types lack). Kept as stored so that the next save of
    // the draft sends it back instead of dropping it.
    struct KeptFromDraft {
        qint64 typeId = 0;
        QStringList wantedCodes; // every agency code of the draft, in its order
        QStringList deptCodes;
        QStringList fireCodes;
        QStringList policeCodes;
        QStringList emsCodes;
        QList<Json> respondingRows;
        QHash<QString, QString> roles; // by upper-case code
        // The draft's dispatch centre when a complete load of its county did not name it.
        QString dispatchCenter;
        bool operator==(const KeptFromDraft&) const = default;
    };

    struct Draft {
        std::optional<qint64> loadedId;
        bool canEdit = true;
        bool canSubmit = true;
        bool busy = false;
        std::optional<QString> error;
        KeptFromDraft kept;
    };

    Location location;
    County county;
    DispatchCenter dispatchCenter;
    Agencies agencies;
    Types types;
    Social social;
    Audio audio;
    Map map;
    Draft draft;
    QString details;
    QStringList blockOrder = kDefaultBlockOrder;
    bool submitting = false;
    // The answer to the record sent by the submission under way is in (its outcome is being
    // told): closing the window no longer leaves it unknown.
    bool answered = false;
    // The last submission ended without an answer after its record went out: the incident may
    // have been published, and the form is not called unsent.
    bool outcomeUnknown = false;

    // The state field trimmed and upper-cased.
    QString state() const;
    // Whether the state field holds the home state: only then county, dispatch centre and
    // agencies exist for the incident.
    bool isHomeState() const;
};

// The facets a change touched, so the screen redraws only those.
enum class SubmitFacet : unsigned {
    Location = 1u << 0,
    County = 1u << 1,
    DispatchCenter = 1u << 2,
    Agencies = 1u << 3,
    Types = 1u << 4,
    Social = 1u << 5,
    Audio = 1u << 6,
    Map = 1u << 7,
    Draft = 1u << 8,
    Details = 1u << 9,
    Layout = 1u << 10,
    Actions = 1u << 11,
    All = (1u << 12) - 1,
};
inline unsigned operator|(SubmitFacet a, SubmitFacet b)
{
    return unsigned(a) | unsigned(b);
}
inline unsigned operator|(unsigned a, SubmitFacet b)
{
    return a | unsigned(b);
}
inline bool touches(unsigned facets, SubmitFacet f)
{
    return (facets & unsigned(f)) != 0;
}
