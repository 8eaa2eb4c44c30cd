// The Recent feed's list with 200 and 40,000 incidents, measured the same way for each way of
// showing it: the longest UI-thread turn (each followed by a frame, as on screen) while the list
// is shown and settles, scrolled from top to bottom, refreshed with an equal reply and with a
// reply in which one incident changed; the whole list's UI time (show until settled); resident
// memory across refreshes. Beside them, in the same run, the floors: decoding the reply, and the
// same rows as plain word-wrapped labels in a scrolling column. Runs offscreen. Resident memory
// of the whole program: bench/feed_memory.sh.
#include "backend/app_session.h"
#include "bench_window.h"
#include "feed_items.h"
#include "incidents/feed_rules.h"
#include "incidents/recent.h"
#include "incidents/recent_card.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
#ifdef NELVO_BENCH_WIDGET_CARDS
#include "feed_recycled.h"
#include "incidents/incident_card.h"
#endif

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using BenchFeed::feedItems;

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

long residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// A window of the program's size holding one way of showing the feed.
class FeedShow {
public:
    FeedShow() { window.resize(1440, 900); }
    virtual ~FeedShow() = default;
    virtual void setRows(const QList<IncidentCardRow>& rows) = 0;
    // Work left for later turns (cards still to build, heights still to learn).
    virtual bool busy() const = 0;
    virtual QScrollBar* bar() const = 0;

    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window.grab();
    }
    // One turn of the event loop and its frame; its UI-thread time.
    double turn()
    {
        const double start = BenchClock::threadCpuMs();
        QCoreApplication::processEvents();
        frame();
        return BenchClock::threadCpuMs() - start;
    }

    QWidget window;
};

class PaintedShow : public FeedShow {
public:
    PaintedShow()
    {
        list = new PaintedList(&window);
        list->resize(window.size());
        rows = new PaintedRows<IncidentCardRow>(&RecentCard::keyOf, &RecentCard::cardOf, list);
        list->setModel(rows);
        window.show();
        QCoreApplication::processEvents();
    }
    void setRows(const QList<IncidentCardRow>& fresh) override { rows->setRows(fresh); }
    bool busy() const override { return list->isMeasuring(); }
    QScrollBar* bar() const override { return list->verticalScrollBar(); }

    PaintedList* list;
    PaintedRows<IncidentCardRow>* rows;
};

#ifdef NELVO_BENCH_WIDGET_CARDS
// The feed's card widgets as the page built them: made once per key, in stages.
class CardsShow : public FeedShow {
public:
    CardsShow()
    {
        view = new CardListView(&window);
        view->resize(window.size());
        cards = new CardList<IncidentCardRow, IncidentCard>(view, &RecentCard::keyOf);
        cards->buildInStages(Metrics::em(view, 5));
        window.show();
        QCoreApplication::processEvents();
    }
    void setRows(const QList<IncidentCardRow>& fresh) override { cards->show(fresh); }
    bool busy() const override { return cards->isBuilding(); }
    QScrollBar* bar() const override { return view->verticalScrollBar(); }

    CardListView* view;
    CardList<IncidentCardRow, IncidentCard>* cards;
};

class RecycledShow : public FeedShow {
public:
    RecycledShow()
    {
        feed = new RecycledFeed(&window);
        feed->resize(window.size());
        window.show();
        QCoreApplication::processEvents();
    }
    void setRows(const QList<IncidentCardRow>& fresh) override { feed->setRows(fresh); }
    bool busy() const override { return feed->busy(); }
    QScrollBar* bar() const override { return feed->verticalScrollBar(); }

    RecycledFeed* feed;
};
#endif

// The same rows as plain labels: one word-wrapped label per card holding the card's texts.
class PlainLabelsShow : public FeedShow {
public:
    PlainLabelsShow()
    {
        scroll = new QScrollArea(&window);
        scroll->resize(window.size());
        scroll->setWidgetResizable(true);
        window.show();
        QCoreApplication::processEvents();
    }
    void setRows(const QList<IncidentCardRow>& fresh) override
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
    bool busy() const override { return false; }
    QScrollBar* bar() const override { return scroll->verticalScrollBar(); }

