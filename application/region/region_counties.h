#pragma once

#include <QString>
#include <QStringList>

// The service region's counties, their neighbours and its home state: configuration of the
// region, never loaded from the backend. Below every area, so that each one reaches the same
// table.
namespace RegionCounties {
// The 14 counties offered wherever a county is chosen, in the order they are offered.
const QStringList& all();
// Whether a state field names the home state (its code, trimmed, in any case).
bool isHomeState(const QString& state);
} // namespace RegionCounties

class AdjacentCountiesZel {
public:
    AdjacentCountiesZel() = delete;

    // The neighbours of a county in the table's order; the name is looked up exactly (with
    // case) after trimming; anything that is not a key gives an empty list.
    static const QStringList& adjacentTo(const QString& county);
    // Every county that has an entry, for checks of the table itself.
    static QStringList keys();
};
