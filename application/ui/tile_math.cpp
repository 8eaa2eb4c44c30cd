/*
 * Converts between degrees and world pixels in the Web Mercator projection, and works out from
 * that which tiles cover a view and which camera suits a set of points. World pixels start at the
 * top left corner, at longitude -180, and the world doubles in size with each zoom level. toWorld
 * and fromWorld undo each other within the latitude limit, and the tile functions build on them.
 * Nothing here keeps state between calls.
 */
#include "ui/tile_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TileMath {

bool isValid(const LatLng& point)
{
    return std::isfinite(point.lat) && std::isfinite(point.lng) && std::abs(point.lat) <= 90.0 &&
           std::abs(point.lng) <= 180.0;
}

double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

QPointF toWorld(const LatLng& point, double zoom)
{
    const double size = worldSize(zoom);
    // At a pole the sine reaches 1 or -1 and the logarithm below has no finite value, hence the
    // clamp. Longitude is not wrapped: 190 gives an x beyond the world's width.
    const double lat = std::clamp(point.lat, -kMaxLatitude, kMaxLatitude);
    const double x = (point.lng + 180.0) / 360.0 * size;
    const double sinLat = std::sin(lat * std::numbers::pi / 180.0);
    const double y =
        (0.5 - std::log((1.0 + sinLat) / (1.0 - sinLat)) / (4.0 * std::numbers::pi)) * size;
    return {x, y};
}

LatLng fromWorld(const QPointF& world, double zoom)
{
    const double size = worldSize(zoom);
    const double lng = world.x() / size * 360.0 - 180.0;
    // The inverse of the formula in toWorld: half the height gives n = 0 and the equator, and y =
    // 0 gives n = pi, about 85.05 degrees north.
    const double n = std::numbers::pi * (1.0 - 2.0 * world.y() / size);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {lat, lng};
}

int wrapColumn(int x, int zoom)
{
    const int count = 1 << zoom;
    // The remainder keeps the sign of x: at zoom 3, -1 stays -1 and becomes column 7, while 8
    // becomes 0.
    const int wrapped = x % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

TileId tileAt(const LatLng& point, int zoom)
{
    zoom = std::clamp(zoom, 0, kMaxTileZoom);
    const QPointF world = toWorld(point, zoom);
    const int count = 1 << zoom;
    // Longitude 180 falls exactly on the world's right edge, one column too far; the clamp puts it
    // into the last column.
    const int x = std::clamp(static_cast<int>(std::floor(world.x() / kTileSize)), 0, count - 1);
    const int y = std::clamp(static_cast<int>(std::floor(world.y() / kTileSize)), 0, count - 1);
    return {zoom, x, y};
}

LatLng tileOrigin(const TileId& tile)
{
    return fromWorld(QPointF(tile.x * double(kTileSize), tile.y * double(kTileSize)), tile.z);
}

double clampZoom(double zoom, double minZoom, double maxZoom)
{
    // Infinity gives the minimum as well, not the nearer limit.
    if (!std::isfinite(zoom)) {
        return minZoom;
    }
    return std::clamp(zoom, minZoom, maxZoom);
}

int tileZoomFor(double zoom)
{
    return static_cast<int>(std::lround(clampZoom(zoom, kMinZoom, kMaxTileZoom)));
}

QList<TileId> tilesCovering(const LatLng& centre, double zoom, const QSizeF& size)
{
    const int z = tileZoomFor(zoom);
    // Everything is laid out in world pixels of the tile level, the view scaled into them.
    const double scale = std::exp2(zoom - z);
    // At zoom 12.5 the level is 13 and the scale about 0.71, so a view 360 wide covers about 509
    // world pixels.
    const QPointF middle = toWorld(centre, z);
    const double halfW = size.width() / scale / 2.0;
    const double halfH = size.height() / scale / 2.0;
    const int count = 1 << z;
    // Columns may run below zero or past the last one and are wrapped later; rows are cut to the
    // world, which does not repeat vertically.
    const int x0 = static_cast<int>(std::floor((middle.x() - halfW) / kTileSize));
    // The far edges are exclusive: a view that ends on a tile border needs no tile beyond it.
    const int x1 = static_cast<int>(std::ceil((middle.x() + halfW) / kTileSize)) - 1;
    const int y0 = std::max(0, static_cast<int>(std::floor((middle.y() - halfH) / kTileSize)));
    const int y1 =
        std::min(count - 1, static_cast<int>(std::ceil((middle.y() + halfH) / kTileSize)) - 1);
    struct Ranked {
        TileId tile;
        double distance;
    };
    QList<Ranked> ranked;
    QList<TileId> seen;
    // A view wider than the world would list a column twice.
    const int lastX = std::min(x1, x0 + count - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= lastX; ++x) {
            const TileId tile{z, wrapColumn(x, z), y};
            // The distance uses the unwrapped column, so a tile across the antimeridian ranks by
            // where it is shown.
            const double dx = (x + 0.5) * kTileSize - middle.x();
            const double dy = (y + 0.5) * kTileSize - middle.y();
            ranked.append({tile, dx * dx + dy * dy});
        }
    }
    // Nearest tiles come first, so a caller that requests them in order starts at the middle;
    // equal distances keep row order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.distance < b.distance; });
    QList<TileId> out;
    out.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        out.append(r.tile);
    }
    return out;
}

double fitZoomForSpread(double spreadDegrees)
{
    // The bounds are exclusive: a spread of exactly 0.06 already takes the next, wider view.
    if (spreadDegrees < 0.06) {
        return 12.5;
    }
    if (spreadDegrees < 0.14) {
        return 11.3;
    }
    if (spreadDegrees < 0.35) {
        return 10.1;
    }
    return 8.9;
}

std::optional<Camera> cameraFit(const QList<LatLng>& points)
{
    if (points.isEmpty()) {
        return std::nullopt;
    }
    double latSum = 0;
    double lngSum = 0;
    for (const LatLng& p : points) {
        latSum += p.lat;
        lngSum += p.lng;
    }
    const LatLng centre{latSum / points.size(), lngSum / points.size()};
    double spread = 0;
    for (const LatLng& p : points) {
        // The spread is measured from the mean, not across the whole group: (50.00, 14.00) and
        // (50.04, 14.10) each lie 0.02 + 0.05 = 0.07 from it, which gives zoom 11.3. A single
        // point has spread 0 and gets 12.5.
        spread = std::max(spread, std::abs(p.lat - centre.lat) + std::abs(p.lng - centre.lng));
    }
    return Camera{centre, fitZoomForSpread(spread)};
}

} // namespace TileMath
