/*
 * Answers county and state questions for the service region from tables fixed in the code. Each
 * table is a function-local static built on first use and const from then on, so the references
 * handed out stay valid while the program runs. Neighbour lookups and the key list read the same
 * hash; the list of offered counties is kept separately.
 */
#include "region/region_counties.h"

#include "backend/json_read.h"
#include "platform/home_state.h"

#include <QHash>

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Each direction is its own entry: a lookup never derives the reverse, so a new neighbour pair
// needs both rows edited.
const QHash<QString, QStringList>& table()
{
    // Two neighbours across the state line (Dearborn, Boone) are reached from the scope of the
    // border counties but are never offered as a county of their own.
    static const QHash<QString, QStringList> t = {
        {s("Hamilton"),
         {s("Butler"), s("Clermont"), s("Warren"), s("Brown"), s("Dearborn"), s("Boone")}},
        {s("Butler"), {s("Hamilton"), s("Warren"), s("Preble"), s("Dearborn")}},
        {s("Warren"), {s("Hamilton"), s("Butler"), s("Clermont"), s("Montgomery"), s("Greene")}},
        {s("Clermont"), {s("Hamilton"), s("Warren"), s("Brown"), s("Highland")}},
        {s("Montgomery"), {s("Warren"), s("Miami"), s("Darke")}},
        {s("Greene"), {s("Warren"), s("Clark"), s("Fayette"), s("Highland")}},
        {s("Clinton"), {s("Highland")}},
        {s("Preble"), {s("Butler"), s("Darke"), s("Dearborn")}},
        {s("Brown"), {s("Hamilton"), s("Clermont"), s("Highland"), s("Fayette"), s("Clark")}},
        {s("Highland"),
         {s("Brown"), s("Clinton"), s("Clermont"), s("Fayette"), s("Clark"), s("Greene")}},
        {s("Clark"), {s("Miami"), s("Fayette"), s("Greene"), s("Highland"), s("Brown")}},
        {s("Miami"), {s("Clark"), s("Montgomery"), s("Darke")}},
        {s("Darke"), {s("Montgomery"), s("Preble"), s("Miami")}},
        {s("Fayette"), {s("Clark"), s("Highland"), s("Greene"), s("Brown")}},
    };
    return t;
}

} // namespace

const QStringList& RegionCounties::all()
{
    static const QStringList counties = {
        s("Butler"),     s("Clermont"), s("Clinton"), s("Greene"),  s("Hamilton"),
        s("Montgomery"), s("Preble"),   s("Warren"),  s("Brown"),   s("Highland"),
        s("Clark"),      s("Miami"),    s("Darke"),   s("Fayette"),
    };
    return counties;
}

bool RegionCounties::isHomeState(const QString& state)
{
    // Only the field is upper-cased, so the constant must itself be upper case to match.
    return JsonRead::trim(state).toUpper() == HomeState::code;
}

const QStringList& AdjacentCountiesZel::adjacentTo(const QString& county)
{
    static const QStringList none;
    const auto it = table().constFind(county.trimmed());
    // Both branches name stored lists, so no reference to a temporary is returned.
    return it == table().constEnd() ? none : *it;
}

QStringList AdjacentCountiesZel::keys()
{
    // QHash keeps no fixed order, so sort the result before comparing it.
    return table().keys();
}
