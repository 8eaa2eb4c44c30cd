// The Recent tab with 200 and 40,000 incidents against the fake backend, from the reply to what
// is drawn: the longest UI-thread turn (each followed by a frame, as on screen) while the page
// loads and shows the list until every card is measured, scrolled from top to bottom, refreshed
// with an equal reply and with a reply in which one incident changed; the whole list's UI time
// (push until settled); resident memory across the refreshes. Beside them, in the same run, the
// floors: the reply parsed, the reply read into the feed's records, and the same rows as plain
// word-wrapped labels in a scrolling column. Runs offscreen; the fake backend answers from a
// thread of its own, so that its writing of a reply of megabytes is not timed as the page's
// turns. Resident memory of the whole program: bench/feed_memory.sh.
#include "backend/app_session.h"
#include "bench_window.h"
#include "feed_items.h"
#include "incidents/feed_rules.h"
#include "incidents/recent.h"
#include "incidents/recent_card.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString feedPath = u"/v2/incidents_last24_filtered.php"_s;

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

// Rows still being made off the UI thread (a page that makes them in the load's turn has none).
template <typename Page> bool buildingRows(const Page* page)
{
    if constexpr (requires { page->rowBuildsUnderWay(); }) {
        return page->rowBuildsUnderWay() > 0;
    } else {
        return false;
    }
}

struct Figures {
    double showLongest = 0;
    double wholeList = 0;
    double scrollLongest = 0;
    double refreshSame = 0;
    double refreshOne = 0;
    double rssGrowthMb = 0;
    double rssMb = 0;
};

// The Recent tab in a window of the program's size, signed in as a level-4 user (every action on
// every card), fed by the fake backend.
class FeedPage {
public:
    explicit FeedPage(int count) : env(&backend), count(count)
    {
        backend.onJson("GET", feedPath, BenchFeed::replyItems(count));
        backend.onJson("GET", u"/v2/important_notices_list.php"_s, Json::array());
        backend.onJson("GET", u"/v2/ad_banner.php"_s, Json{{"ad", {{"enabled", false}}}});
        // The program's first theme: its palette and style sheet are part of what a card costs.
        const ThemeColors colors{QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)};
        Theme::apply(Theme::build(colors));
        ZelUser user;
        user.id = 42;
        user.userlevel = 4;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
        world = AppServices::fromRunningApp();
        world.prefs = &env.prefs();
        world.deployments = &env.deployments();
        server = std::make_unique<BenchServerThread>(backend);
    }
    ~FeedPage()
    {
        window.popAll();
        AppSession::I().clear();
        server.reset();
    }
    // The feed's reply from the next request on, set where the server runs.
    void reply(const Json& items)
    {
        server->call([this, &items] { backend.onJson("GET", feedPath, items); });
    }

    bool settled() const
    {
        return !page->isLoading() && !buildingRows(page) && page->list()->count() == count &&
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

    FakeBackend backend;
    std::unique_ptr<BenchServerThread> server;
    TestEnv env;
    AppServices world;
    BenchWindow window;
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
    double start = BenchClock::threadCpuMs();
    feed.page = new RecentPage(feed.world);
    feed.window.show(
        feed.page, [&] { return feed.settled(); }, &out.showLongest, 600000);
    out.wholeList = BenchClock::threadCpuMs() - start;
    // Scrolled from top to bottom: page by page, or in 300 even jumps when there are more pages.
    QScrollBar* bar = feed.page->list()->verticalScrollBar();
    const int pages = bar->maximum() / std::max(1, bar->pageStep()) + 1;
    const int steps = std::min(pages, 300);
    for (int step = 1; step <= steps; ++step) {
        start = BenchClock::threadCpuMs();
        bar->setValue(int(qint64(bar->maximum()) * step / steps));
        feed.window.frame();
        out.scrollLongest = std::max(out.scrollLongest, BenchClock::threadCpuMs() - start);
    }
    bar->setValue(0);
    feed.window.frame();
    const long before = BenchMemory::residentKb();
    // Refreshed: three equal replies, then four alternating with one change.
    for (int i = 0; i < 3; ++i) {
        out.refreshSame = std::max(out.refreshSame, feed.refresh());
    }
    for (int i = 0; i < 4; ++i) {
        feed.reply(i % 2 == 0 ? changed : plain);
        out.refreshOne = std::max(out.refreshOne, feed.refresh());
    }
    out.rssMb = double(BenchMemory::residentKb()) / 1024.0;
    out.rssGrowthMb = double(BenchMemory::residentKb() - before) / 1024.0;
    return out;
}

void BM_FeedPage(benchmark::State& state)
{
    const int count = int(state.range(0));
    Figures figures;
    for (auto _ : state) {
        figures = measurePage(count);
    }
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["whole_list_ui_ms"] = figures.wholeList;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["refresh_same_longest_ms"] = figures.refreshSame;
    state.counters["refresh_one_longest_ms"] = figures.refreshOne;
    state.counters["rss_growth_over_refreshes_MB"] = figures.rssGrowthMb;
    state.counters["rss_after_refreshes_MB"] = figures.rssMb;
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
