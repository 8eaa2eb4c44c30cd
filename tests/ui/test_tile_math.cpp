/*
 * Checks the tile arithmetic with tables of inputs and expected results: coordinates to world
 * pixels and tiles, zoom limits, the tiles that cover a view, and the camera that fits a set of
 * points. QTest runs each function once per row of its matching _data function. The functions
 * under test are called directly, without a widget, network or application object.
 */
#include "ui/tile_math.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace TileMath;

Q_DECLARE_METATYPE(TileMath::TileId)
Q_DECLARE_METATYPE(TileMath::LatLng)

namespace QTest {
// Prints a tile as z/x/y when a comparison fails. QTest frees the result with delete[], so it has
// to come from qstrdup and not point into the temporary QByteArray.
template <> inline char* toString(const TileMath::TileId& t)
{
    return qstrdup(QByteArray::number(t.z) + '/' + QByteArray::number(t.x) + '/' +
                   QByteArray::number(t.y));
}
} // namespace QTest

class TestTileMath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coordinateToTile_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<TileId>("tile");
        QTest::newRow("origin at 0") << 0.0 << 0.0 << 0 << TileId{0, 0, 0};
        // At zoom 1 the world is 2 × 2 tiles and this point is the corner they share; a point on
        // an edge belongs to the tile that starts there.
        QTest::newRow("origin at 1 is south-east of the middle")
            << 0.0 << 0.0 << 1 << TileId{1, 1, 1};
        // The column is (−78.8784 + 180) / 360 · 1024 ≈ 287.6, cut down to 287.
        QTest::newRow("Buffalo at 10") << 42.8864 << -78.8784 << 10 << TileId{10, 287, 376};
        QTest::newRow("start camera at 9") << 42.9 << -78.75 << 9 << TileId{9, 144, 188};
        QTest::newRow("Sydney at 12") << -33.8688 << 151.2093 << 12 << TileId{12, 3768, 2457};
        QTest::newRow("London at 16") << 51.5074 << -0.1278 << 16 << TileId{16, 32744, 21792};
        // Longitude 180 would compute to column 4 of 0 to 3, so the column has to be clamped as
        // well as the row.
        QTest::newRow("north pole clamps to the top row") << 90.0 << 180.0 << 2 << TileId{2, 3, 0};
        QTest::newRow("south pole clamps to the bottom row")
            << -90.0 << -180.0 << 2 << TileId{2, 0, 3};
        // Zoom 19 has 2^19 = 524288 columns, and the origin starts the one at half of that,
        // 262144.
        QTest::newRow("zoom above 19 asks for 19")
            << 0.0 << 0.0 << 23 << TileId{19, 262144, 262144};
        QTest::newRow("negative zoom asks for 0") << 10.0 << 10.0 << -2 << TileId{0, 0, 0};
    }
    void coordinateToTile()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(int, zoom);
        QFETCH(TileId, tile);
        QCOMPARE(tileAt({lat, lng}, zoom), tile);
    }

    // A tile's corner lies on the tile itself, and world pixels turn back into the coordinate.
    void tileCornerAndRoundTrip_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("zoom");
        QTest::newRow("Buffalo at 8.8") << 42.8864 << -78.8784 << 8.8;
        QTest::newRow("southern, eastern at 19") << -33.8688 << 151.2093 << 19.0;
        QTest::newRow("antimeridian at 3") << 12.0 << 179.99 << 3.0;
    }
    void tileCornerAndRoundTrip()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(double, zoom);
        const LatLng back = fromWorld(toWorld({lat, lng}, zoom), zoom);
        QVERIFY(std::abs(back.lat - lat) < 1e-9);
        QVERIFY(std::abs(back.lng - lng) < 1e-9);
        // The round trip above uses the fractional zoom, but tiles exist at whole levels only, so
        // 8.8 is looked up at 9.
        const TileId tile = tileAt({lat, lng}, tileZoomFor(zoom));
        const LatLng corner = tileOrigin(tile);
        // The origin is the tile's north-west corner, so it can be neither south nor east of a
        // point inside the tile.
        QVERIFY(corner.lat >= lat && corner.lng <= lng);
        // The corner sits exactly on an edge, where rounding could pick a neighbour; stepping
        // 1e-9° south-east lands inside, since even a zoom-19 tile is about 0.0007° wide.
        QCOMPARE(tileAt({corner.lat - 1e-9, corner.lng + 1e-9}, tile.z), tile);
    }

    void zoomClamp_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("clamped");
        QTest::addColumn<int>("tileZoom");
        // Clamping keeps the fraction of the zoom, while the tile level is rounded to the nearest
        // whole one.
        QTest::newRow("inside") << 8.8 << 8.8 << 9;
        QTest::newRow("rounds down below the half") << 8.4 << 8.4 << 8;
        QTest::newRow("below 0") << -1.5 << 0.0 << 0;
        QTest::newRow("beyond 19 shows 19 enlarged") << 21.0 << 21.0 << 19;
        QTest::newRow("beyond the view's limit") << 30.0 << kMaxViewZoom << 19;
        // NaN fails both range comparisons, so a plain clamp could pass it on; it has to end as 0.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0 << 0;
    }
    void zoomClamp()
    {
        QFETCH(double, zoom);
        QFETCH(double, clamped);
        QFETCH(int, tileZoom);
        QCOMPARE(clampZoom(zoom), clamped);
        QCOMPARE(tileZoomFor(zoom), tileZoom);
    }

    void validCoordinates_data()
    {
        QTest::addColumn<LatLng>("point");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ordinary") << LatLng{42.9, -78.75} << true;
        // The limits themselves count as valid.
        QTest::newRow("edges") << LatLng{-90, 180} << true;
        QTest::newRow("latitude 91") << LatLng{91, 0} << false;
        QTest::newRow("longitude -181") << LatLng{0, -181} << false;
        QTest::newRow("infinite") << LatLng{std::numeric_limits<double>::infinity(), 0} << false;
    }
    void validCoordinates()
    {
        QFETCH(LatLng, point);
        QFETCH(bool, valid);
        QCOMPARE(isValid(point), valid);
    }

    void tilesCoveringAView_data()
    {
        QTest::addColumn<LatLng>("centre");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<TileId>>("expected");
        // The middle of tile 2/1/1.
        const LatLng middle = fromWorld(QPointF(1.5 * kTileSize, 1.5 * kTileSize), 2);
        // The view's edges coincide with the tile's, and tiles that only touch an edge must not be
        // listed.
        QTest::newRow("exactly one tile")
            << middle << 2.0 << QSizeF(256, 256) << QList<TileId>{{2, 1, 1}};
        QTest::newRow("half a tile each side, nearest first")
            << middle << 2.0 << QSizeF(512, 256) << QList<TileId>{{2, 1, 1}, {2, 0, 1}, {2, 2, 1}};
        // The view is wider than seven 256-pixel worlds, yet the single tile is listed once, not
        // per repetition.
        QTest::newRow("the whole world once at zoom 0")
            << LatLng{0, 0} << 0.0 << QSizeF(2000, 2000) << QList<TileId>{{0, 0, 0}};
        // Centred on column 3.5 and two tiles wide, the view reaches from 2.5 to 4.5; column 4
        // does not exist at zoom 2 and wraps to 0.
        const LatLng east = fromWorld(QPointF(3.5 * kTileSize, 1.5 * kTileSize), 2);
        QTest::newRow("wraps across the antimeridian")
            << east << 2.0 << QSizeF(512, 256) << QList<TileId>{{2, 3, 1}, {2, 2, 1}, {2, 0, 1}};
        // Level 2 tiles are drawn at 2^(1.6 − 2) ≈ 0.76 of their size, about 194 pixels, so a
        // 256-pixel view shows a strip of each neighbour. Equal distances are ordered by row, then
        // column: the four sides first, then the four corners.
        QTest::newRow("a fractional zoom uses the nearest level, scaled")
            << middle << 1.6 << QSizeF(256, 256)
            << QList<TileId>{{2, 1, 1}, {2, 1, 0}, {2, 0, 1}, {2, 2, 1}, {2, 1, 2},
                             {2, 0, 0}, {2, 2, 0}, {2, 0, 2}, {2, 2, 2}};
    }
    void tilesCoveringAView()
    {
        QFETCH(LatLng, centre);
        QFETCH(double, zoom);
        QFETCH(QSizeF, size);
        QFETCH(QList<TileId>, expected);
        QCOMPARE(tilesCovering(centre, zoom, size), expected);
    }

    // A spread equal to a limit already takes the wider zoom: 0.0599 gives 12.5, 0.06 gives 11.3.
    void fitZoomBySpread_data()
    {
        QTest::addColumn<double>("spread");
        QTest::addColumn<double>("zoom");
        QTest::newRow("one point") << 0.0 << 12.5;
        QTest::newRow("just below 0.06") << 0.0599 << 12.5;
        QTest::newRow("exactly 0.06") << 0.06 << 11.3;
        QTest::newRow("exactly 0.14") << 0.14 << 10.1;
        QTest::newRow("0.2") << 0.2 << 10.1;
        QTest::newRow("exactly 0.35") << 0.35 << 8.9;
        QTest::newRow("far apart") << 12.0 << 8.9;
    }
    void fitZoomBySpread()
    {
        QFETCH(double, spread);
        QFETCH(double, zoom);
        QCOMPARE(fitZoomForSpread(spread), zoom);
    }

    // The centre is the mean of the points, not the middle of their bounds. In the outlier row the
    // latitude is (3 · 42.0 + 43.2) / 4 = 42.3; the farthest point is then 0.9 away, which is past
    // 0.35 and gives 8.9.
    void cameraFitOfPoints_data()
    {
        QTest::addColumn<QList<LatLng>>("points");
        QTest::addColumn<LatLng>("centre");
        QTest::addColumn<double>("zoom");
        QTest::newRow("one point: on it, closest")
            << QList<LatLng>{{42.9, -78.75}} << LatLng{42.9, -78.75} << 12.5;
        // Spread: |0.1| + |0.1| = 0.2 for both points.
        QTest::newRow("two points 0.2 apart in sum")
            << QList<LatLng>{{42.8, -78.85}, {43.0, -78.65}} << LatLng{42.9, -78.75} << 10.1;
        // The farthest point decides, by latitude and longitude distances added.
        QTest::newRow("an outlier widens the view")
            << QList<LatLng>{{42.0, -78.0}, {42.0, -78.0}, {42.0, -78.0}, {43.2, -78.0}}
            << LatLng{42.3, -78.0} << 8.9;
    }
    void cameraFitOfPoints()
    {
        QFETCH(QList<LatLng>, points);
        QFETCH(LatLng, centre);
        QFETCH(double, zoom);
        const auto camera = cameraFit(points);
        // A failed QVERIFY returns from the test, so an empty result is not dereferenced below.
        QVERIFY(camera);
        QVERIFY(std::abs(camera->centre.lat - centre.lat) < 1e-9);
        QVERIFY(std::abs(camera->centre.lng - centre.lng) < 1e-9);
        QCOMPARE(camera->zoom, zoom);
    }

    // An empty list has no mean to centre on, so the result is empty instead of a default camera.
    void noPointsNoCamera() { QVERIFY(!cameraFit({})); }
};

// Runs without creating an application object, so a test added here cannot rely on an event loop
// or widgets.
QTEST_APPLESS_MAIN(TestTileMath)
#include "test_tile_math.moc"
