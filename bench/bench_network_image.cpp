// The splash's blurred backdrop: a window-sized (1440x900) image widget with a blur of radius 22
// loading a photo of about 1 MB from the fake backend, and then its window edge dragged. Timed:
// the longest UI-thread turn (each followed by a frame, as on screen) from the address set until
// the blurred photo is shown, the UI-thread time of that whole load, and the longest turn while
// the edge is dragged, beside one frame of the window once the blur has settled. Beside them, in
// the same run: the same photo decoded and blurred the way the widget once did it on the window's
// thread, in one turn (decode, scale, a blur effect in a graphics scene), a blur of that way per
// resize event, and the floor, the plain decode of the photo. Runs offscreen; the fake backend
// answers from a thread of its own.
#include "bench_window.h"
#include "support/fake_backend.h"
#include "ui/network_image.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal kRadius = 22;
const QSize kWindow(1440, 900);
const QString kPhotoPath = u"/photo.jpg"_s;

// A photo-like JPEG of about 1 MB: soft gradients under many shapes, with grain, so that it
// neither compresses to nothing nor decodes faster than a photograph of its size.
const QByteArray& photoJpeg()
{
    static const QByteArray bytes = [] {
        QImage image(2400, 1600, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, image.height());
        sky.setColorAt(0, QColor(0x30, 0x60, 0xa0));
        sky.setColorAt(1, QColor(0xc0, 0x90, 0x50));
        painter.fillRect(image.rect(), sky);
        QRandomGenerator random(44);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromRgb(random.generate() | 0xff000000));
            painter.drawEllipse(random.bounded(image.width()), random.bounded(image.height()),
                                random.bounded(20, 300), random.bounded(20, 300));
        }
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(24)) - 12;
                row[x] = qRgb(std::clamp(qRed(row[x]) + grain, 0, 255),
                              std::clamp(qGreen(row[x]) + grain, 0, 255),
                              std::clamp(qBlue(row[x]) + grain, 0, 255));
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return out;
    }();
    return bytes;
}

// The blur as the widget once made it on the window's thread: the image scaled to the shown size,
// then a blur effect on a pixmap item rendered through a graphics scene.
QImage sceneBlur(const QImage& image, const QSize& shown, qreal radius)
{
    const QPixmap source =
        QPixmap::fromImage(image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(source);
    auto* effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(radius);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    scene.render(&p, QRectF(), QRectF(QPointF(), QSizeF(source.size())));
    p.end();
    return out;
}

QSize coverSize(const QSize& image, const QSize& area)
{
    return NetworkImage::targetRect(QSizeF(image), QRectF(QPointF(), QSizeF(area)),
                                    NetworkImage::Fit::Cover)
        .size()
        .toSize();
}

// The sizes of the window's edge dragged from 1440x900 to 1200x750, one per turn.
QList<QSize> draggedSizes()
{
    QList<QSize> sizes;
    for (int step = 1; step <= 40; ++step) {
        sizes.append(QSize(1440 - step * 6, 900 - step * 15 / 4));
    }
    return sizes;
}

// The widget: loaded until the blurred photo shows, then its edge dragged.
void BM_Backdrop(benchmark::State& state)
{
    FakeBackend backend;
    ScriptedReply photo;
    photo.headers = {{"Content-Type", "image/jpeg"}};
    photo.body = photoJpeg();
    backend.on("GET", kPhotoPath, photo);
    const QUrl address(backend.origin() + kPhotoPath);
    BenchServerThread server(backend);
    double loadLongest = 0;
    double loadUi = 0;
    double dragLongest = 0;
    double settledFrame = 0;
    for (auto _ : state) {
        NetworkImage::clearCache();
        BenchWindow window;
        auto* image = new NetworkImage(&window.window());
        image->setFit(NetworkImage::Fit::Cover);
        image->setBlurRadius(kRadius);
        image->setGeometry(QRect(QPoint(), kWindow));
        image->show();
        image->raise();
        window.frame();

        loadLongest = 0;
        const double start = BenchClock::threadCpuMs();
        image->setUrl(address);
        if (!window.run([&] { return image->state() == NetworkImage::State::Loaded; },
                        &loadLongest)) {
            fprintf(stderr, "the photo did not load\n");
        }
        loadUi = BenchClock::threadCpuMs() - start;

        dragLongest = 0;
        for (const QSize& size : draggedSizes()) {
            const double turn = BenchClock::threadCpuMs();
            image->resize(size);
            window.frame();
            QCoreApplication::processEvents();
            dragLongest = std::max(dragLongest, BenchClock::threadCpuMs() - turn);
        }
        QElapsedTimer idle;
        idle.start();
        window.run([&] { return idle.elapsed() >= 300; }, &dragLongest);
        // The floor of a turn while dragging: one frame of the window with the blur settled.
        const double frame = BenchClock::threadCpuMs();
        window.frame();
        settledFrame = BenchClock::threadCpuMs() - frame;
    }
    state.counters["load_longest_turn_ms"] = loadLongest;
    state.counters["load_ui_ms"] = loadUi;
    state.counters["drag_longest_turn_ms"] = dragLongest;
    state.counters["settled_frame_ms"] = settledFrame;
    state.counters["photo_kB"] = double(photoJpeg().size()) / 1024.0;
}

// The way the widget once did it, on the window's thread: the decode and the blur in one turn,
// then a blur per resize event while the edge is dragged.
void BM_BackdropOnTheWindowThread(benchmark::State& state)
{
    const QByteArray& bytes = photoJpeg();
    double loadTurn = 0;
    double dragLongest = 0;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        QImage image;
        image.loadFromData(bytes);
        const QImage blurred = sceneBlur(image, coverSize(image.size(), kWindow), kRadius);
        loadTurn = BenchClock::threadCpuMs() - start;
        benchmark::DoNotOptimize(blurred.constBits());
        dragLongest = 0;
        for (const QSize& size : draggedSizes()) {
            const double turn = BenchClock::threadCpuMs();
            const QImage again = sceneBlur(image, coverSize(image.size(), size), kRadius);
            benchmark::DoNotOptimize(again.constBits());
            dragLongest = std::max(dragLongest, BenchClock::threadCpuMs() - turn);
        }
    }
    state.counters["load_longest_turn_ms"] = loadTurn;
    state.counters["drag_longest_turn_ms"] = dragLongest;
}

// The floor: the photo's plain decode, wherever it runs.
void BM_DecodeFloor(benchmark::State& state)
{
    const QByteArray& bytes = photoJpeg();
    double decode = 0;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        QImage image;
        image.loadFromData(bytes);
        decode = BenchClock::threadCpuMs() - start;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["decode_ms"] = decode;
}

BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackdropOnTheWindowThread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Backdrop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
