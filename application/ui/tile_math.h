#pragma once

#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

// Web Mercator arithmetic of the raster tile map, free of widgets. "World pixels" at a zoom are
// the pixels of the whole map drawn at that zoom: 256 × 2^zoom square, x east from longitude
// -180, y south from the northern edge of the projection (about latitude 85.05).
namespace TileMath {

inline constexpr int kTileSize = 256;
inline constexpr double kMinZoom = 0.0;
// Tile servers have no tiles beyond this level; the view enlarges these further.
inline constexpr int kMaxTileZoom = 19;
inline constexpr double kMaxViewZoom = 22.0;
inline constexpr double kMaxLatitude = 85.0511287798066;

struct LatLng {
    double lat = 0;
    double lng = 0;
    bool operator==(const LatLng&) const = default;
};

struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId&) const = default;
};

inline size_t qHash(const TileId& tile, size_t seed = 0)
{
    return qHashMulti(seed, tile.z, tile.x, tile.y);
}

// A coordinate the map can place: finite, latitude within ±90 and longitude within ±180.
bool isValid(const LatLng& point);

// The size of the world in pixels at a (fractional) zoom.
double worldSize(double zoom);
// Latitudes beyond the projection's edge are drawn at the edge.
QPointF toWorld(const LatLng& point, double zoom);
LatLng fromWorld(const QPointF& world, double zoom);

// The tile holding a coordinate at a whole zoom level.
TileId tileAt(const LatLng& point, int zoom);
// The coordinate of a tile's north-west corner.
LatLng tileOrigin(const TileId& tile);

double clampZoom(double zoom, double minZoom = kMinZoom, double maxZoom = kMaxViewZoom);
// The level whose tiles draw a view at this zoom: the nearest whole level, 0 to 19.
int tileZoomFor(double zoom);

// The tiles that cover a view of `size` pixels centred on `centre` at `zoom`, nearest to the
// centre first. Columns wrap around the antimeridian; rows beyond the poles are left out.
QList<TileId> tilesCovering(const LatLng& centre, double zoom, const QSizeF& size);
// A column outside 0 … 2^z−1 brought back into it (the world repeats east and west).
int wrapColumn(int x, int zoom);

struct Camera {
    LatLng centre;
    double zoom = 0;
};

// The camera that frames a set of points: centred on their mean; zoomed by the largest sum of
// the latitude and longitude distances from that centre: 12.5 below 0.06°, 11.3 below 0.14°,
// 10.1 below 0.35°, else 8.9. Nothing for no points.
std::optional<Camera> cameraFit(const QList<LatLng>& points);
double fitZoomForSpread(double spreadDegrees);

} // namespace TileMath
