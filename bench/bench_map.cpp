// The map: tile arithmetic per call beside plain arithmetic, and one repaint of a 1000 × 360
// map full of cached tiles under 200 pins, along a scripted pan and zoom, beside painting a bare
// widget of the same size. Also reports the tile requests of a second visit to the same area
// and the memory the decoded tiles take. Runs offscreen against a loopback tile server.
#include "support/fake_backend.h"
#include "ui/tile_layer.h"
#include "ui/tile_map_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

constexpr QSize kViewSize(1000, 360);
constexpr int kPins = 200;

// The line's left end follows the tile's column, so neighbouring columns get different pictures:
// column 576 starts at y = 64 (576 % 256). Row and zoom level play no part.
QByteArray tilePng(const TileMath::TileId& tile)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 6));
    p.drawLine(0, tile.x % 256, 256, 128);
    // The painter must be finished with the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A camera path: a slow pan east with the zoom breathing inside one tile level.
QList<TileMath::Camera> scriptedPath()
{
    QList<TileMath::Camera> path;
    for (int i = 0; i < 24; ++i) {
        // Over the 24 steps the longitude runs from -78.75 to -78.681, while the zoom swings
        // between about 11.35 and 12.05. Nothing is random, so each call returns the same path.
        path.append({{42.9 + 0.002 * std::sin(i / 3.0), -78.75 + 0.003 * i},
                     11.7 + 0.35 * std::sin(i / 4.0)});
    }
    return path;
}

struct MapWorld {
    // Members are destroyed in reverse order: the view goes first, while the cache directory and
    // the server still exist.
    FakeBackend server;
    QTemporaryDir cache;
    std::unique_ptr<TileMapView> view;
    // Stays -1 until the constructor has counted the second visit.
    int requestsOnRevisit = -1;

    MapWorld()
    {
        // Both settings are static and are put in place before the view exists and can ask for a
        // tile.
        TileLayer::configureDiskCache(cache.path());
        TileLayer::setDefaultBaseUrl(QUrl(server.origin() + QStringLiteral("/tiles")));
        const QList<TileMath::Camera> path = scriptedPath();
        for (const TileMath::Camera& camera : path) {
            // Successive cameras overlap, so many tiles are scripted more than once, each time
            // with the same reply. The size must be the one the view is given below, or the tiles
            // computed here would not match what it shows.
            for (const TileMath::TileId& tile :
                 TileMath::tilesCovering(camera.centre, camera.zoom, QSizeF(kViewSize))) {
                ScriptedReply reply;
                // Fresh for a day, so that the second visit may be served from a cache.
                reply.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}};
                reply.body = tilePng(tile);
                server.on("GET",
                          QStringLiteral("/tiles/%1/%2/%3.png").arg(tile.z).arg(tile.x).arg(tile.y),
                          reply);
            }
        }
        view = std::make_unique<TileMapView>(QStringLiteral("org.example.bench"));
        view->resize(kViewSize);
        QList<TileMapView::Marker> pins;
        const QColor colors[] = {QColor(0xFF9800), QColor(0x00E676), QColor(0x40C4FF),
                                 QColor(0xE040FB)};
        for (int i = 0; i < kPins; ++i) {
            // Sine and cosine with unrelated steps scatter the pins the same way in every run,
            // within 0.03° of latitude and 0.06° of longitude of the path's start. Each colour
            // gets 50 pins.
            pins.append({i,
                         {42.9 + 0.03 * std::sin(i * 1.7), -78.75 + 0.06 * std::cos(i * 0.9)},
                         colors[i % 4]});
        }
        view->setMarkers(pins);
        visit(path);
        // Drops the requests of the first visit, so that only those of the second are counted.
        server.clearRequests();
        visit(path);
        requestsOnRevisit = int(server.requests().size());
    }
    // Replies arrive only while events are processed, so each camera spins the event loop until no
    // tile is in flight, or for 20 s at most before moving on.
    void visit(const QList<TileMath::Camera>& path)
    {
        for (const TileMath::Camera& camera : path) {
            view->moveCamera(camera.centre, camera.zoom);
            QElapsedTimer waited;
            waited.start();
            while (view->layer()->inFlight() > 0 && waited.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        // Past every fade-in.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 150) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
};

// Built on the first call, which needs a running QApplication because the constructor makes a
// widget.
MapWorld& world()
{
    static MapWorld w;
    return w;
}

void BM_Floor_PlainArithmetic(benchmark::State& state)
{
    double x = 0.1;
    for (auto _ : state) {
        x = x * 1.0000001 + 0.5;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Floor_PlainArithmetic);

void BM_TileMath_TileAt(benchmark::State& state)
{
    double lng = -78.75;
    for (auto _ : state) {
        // A new input for each call: a million calls move 0.1°, a little more than one tile at
        // zoom 12 (360 / 4096 ≈ 0.088°).
        lng += 1e-7;
        benchmark::DoNotOptimize(TileMath::tileAt({42.9, lng}, 12));
    }
}
BENCHMARK(BM_TileMath_TileAt);

void BM_TileMath_TilesCoveringView(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(TileMath::tilesCovering({42.9, -78.75}, 11.7, QSizeF(kViewSize)));
    }
}
BENCHMARK(BM_TileMath_TilesCoveringView);

void BM_Floor_PaintBareWidget(benchmark::State& state)
{
    QWidget bare;
    bare.resize(kViewSize);
    // Allocated once outside the loop, so that only the painting is timed.
    QImage target(kViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bare.render(&target);
    }
}
BENCHMARK(BM_Floor_PaintBareWidget)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

void BM_Map_RepaintCachedTiles200Pins(benchmark::State& state)
{
    MapWorld& w = world();
    const QList<TileMath::Camera> path = scriptedPath();
    QImage target(kViewSize, QImage::Format_ARGB32_Premultiplied);
    qsizetype step = 0;
    for (auto _ : state) {
        // Wraps from the last camera straight back to the first, so one step in 24 is a jump
        // instead of a small pan.
        const TileMath::Camera& camera = path[step++ % path.size()];
        w.view->moveCamera(camera.centre, camera.zoom);
        // Paints synchronously into the image. The loop itself processes no events, so it relies
        // on the tiles that the visits in MapWorld have loaded.
        w.view->render(&target);
    }
    state.counters["tile_requests_on_revisit"] = w.requestsOnRevisit;
    state.counters["tile_memory_MB"] = double(w.view->layer()->memoryUsed()) / (1024.0 * 1024.0);
    state.counters["tile_memory_limit_MB"] =
        double(w.view->layer()->memoryLimit()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Map_RepaintCachedTiles200Pins)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the map and makes both visits up front, so that no benchmark's time includes them.
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
