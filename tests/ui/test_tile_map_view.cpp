/*
 * Drives a TileMapView widget against a fake tile backend and checks which tiles it requests, what
 * it paints and how its camera answers input. The tests share one TileServer; before each run its
 * backend is reset and the disk cache moves to a new directory, so request counts do not depend on
 * earlier tests. A test builds its view at a known camera, sends Qt events to it, then compares
 * coordinates, signals or the pixels of a grab.
 */
#include "support/widget_helpers.h"
#include "tile_test_support.h"
#include "ui/tile_map_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

using TileMath::LatLng;
using TileMath::TileId;
using G = TileMapView::Gesture;
using WidgetHelpers::pixelsOf;

// Lets a set of gesture flags travel through a QTest data column, which stores its values by meta
// type.
Q_DECLARE_METATYPE(TileMapView::Gestures)

namespace {
// Halving first and doubling afterwards keeps the box centred on the rounded point; an odd
// kMarkerBox would give a side one pixel shorter.
QRect boxAt(const QPointF& at)
{
    const int half = TileMapView::kMarkerBox / 2;
    return QRect(qRound(at.x()) - half, qRound(at.y()) - half, 2 * half, 2 * half);
}

// Delivers the event synchronously, so the caller can read the view's state on the next line. The
// buttons argument is what is held after the event, which is why a release passes an empty set.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
} // namespace

class TestTileMapView : public QObject {
    Q_OBJECT

    std::unique_ptr<TileTest::TileServer> m_server;

    // Tap points and anchors in the tests are chosen for the default 400 × 300 size, whose middle
    // is (200, 150).
    std::unique_ptr<TileMapView> makeView(QSize size = QSize(400, 300))
    {
        auto view = std::make_unique<TileMapView>(QStringLiteral("org.example.view"));
        view->resize(size);
        view->moveCamera({42.9, -78.75}, 9);
        view->show();
        return view;
    }

private Q_SLOTS:
    void initTestCase() { m_server = std::make_unique<TileTest::TileServer>(); }
    // Destroying the server here runs its closing of connections and its 100 ms wait while the
    // application still exists.
    void cleanupTestCase() { m_server.reset(); }
    // Runs before each test function and each data row. Tile replies allow caching for an hour, so
    // with a shared disk cache a tile could be answered without a request and requestsFor() would
    // come out too low.
    void init()
    {
        m_server->backend.reset();
        m_server->freshDiskCache();
    }

    // Beyond zoom 19 the view asks for zoom-19 tiles and draws them enlarged over the view.
    void drawsTilesEnlargedBeyond19()
    {
        auto view = makeView();
        // Tiles stop at 19, so the scale is 2^(20.6 − 19) ≈ 3.03 and a 256-pixel tile spans about
        // 776 pixels, more than the width of the view.
        view->moveCamera({42.9, -78.75}, 20.6);
        const QList<TileId> tiles = view->visibleTiles();
        QVERIFY(!tiles.isEmpty());
        for (const TileId& tile : tiles) {
            QCOMPARE(tile.z, 19);
        }
        // Enlarged about 3 times: a 400 × 300 view needs at most 3 × 3 tiles.
        QVERIFY(tiles.size() <= 9);
        m_server->serve(tiles, QColor(200, 30, 30));
        QTRY_COMPARE(view->layer()->inFlight(), 0);
        for (const TileId& tile : tiles) {
            QCOMPARE(m_server->requestsFor(tile), 1);
        }
        // The count must equal the view's whole area, so a seam between enlarged tiles or a strip
        // of background fails the test.
        QTRY_COMPARE(pixelsOf(view->grab().toImage(), QColor(200, 30, 30), view->rect()),
                     view->width() * view->height());
    }

