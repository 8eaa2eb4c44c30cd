// The incident detail screen with a handful of photos and with 60,000, loaded through the fake
// backend as the program loads it, every photo address answered with a small real image: the
// longest UI-thread turn (each followed by a frame, as on screen) while the screen is shown
// until the images of the rows in view have arrived, and while it is scrolled from top to
// bottom through the photos, each step waiting for the images that came into view; the whole
// screen's UI time (push until settled); the image requests the backend received when the screen
// settled, the most it held at once, and those received during the scroll; resident memory.
// Beside them, in the same run, the floors: the same screen with a handful of photos, and the
// same number of photos' texts as plain one-line labels in a scrolling column. Runs offscreen;
// the fake backend answers from a thread of its own, as a real server answers from another
// machine.
#include "bench_window.h"
#include "bench_world.h"
#include "incidents/incident_detail.h"
#include "incidents/incident_detail_photos.h"
#include "incidents/incident_widgets.h"
#include "ui/navigator.h"
#include "ui/network_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const QString kIncidentPath = u"/v2/incident.php"_s;
const QString kImagePath = u"/p.php"_s;
// What a photo server takes to answer on a good line.
constexpr int kImageDelayMs = 25;

// A 64x64 PNG with something drawn on it, so that it decodes as a photo would.
QByteArray smallPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x50, 0x70));
    QPainter painter(&image);
    painter.setBrush(QColor(0xE0, 0x80, 0x20));
    painter.drawEllipse(8, 8, 48, 48);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The full record of an incident with `count` photos, every one with an address, a name and a
// status line, kept short so that 60,000 of them fit the program's reply limit.
std::string incidentReply(int count, const QString& origin)
{
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    const std::string base = (origin + kImagePath).toStdString() + "?i=";
    for (int i = 0; i < count; ++i) {
        photos.push_back({{"filename", "p" + std::to_string(i) + ".jpg"},
                          {"status", i % 7 == 0 ? "pending" : "approved"},
                          {"photo_url", base + std::to_string(i)}});
    }
    nlohmann::ordered_json reply = {
        {"incident",
         {{"id", 501}, {"text", "Second alarm requested"}, {"photo_attachments", photos}}}};
    return reply.dump();
}

// When each image request reached the server, on the server's clock.
class ImageLog {
public:
    void add()
    {
        const QMutexLocker lock(&m_mutex);
        m_arrivals.append(std::chrono::steady_clock::now());
    }
    qsizetype count() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_arrivals.size();
    }
    // The most requests the server held at once: each is held from its arrival until its answer
    // leaves, kImageDelayMs later.
    int mostAtOnce() const
    {
        const QMutexLocker lock(&m_mutex);
        const auto held = std::chrono::milliseconds(kImageDelayMs);
        // Arrivals are in order: the requests still held when one arrives are those since the
        // first that arrived less than the holding time before it.
        int most = 0;
        qsizetype oldest = 0;
        for (qsizetype i = 0; i < m_arrivals.size(); ++i) {
            while (m_arrivals[oldest] + held <= m_arrivals[i]) {
                ++oldest;
            }
            most = std::max(most, int(i - oldest + 1));
        }
        return most;
    }

private:
    mutable QMutex m_mutex;
    QList<std::chrono::steady_clock::time_point> m_arrivals;
};

struct Figures {
    double showLongest = 0;
    double wholeScreen = 0;
    double scrollLongest = 0;
    double atShow = 0;
    double mostAtOnce = 0;
    double duringScroll = 0;
    double steps = 0;
    double rssMb = 0;
};

// The detail screen of one incident in a window of the program's size, signed in as a
// level-2 user, fed by the fake backend from a thread of its own.
class PhotoScreen : public BenchWorld {
public:
    explicit PhotoScreen(int count) : BenchWorld(BenchSession::user(2))
    {
        backend.onJson("POST", u"/v2/nelvo_app_event.php"_s, nlohmann::ordered_json{{"ok", true}});
        backend.on(
            "GET", kIncidentPath,
            ScriptedReply::text(QByteArray::fromStdString(incidentReply(count, backend.origin())),
                                200, "application/json"));
        const QByteArray png = smallPng();
        // The handler keeps the log it writes to: the server's thread may still call it while
        // this ends, before the server stops.
        backend.onHandler("GET", kImagePath, [images = images, png](const RecordedRequest&) {
            images->add();
            ScriptedReply reply = ScriptedReply::text(png, 200, "image/png");
            reply.delayMs = kImageDelayMs;
            return reply;
        });
        BenchTheme::applyFirst();
        NetworkImage::clearCache();
        serveFromThread();
    }
    ~PhotoScreen()
    {
        window.popAll();
        NetworkImage::clearCache();
    }

