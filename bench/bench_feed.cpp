// The Recent tab with 200 and 40,000 incidents against the fake backend, from the reply to what
// is drawn: the longest UI-thread turn (each followed by a frame, as on screen) while the page
// loads and shows the list until every card is measured, scrolled from top to bottom, refreshed
// with an equal reply and with a reply in which one incident changed; the whole list's UI time
// (push until settled); resident memory across the refreshes. Beside them, in the same run, the
// floors: the reply parsed, the reply read into the feed's records, and the same rows as plain
// word-wrapped labels in a scrolling column. Runs offscreen; the fake backend answers from a
// thread of its own, so that its writing of a reply of megabytes is not timed as the page's
// turns. Resident memory of the whole program: bench/feed_memory.sh.
#include "bench_window.h"
#include "bench_world.h"
#include "feed_items.h"
#include "incidents/feed_rules.h"
#include "incidents/recent.h"
#include "incidents/recent_card.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QList<Json> asList(const Json& array)
{
    QList<Json> out;
    out.reserve(qsizetype(array.size()));
    for (const Json& item : array) {
        out.append(item);
    }
    return out;
}

QList<IncidentCardRow> rowsOf(const std::string& body)
{
    QList<IncidentCardRow> rows;
    for (const RecentIncident& incident : FeedRules::feedFromReply(asList(Json::parse(body)))) {
        rows.append(IncidentCardRow{incident, true, true, true, true, true});
    }
    return rows;
}

struct Figures {
    double showLongest = 0;
    double wholeList = 0;
    double scrollLongest = 0;
    BenchRefresh::Figures refreshed;
};

// The Recent tab in a window of the program's size, signed in as a level-4 user (every action on
// every card), fed by the fake backend from a thread of its own.
class FeedPage : public BenchWorld {
public:
    explicit FeedPage(int count) : BenchWorld(BenchSession::user(4)), count(count)
    {
        BenchFeed::serve(backend, count);
        BenchTheme::applyFirst();
        serveFromThread();
    }
    // The feed's reply from the next request on, set where the server runs.
    void reply(const Json& items)
    {
        onBackend([this, &items] { backend.onJson("GET", BenchFeed::feedPath, items); });
    }

    bool settled() const
    {
        return !page->isLoading() && !BenchRows::building(page) && page->list()->count() == count &&
               !page->list()->isMeasuring();
    }
    // One refresh as the poller makes it, from its start to the rows shown; its longest turn.
    double refresh()
    {
        double longest = 0;
        const double start = BenchClock::threadCpuMs();
        launch(page, page->loadRecent(true, false), "[bench refresh]");
        window.frame();
        longest = BenchClock::threadCpuMs() - start;
        window.run([this] { return settled(); }, &longest, 600000);
        return longest;
    }

    RecentPage* page = nullptr;
    int count;
};

Figures measurePage(int count)
{
    Figures out;
    const Json plain = BenchFeed::replyItems(count);
    const Json changed = BenchFeed::replyItems(count, count / 2);
    FeedPage feed(count);
    // Shown: from the push through the load, the reply and the rows to every card measured.
    const double start = BenchClock::threadCpuMs();
    feed.page = new RecentPage(feed.services);
    feed.window.show(
        feed.page, [&] { return feed.settled(); }, &out.showLongest, 600000);
    out.wholeList = BenchClock::threadCpuMs() - start;
    // Scrolled from top to bottom; refreshed with equal replies, then with one incident changed.
    out.scrollLongest = feed.window.scrollToBottom(feed.page->list());
    out.refreshed = BenchRefresh::measure([&](bool one) { feed.reply(one ? changed : plain); },
                                          [&](bool) { return feed.refresh(); });
    return out;
}

void BM_FeedPage(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Figures figures = BenchRun::lastOf(state, [count] { return measurePage(count); });
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["whole_list_ui_ms"] = figures.wholeList;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["refresh_same_longest_ms"] = figures.refreshed.sameLongest;
    state.counters["refresh_one_longest_ms"] = figures.refreshed.oneLongest;
    state.counters["rss_growth_over_refreshes_MB"] = figures.refreshed.rssGrowthMb;
    state.counters["rss_after_refreshes_MB"] = figures.refreshed.rssAfterMb;
}

// The same rows as plain labels: one word-wrapped label per card holding the card's texts.
class PlainLabelsShow {
public:
    PlainLabelsShow()
    {
        window.resize(1440, 900);
        scroll = new QScrollArea(&window);
        scroll->resize(window.size());
        scroll->setWidgetResizable(true);
        window.show();
        QCoreApplication::processEvents();
        frame();
    }
    void setRows(const QList<IncidentCardRow>& fresh)
    {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (const IncidentCardRow& row : fresh) {
            const PaintedCard card = RecentCard::cardOf(row);
            QStringList texts;
            for (const CardLine& line : card.lines) {
                for (const CardSpan& span : line.spans) {
                    if (span.kind == CardSpan::Kind::Text && !span.text.isEmpty()) {
                        texts.append(span.text);
                    }
                }
            }
            auto* label = new QLabel(texts.join(u'\n'), column);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        scroll->setWidget(column);
    }
    // Painted as the page's window is (bench_window.cpp).
    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (canvas.size() != window.size()) {
            canvas = QPixmap(window.size());
        }
        window.render(&canvas);
    }

    QWidget window;
    QScrollArea* scroll;
    QPixmap canvas;
};

// The floor: the same rows' texts as plain labels, built and painted once.
void BM_PlainLabelFloor(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<IncidentCardRow> rows = rowsOf(BenchFeed::replyItems(count).dump());
    double ui = 0;
    for (auto _ : state) {
        PlainLabelsShow show;
        const double start = BenchClock::threadCpuMs();
        show.setRows(rows);
        show.frame();
        ui = BenchClock::threadCpuMs() - start;
    }
    state.counters["whole_list_ui_ms"] = ui;
}

// The other floor: the reply's bytes parsed, nothing else.
void BM_DecodeFloor(benchmark::State& state)
{
    const std::string body = BenchFeed::replyItems(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}

// Parsed and read into the feed's records: the UI-free part of a refresh.
void BM_DecodeToRecords(benchmark::State& state)
{
    const std::string body = BenchFeed::replyItems(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rowsOf(body));
    }
}

BENCHMARK(BM_DecodeFloor)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeToRecords)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLabelFloor)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FeedPage)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
