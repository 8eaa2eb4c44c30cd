/*
 * Reads incident types and quick-button rows from JSON, writes the rows back, and builds the full
 * set of eight buttons. The readers accept several spellings of a key and fall back to a value
 * instead of failing. Rows come out of decodeLocal() and fromServerMap() with duplicates and gaps
 * still in them, and normalize() turns such a list into slots 1 to 8. A type id of 0 stands for no
 * type throughout, and visible() leaves such buttons out.
 */
#include "submit/quick_buttons.h"

#include "backend/json_read_flags.h"

#include <QHash>

using namespace JsonRead;

namespace {

// The value is parsed from its trimmed text form. A missing or null value, or text that does not
// parse, gives none, which the callers here turn into 0.
std::optional<qint64> integerOf(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    const auto text = textForm(value);
    return text ? parseIntText(trim(*text)) : std::nullopt;
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

IncidentType IncidentType::fromJson(const Json& map)
{
    IncidentType t;
    // An unreadable id becomes 0, which incidentTypesFromReply() then drops.
    t.id = integerOf(firstOf(map, {"id", "typeid", "incident_type_id"})).value_or(0);
    t.name = textOrEmpty(firstOf(map, {"name", "typename", "incident_type", "type"}));
    return t;
}

QList<IncidentType> incidentTypesFromReply(const Json& decoded)
{
    const Json* list = nullptr;
    if (decoded.is_array()) {
        list = &decoded;
    } else if (const auto* types = member(decoded, "types"); types && types->is_array()) {
        list = types;
    }
    QList<IncidentType> out;
    if (!list) {
        return out;
    }
    for (const auto& row : *list) {
        if (!row.is_object()) {
            continue;
        }
        auto t = IncidentType::fromJson(row);
        // The trim serves the test alone; the name is kept as received.
        if (t.id > 0 && !trim(t.name).isEmpty()) {
            out.append(std::move(t));
        }
    }
    return out;
}

QuickDispatchButtonConfig QuickDispatchButtonConfig::fromJson(const Json& map)
{
    QuickDispatchButtonConfig b;
    b.slot = int(integerOf(firstOf(map, {"slot", "position"})).value_or(0));
    b.label = textOrEmpty(firstOf(map, {"label", "name", "title"}));
    b.incidentTypeId =
        integerOf(firstOf(map, {"incident_type_id", "type_id", "incidentTypeId"})).value_or(0);
    const auto* icon = firstOf(map, {"icon", "sf_symbol"});
    // The fallback applies only when no icon is found. An icon that is present but blank stays
    // blank here, and normalize() later gives it the slot's default.
    b.icon = icon ? textOrEmpty(icon) : s("flash_on");
    // A flag that is missing or not understood counts as enabled.
    b.enabled = QuickButtons::boolAny(firstOf(map, {"enabled", "active"})).value_or(true);
    return b;
}

QuickDispatchButtonConfig QuickDispatchButtonConfig::fromServerMap(const Json& map, int position)
{
    auto b = fromJson(map);
    // With position 3, a row without a slot gets slot 3, while one that says 5 keeps 5. Positions
    // have to start at 1, since normalize() skips slots below that.
    if (b.slot <= 0) {
        b.slot = position;
    }
    return b;
}

// The keys are ones that fromJson() looks for, and boolAny() reads the 1 or 0 back as a flag, so a
// stored row can be read again.
Json QuickDispatchButtonConfig::toJson() const
{
    Json j = Json::object();
    j["slot"] = slot;
    j["label"] = label.toStdString();
    j["incident_type_id"] = incidentTypeId;
    j["icon"] = icon.toStdString();
    j["enabled"] = enabled ? 1 : 0;
    return j;
}

Json QuickDispatchButtonConfig::toServerJson() const
{
    auto j = toJson();
    const auto trimmed = trim(label);
    j["label"] = (trimmed.isEmpty() ? QStringLiteral("Quick %1").arg(slot) : trimmed).toStdString();
    return j;
}

// Built on the first call and shared afterwards. It needs at least kSlots rows, because
// defaultsFromTypes() and normalize() index it by slot without checking its size.
const QList<QuickButtons::DefaultRow>& QuickButtons::defaults()
{
    static const QList<DefaultRow> rows = {
        {s("MVA"), s("directions_car"), {s("mva"), s("mvc"), s("motor vehicle"), s("accident")}},
        {s("MVA vs Ped"), s("directions_walk"), {s("pedestrian"), s("vs ped")}},
        {s("MVA Rollover"), s("car_crash"), {s("rollover")}},
        {s("MVA/Moto"), s("two_wheeler"), {s("motorcycle"), s("mva/moto")}},
        {s("Vehicle Fire"), s("local_fire_department"), {s("vehicle fire"), s("car fire")}},
        {s("Misc Fire"),
         s("local_fire_department"),
         {s("fire"), s("working fire"), s("structure fire")}},
        {s("Working Fire"), s("local_fire_department"), {s("working fire"), s("structure fire")}},
        {s("Tree/Wires"), s("bolt"), {s("wires"), s("tree")}},
    };
    return rows;
}

std::optional<bool> QuickButtons::boolAny(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number_integer() || value->is_number_unsigned()) {
        return value->get<qint64>() != 0;
    }
    if (value->is_number_float()) {
        // The fraction is cut off before the test: 0.5 reads as false, 1.5 as true.
        return qint64(value->get<double>()) != 0;
    }
    return flagText(trim(textOrEmpty(value)), YesNo | YN);
}

// Each needle adds to a type's score, 100 for the whole name and 10 for a part of it, ignoring
// case. With the needles "fire", "working fire" and "structure fire", the type "Fire" scores 100
// and "Working Fire" 10 + 100 = 110, so the second wins.
std::optional<qint64> QuickButtons::findTypeIdByNeedles(const QList<IncidentType>& types,
                                                        const QStringList& needles)
{
    std::optional<qint64> best;
    int bestScore = 0;
    for (const auto& type : types) {
        const auto name = trim(type.name.toLower());
        int score = 0;
        bool hit = false;
        for (const auto& raw : needles) {
            const auto needle = trim(raw.toLower());
            if (needle.isEmpty()) {
                continue;
            }
            if (name == needle) {
                score += 100;
                hit = true;
            } else if (name.contains(needle)) {
                score += 10;
                hit = true;
            }
        }
        // The strict comparison lets the earlier type in the list win a tie.
        if (hit && (!best || score > bestScore)) {
            best = type.id;
            bestScore = score;
        }
    }
    return best;
}

QList<QuickDispatchButtonConfig> QuickButtons::defaultsFromTypes(const QList<IncidentType>& types)
{
    QList<QuickDispatchButtonConfig> out;
    for (int i = 0; i < kSlots; ++i) {
        const auto& row = defaults().at(i);
        QuickDispatchButtonConfig b;
        b.slot = i + 1;
        b.label = row.label;
        b.icon = row.icon;
        // Slots are matched independently, so two of them may get the same type. A slot without a
        // match stays in the list, disabled and with id 0, which keeps the count at eight.
        b.incidentTypeId = findTypeIdByNeedles(types, row.needles).value_or(0);
        b.enabled = b.incidentTypeId > 0;
        out.append(b);
    }
    return out;
}

QList<QuickDispatchButtonConfig>
QuickButtons::normalize(const QList<QuickDispatchButtonConfig>& buttons)
{
    QHash<int, QuickDispatchButtonConfig> bySlot;
    for (const auto& b : buttons) {
        if (b.slot > 0) {
            // Inserting replaces, so the last of several rows with one slot wins. Slots above
            // kSlots are stored too, but the loop below never looks them up.
            bySlot.insert(b.slot, b);
        }
    }
    QList<QuickDispatchButtonConfig> out;
    for (int n = 1; n <= kSlots; ++n) {
        const auto& row = defaults().at(n - 1);
        QuickDispatchButtonConfig b;
        b.slot = n;
        const auto it = bySlot.constFind(n);
        // A slot nobody configured gets the default label and icon but stays disabled, since no
        // types are at hand here to match it with.
        if (it == bySlot.constEnd()) {
            b.label = row.label;
            b.icon = row.icon;
            b.incidentTypeId = 0;
            b.enabled = false;
        } else {
            const auto label = trim(it->label);
            b.label = label.isEmpty() ? row.label : label;
            b.icon = trim(it->icon).isEmpty() ? row.icon : it->icon;
            b.incidentTypeId = it->incidentTypeId;
            b.enabled = it->enabled;
        }
        out.append(b);
    }
    return out;
}

QString QuickButtons::encodeLocal(const QList<QuickDispatchButtonConfig>& buttons)
{
    Json list = Json::array();
    for (const auto& b : buttons) {
        // The local form keeps a blank label blank, unlike toServerJson().
        list.push_back(b.toJson());
    }
    return dump(list);
}

// An empty result means nothing usable was stored; defaults are not filled in here.
QList<QuickDispatchButtonConfig> QuickButtons::decodeLocal(const QString& stored)
{
    QList<QuickDispatchButtonConfig> out;
    const auto text = trim(stored);
    if (text.isEmpty()) {
        return out;
    }
    const auto decoded = parse(text);
    if (!decoded || !decoded->is_array()) {
        return out;
    }
    for (const auto& item : *decoded) {
        if (item.is_object()) {
            out.append(QuickDispatchButtonConfig::fromJson(item));
        }
    }
    return out;
}

QList<QuickDispatchButtonConfig>
QuickButtons::visible(const QList<QuickDispatchButtonConfig>& buttons)
{
    QList<QuickDispatchButtonConfig> out;
    for (const auto& b : buttons) {
        // Both tests are needed: fromJson() enables a row by default even when it has no type.
        // Slot numbers are kept, so the result may run 1, 4, 5.
        if (b.enabled && b.incidentTypeId > 0) {
            out.append(b);
        }
    }
    return out;
}