    QScrollArea* scroll;
};

struct Figures {
    double showLongest = 0;
    double wholeList = 0;
    double scrollLongest = 0;
    double refreshSame = 0;
    double refreshOne = 0;
    double rssGrowthMb = 0;
};

template <typename Show> Figures measureRoads(int count)
{
    Figures out;
    const std::string plain = feedItems(count).dump();
    const std::string changed = feedItems(count, count / 2).dump();
    const QList<IncidentCardRow> plainRows = rowsOf(plain);
    const QList<IncidentCardRow> changedRows = rowsOf(changed);
    Show show;
    // Shown: the turn that takes the rows and paints, then the turns until nothing is left.
    double start = BenchClock::threadCpuMs();
    show.setRows(plainRows);
    show.frame();
    out.showLongest = BenchClock::threadCpuMs() - start;
    out.wholeList = out.showLongest;
    while (show.busy()) {
        const double turn = show.turn();
        out.showLongest = std::max(out.showLongest, turn);
        out.wholeList += turn;
    }
    // Scrolled from top to bottom: page by page, or in 300 even jumps when there are more pages.
    QScrollBar* bar = show.bar();
    const int pages = bar->maximum() / std::max(1, bar->pageStep()) + 1;
    const int steps = std::min(pages, 300);
    for (int step = 1; step <= steps; ++step) {
        start = BenchClock::threadCpuMs();
        bar->setValue(int(qint64(bar->maximum()) * step / steps));
        show.frame();
        out.scrollLongest = std::max(out.scrollLongest, BenchClock::threadCpuMs() - start);
    }
    bar->setValue(0);
    show.frame();
    const long before = residentKb();
    // Refreshed: five equal replies, then five alternating with one change.
    for (int i = 0; i < 5; ++i) {
        const QList<IncidentCardRow> again = rowsOf(plain);
        start = BenchClock::threadCpuMs();
        show.setRows(again);
        show.frame();
        out.refreshSame = std::max(out.refreshSame, BenchClock::threadCpuMs() - start);
    }
    for (int i = 0; i < 6; ++i) {
        const QList<IncidentCardRow> next = i % 2 == 0 ? changedRows : plainRows;
        start = BenchClock::threadCpuMs();
        show.setRows(next);
        show.frame();
        while (show.busy()) {
            out.refreshOne = std::max(out.refreshOne, show.turn());
        }
        out.refreshOne = std::max(out.refreshOne, BenchClock::threadCpuMs() - start);
    }
    out.rssGrowthMb = double(residentKb() - before) / 1024.0;
    return out;
}

template <typename Show> void BM_Feed(benchmark::State& state)
{
    const int count = int(state.range(0));
    Figures figures;
    for (auto _ : state) {
        figures = measureRoads<Show>(count);
    }
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["whole_list_ui_ms"] = figures.wholeList;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["refresh_same_longest_ms"] = figures.refreshSame;
    state.counters["refresh_one_longest_ms"] = figures.refreshOne;
    state.counters["rss_growth_over_refreshes_MB"] = figures.rssGrowthMb;
}

// The floor: the same rows' texts as plain labels, built and painted once.
void BM_PlainLabelFloor(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<IncidentCardRow> rows = rowsOf(feedItems(count).dump());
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
    const std::string body = feedItems(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}

// Parsed and read into the feed's records: the UI-free part of a refresh.
void BM_DecodeToRecords(benchmark::State& state)
{
    const std::string body = feedItems(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rowsOf(body));
    }
}

BENCHMARK(BM_DecodeFloor)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeToRecords)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLabelFloor)->Arg(200)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Feed, PaintedShow)
    ->Arg(200)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#ifdef NELVO_BENCH_WIDGET_CARDS
BENCHMARK_TEMPLATE(BM_Feed, CardsShow)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Feed, RecycledShow)
    ->Arg(200)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