    RecentIncidentDetailPage* push()
    {
        RecentIncidentDetailPage::Options options;
        options.incident.id = 501;
        options.incident.type = u"Structure Fire"_s;
        page = new RecentIncidentDetailPage(services, std::move(options));
        return page;
    }
    QScrollArea* scroll() const { return page->findChild<QScrollArea*>(); }
    // The photo rows on screen now, as drawn: inside the scroll area's viewport.
    QList<ClickableFrame*> rowsInView() const
    {
        QList<ClickableFrame*> out;
        if (!page->photoRows()) {
            return out;
        }
        QWidget* viewport = scroll()->viewport();
        const QRect view(QPoint(0, 0), viewport->size());
        for (ClickableFrame* row : page->photoRows()->shownRows()) {
            const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
            if (row->isVisible() && at.intersects(view)) {
                out.append(row);
            }
        }
        return out;
    }
    // Every row in view shows its image.
    bool imagesInViewDrawn() const
    {
        const QList<ClickableFrame*> rows = rowsInView();
        if (rows.isEmpty()) {
            return false;
        }
        for (ClickableFrame* row : rows) {
            const auto* image = row->findChild<NetworkImage*>();
            if (image && image->isVisible() && image->image().isNull()) {
                return false;
            }
        }
        return true;
    }
    bool settled() const { return !page->isLoadingDetail() && imagesInViewDrawn(); }

    std::shared_ptr<ImageLog> images = std::make_shared<ImageLog>();
    RecentIncidentDetailPage* page = nullptr;
};

// Turns the event loop for a while with a frame after each, keeping the longest turn.
void idle(BenchWindow& window, int ms, double* longest)
{
    QElapsedTimer clock;
    clock.start();
    window.run([&] { return clock.elapsed() >= ms; }, longest, ms + 1000);
}

Figures measureScreen(int count)
{
    Figures out;
    PhotoScreen screen(count);
    // Shown: from the push through the record's reply to the images of the rows in view drawn.
    const double start = BenchClock::threadCpuMs();
    if (!screen.window.show(
            screen.push(), [&] { return screen.settled(); }, &out.showLongest, 600000)) {
        fprintf(stderr, "the screen with %d photos did not settle\n", count);
    }
    out.wholeScreen = BenchClock::threadCpuMs() - start;
    // A moment more, so that a request started late counts among those at show.
    idle(screen.window, 300, &out.showLongest);
    out.atShow = double(screen.images->count());

    // Scrolled from the photos card's top to the bottom: page by page, or in 300 even jumps when
    // there are more pages; after each, the images that came into view arrive.
    QScrollBar* bar = screen.scroll()->verticalScrollBar();
    const int from =
        std::min(bar->maximum(),
                 screen.page->photoRows()->mapTo(screen.scroll()->widget(), QPoint(0, 0)).y());
    const int pages = (bar->maximum() - from) / std::max(1, bar->pageStep()) + 1;
    const int steps = std::min(pages, 300);
    bar->setValue(from);
    for (int step = 1; step <= steps; ++step) {
        const double turn = BenchClock::threadCpuMs();
        bar->setValue(from + int(qint64(bar->maximum() - from) * step / steps));
        screen.window.frame();
        out.scrollLongest = std::max(out.scrollLongest, BenchClock::threadCpuMs() - turn);
        screen.window.run([&] { return screen.imagesInViewDrawn(); }, &out.scrollLongest, 10000);
    }
    idle(screen.window, 300, &out.scrollLongest);
    out.steps = steps;
    out.duringScroll = double(screen.images->count()) - out.atShow;
    out.mostAtOnce = screen.images->mostAtOnce();
    out.rssMb = double(BenchMemory::residentKb()) / 1024.0;
    return out;
}

void BM_PhotoScreen(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Figures figures = BenchRun::lastOf(state, [count] { return measureScreen(count); });
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["whole_screen_ui_ms"] = figures.wholeScreen;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["image_requests_at_show"] = figures.atShow;
    state.counters["image_requests_most_at_once"] = figures.mostAtOnce;
    state.counters["image_requests_in_scroll"] = figures.duringScroll;
    state.counters["scroll_steps"] = figures.steps;
    state.counters["rss_MB"] = figures.rssMb;
}

// The floor: the photos' names and status lines as plain one-line labels in a scrolling
// column, built and painted once.
void BM_PlainLabelFloor(benchmark::State& state)
{
    const int count = int(state.range(0));
    double ui = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1440, 900);
        auto* scroll = new QScrollArea(&window);
        scroll->resize(window.size());
        scroll->setWidgetResizable(true);
        window.show();
        QCoreApplication::processEvents();
        QPixmap canvas(window.size());
        const double start = BenchClock::threadCpuMs();
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(
                u"p%1.jpg\n%2"_s.arg(i).arg(i % 7 == 0 ? u"pending"_s : u"approved"_s), column);
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        scroll->setWidget(column);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.render(&canvas);
        ui = BenchClock::threadCpuMs() - start;
    }
    state.counters["whole_screen_ui_ms"] = ui;
}

BENCHMARK(BM_PlainLabelFloor)->Arg(6)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhotoScreen)->Arg(6)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