    // Pins are drawn in their colours where their coordinates are; a tap reports the topmost.
    void markersAreDrawnAndTapped()
    {
        auto view = makeView();
        const LatLng west{42.9, -79.2};
        const LatLng east{42.9, -78.3};
        // Pins 8 and 9 share a coordinate on purpose: their order in the list decides which is
        // painted on top and which one a tap reports.
        view->setMarkers({{7, west, QColor(0xFF, 0x98, 0x00)},
                          {8, east, QColor(0x40, 0xC4, 0xFF)},
                          {9, east, QColor(0xE0, 0x40, 0xFB)}});
        const QImage shot = view->grab().toImage();
        // At zoom 9 a degree of longitude is 256 · 512 / 360 ≈ 364 pixels, so pins 0.45° either
        // side of the centre land near x = 36 and x = 364, both inside the view.
        const QPointF westAt = view->toView(west);
        const QPointF eastAt = view->toView(east);
        QVERIFY(std::abs(westAt.y() - view->height() / 2.0) < 1);
        QVERIFY(westAt.x() < eastAt.x());
        QVERIFY(pixelsOf(shot, QColor(0xFF, 0x98, 0x00), boxAt(westAt)) > 40);
        QCOMPARE(pixelsOf(shot, QColor(0xFF, 0x98, 0x00), boxAt(eastAt)), 0);
        // Drawn last, the purple pin covers the blue one.
        QVERIFY(pixelsOf(shot, QColor(0xE0, 0x40, 0xFB), boxAt(eastAt)) > 40);

        QSignalSpy taps(view.get(), &TileMapView::markerTapped);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, westAt.toPoint());
        // Tapping 10 pixels off the coordinate must still hit the pin. The next click, in the
        // empty corner, must add no signal, hence two taps from three clicks.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, eastAt.toPoint() + QPoint(10, -10));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps.size(), 2);
        QCOMPARE(taps.at(0).at(0).toLongLong(), 7);
        QCOMPARE(taps.at(1).at(0).toLongLong(), 9);
    }

    // Each gesture moves the camera only where it is switched on; a wheel turn the view does
    // not use is left to the widgets around it.
    void gesturesFollowTheirSwitches_data()
    {
        QTest::addColumn<TileMapView::Gestures>("gestures");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("moves");
        const TileMapView::Gestures incidentMap =
            TileMapView::Gestures(G::PinchZoom) | G::DoubleClickZoom;
        const TileMapView::Gestures card = TileMapView::Gestures(G::Pan) | G::WheelZoom;
        for (const QString& action : {QStringLiteral("drag"), QStringLiteral("wheel"),
                                      QStringLiteral("double-click"), QStringLiteral("pinch")}) {
            // The two switch sets complement each other, so one flag gives both expectations: a
            // pinch moves the incident map and not the card, a drag the reverse.
            const bool zoomAction = action == u"double-click" || action == u"pinch";
            QTest::addRow("incident map, %s", qPrintable(action))
                << incidentMap << action << zoomAction;
            QTest::addRow("map card, %s", qPrintable(action)) << card << action << !zoomAction;
        }
    }
    void gesturesFollowTheirSwitches()
    {
        QFETCH(TileMapView::Gestures, gestures);
        QFETCH(QString, action);
        QFETCH(bool, moves);
        auto view = makeView();
        view->setGestures(gestures);
        // The anchor lies off the middle of the view, so zooming about the centre instead of the
        // pointer would shift it and be caught below.
        const QPointF anchor(300, 100);
        const LatLng underAnchor = view->fromView(anchor);
        const LatLng centre = view->centre();
        const double zoom = view->zoom();
        bool accepted = true;
        if (action == u"drag") {
            sendMouse(view.get(), QEvent::MouseButtonPress, anchor, Qt::LeftButton);
            sendMouse(view.get(), QEvent::MouseMove, anchor + QPointF(-40, 30), Qt::LeftButton);
            sendMouse(view.get(), QEvent::MouseMove, anchor + QPointF(-80, 60), Qt::LeftButton);
            sendMouse(view.get(), QEvent::MouseButtonRelease, anchor + QPointF(-80, 60), {});
        } else if (action == u"wheel") {
            // Angle deltas count eighths of a degree, 120 to a usual notch, so 240 is two notches.
            QWheelEvent wheel(anchor, view->mapToGlobal(anchor), {}, QPoint(0, 240), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.get(), &wheel);
            accepted = wheel.isAccepted();
        } else if (action == u"double-click") {
            QTest::mouseDClick(view.get(), Qt::LeftButton, {}, anchor.toPoint());
        } else {
            // The gesture's value is the change in scale: 1.0 means a factor of 1 + 1.0 = 2, and
            // log2(2) is the one zoom level expected below.
            QNativeGestureEvent pinch(Qt::ZoomNativeGesture,
                                      QPointingDevice::primaryPointingDevice(), 2, anchor, anchor,
                                      view->mapToGlobal(anchor), 1.0, {});
            QApplication::sendEvent(view.get(), &pinch);
        }
        const bool moved = view->centre() != centre || view->zoom() != zoom;
        QCOMPARE(moved, moves);
        if (action == u"wheel") {
            QCOMPARE(accepted, moves);
        }
        if (!moves) {
            return;
        }
        if (action == u"drag") {
            // The ground under the pointer travels with it.
            const LatLng now = view->fromView(anchor + QPointF(-80, 60));
            // At about 364 pixels per degree, 1e-6° is far below a pixel, so movement lost at the
            // start of the drag would show.
            QVERIFY(std::abs(now.lat - underAnchor.lat) < 1e-6);
            QVERIFY(std::abs(now.lng - underAnchor.lng) < 1e-6);
            QCOMPARE(view->zoom(), zoom);
        } else {
            // One level closer (two wheel notches are one level), the point under the pointer kept.
            QVERIFY(std::abs(view->zoom() - (zoom + 1)) < 1e-9);
            const QPointF at = view->toView(underAnchor);
            QVERIFY(std::abs(at.x() - anchor.x()) < 0.01);
            QVERIFY(std::abs(at.y() - anchor.y()) < 0.01);
        }
    }

    void cameraIsKeptInsideTheWorld()
    {
        auto view = makeView();
        // Longitude wraps while latitude and zoom are clamped: 190 becomes 190 − 360 = −170.
        view->moveCamera({89.9, 190}, 40);
        QCOMPARE(view->zoom(), TileMath::kMaxViewZoom);
        QCOMPARE(view->centre().lat, TileMath::kMaxLatitude);
        QVERIFY(std::abs(view->centre().lng - (-170)) < 1e-9);
        // Zoom 5 is usable by itself; its being ignored shows that a bad coordinate rejects the
        // whole move.
        view->moveCamera({std::nan(""), 0}, 5);
        QCOMPARE(view->zoom(), TileMath::kMaxViewZoom); // an unusable coordinate moves nothing
    }
};

QTEST_MAIN(TestTileMapView)
#include "test_tile_map_view.moc"
