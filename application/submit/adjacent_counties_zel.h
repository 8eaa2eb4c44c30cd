#pragma once

#include <QString>
#include <QStringList>

// The service region's counties and their neighbours: configuration of the region, never loaded
// from the backend.
namespace RegionCounties {
// The 14 counties offered wherever a county is chosen, in the order they are offered.
const QStringList& all();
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
