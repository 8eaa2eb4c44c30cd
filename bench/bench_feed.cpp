// The Recent feed with 200 incidents: first display after the reply, the later turns that build
// the cards below the window, a refresh that changes nothing, a refresh that changes one
// incident, and the memory of 200 cards, beside the decode floor (nlohmann::json parsing the
// same reply and nothing else). Runs offscreen. Resident memory of the whole program with 200
// cards against a bare window: bench/feed_memory.sh.
#include "backend/app_session.h"
#include "bench_window.h"
#include "feed_items.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_card.h"
#include "incidents/recent.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/metrics.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIncidents = 200;

using BenchFeed::feedItems;

QList<Json> asList(const Json& array)
{
    QList<Json> out;
    for (const Json& item : array) {
        out.append(item);
    }
    return out;
}

QList<IncidentCardRow> rowsOf(const QList<Json>& items)
{
    QList<IncidentCardRow> rows;
    for (const RecentIncident& incident : FeedRules::feedFromReply(items)) {
        rows.append(IncidentCardRow{incident, true, true, true, true, true});
    }
    return rows;
}

// The feed's list as the page builds it, in a window of the program's size.
struct FeedView {
    QWidget window;
    CardListView* view;
    CardList<IncidentCardRow, IncidentCard>* cards;

    FeedView()
    {
        window.resize(1440, 900);
        view = new CardListView(&window);
        view->resize(1440, 900);
        cards = new CardList<IncidentCardRow, IncidentCard>(
            view, [](const IncidentCardRow& row) { return QString::number(row.incident.id); });
        // As the page does.
        cards->buildInStages(Metrics::em(view, 5));
        window.show();
        QCoreApplication::processEvents();
    }
    // Lays out and paints one frame, as the event loop would after the change.
    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window.grab();
    }
    // Lets the event loop build the remaining cards, a frame after each turn as on screen;
    // returns the number of turns.
    int finishBuilding()
    {
        int turns = 0;
        while (cards->isBuilding()) {
            QCoreApplication::processEvents();
            frame();
            ++turns;
        }
        return turns;
    }
    int fills() const
    {
        int total = 0;
        for (const QString& key : view->keys()) {
            total += static_cast<IncidentCard*>(view->card(key))->fillCount();
        }
        return total;
    }
};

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

void BM_DecodeFloor(benchmark::State& state)
{
    const std::string body = feedItems(kIncidents).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}
BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond);

// From the reply's bytes to 200 cards laid out and painted once.
void BM_FirstDisplay(benchmark::State& state)
{
    const std::string body = feedItems(kIncidents).dump();
    for (auto _ : state) {
        state.PauseTiming();
        auto feed = std::make_unique<FeedView>();
        state.ResumeTiming();
        const QList<Json> items = asList(Json::parse(body));
        feed->cards->show(rowsOf(items));
        feed->frame();
        state.PauseTiming();
        feed.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(10);

// The turns after the first display that build the cards below the window, each followed by a
// frame; their sum is the rest of the UI-thread time the 200 cards cost, the longest one (in
// UI-thread time) what a user scrolling meanwhile may feel.
void BM_RestOfTheCards(benchmark::State& state)
{
    const std::string body = feedItems(kIncidents).dump();
    double longest = 0;
    int turns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto feed = std::make_unique<FeedView>();
        feed->cards->show(rowsOf(asList(Json::parse(body))));
        feed->frame();
        const qsizetype first = feed->view->keys().size();
        state.ResumeTiming();
        while (feed->cards->isBuilding()) {
            const double start = BenchClock::threadCpuMs();
            QCoreApplication::processEvents();
            feed->frame();
            longest = std::max(longest, BenchClock::threadCpuMs() - start);
            ++turns;
        }
        state.PauseTiming();
        if (feed->view->keys().size() != kIncidents) {
            state.SkipWithError("not every card was built");
        }
        state.counters["cards_in_first_display"] = double(first);
        feed.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["later_turns"] = double(turns) / double(state.iterations());
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_RestOfTheCards)->Unit(benchmark::kMillisecond)->Iterations(10);

// A 30-second refresh whose reply equals the one shown.
void BM_RefreshUnchanged(benchmark::State& state)
{
    const std::string body = feedItems(kIncidents).dump();
    FeedView feed;
    feed.cards->show(rowsOf(asList(Json::parse(body))));
    feed.frame();
    feed.finishBuilding();
    const int fillsBefore = feed.fills();
    for (auto _ : state) {
        feed.cards->show(rowsOf(asList(Json::parse(body))));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    state.counters["cards_refilled"] = feed.fills() - fillsBefore;
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

// A refresh in which one incident changed: only its card is filled again.
void BM_RefreshOneChanged(benchmark::State& state)
{
    const std::string plain = feedItems(kIncidents).dump();
    const std::string changed = feedItems(kIncidents, 77).dump();
    FeedView feed;
    feed.cards->show(rowsOf(asList(Json::parse(plain))));
    feed.frame();
    feed.finishBuilding();
    int refreshes = 0;
    const int fillsBefore = feed.fills();
    for (auto _ : state) {
        const std::string& body = (refreshes++ % 2 == 0) ? changed : plain;
        feed.cards->show(rowsOf(asList(Json::parse(body))));
        feed.frame();
    }
    state.counters["cards_refilled_per_refresh"] =
        double(feed.fills() - fillsBefore) / std::max(1, refreshes);
}
BENCHMARK(BM_RefreshOneChanged)->Unit(benchmark::kMillisecond);

// Resident memory of 200 cards shown, above the empty feed.
void BM_MemoryOf200Cards(benchmark::State& state)
{
    const std::string body = feedItems(kIncidents).dump();
    for (auto _ : state) {
        FeedView feed;
        feed.frame();
        const long empty = residentKb();
        feed.cards->show(rowsOf(asList(Json::parse(body))));
        feed.frame();
        feed.finishBuilding();
        const long full = residentKb();
        state.counters["rss_above_empty_MB"] = double(full - empty) / 1024.0;
    }
}
BENCHMARK(BM_MemoryOf200Cards)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole page against the fake backend: from construction to 200 cards (wall time, the
// loopback request included).
void BM_PageThroughFakeBackend(benchmark::State& state)
{
    FakeBackend backend;
    TestEnv env(&backend);
    backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s, feedItems(kIncidents));
    backend.onJson("GET", u"/v2/important_notices_list.php"_s, Json::array());
    backend.onJson("GET", u"/v2/ad_banner.php"_s, Json{{"ad", {{"enabled", false}}}});
    ZelUser user;
    user.id = 42;
    user.userlevel = 4;
    AppSession::I().setUser(user);
    AppSession::I().setToken(u"bench-token"_s);
    BenchWindow window;
    for (auto _ : state) {
        auto* page = new RecentPage;
        if (!window.show(page, [page] { return page->listView()->keys().size() == kIncidents; })) {
            state.SkipWithError("the feed did not show every incident");
        }
        state.PauseTiming();
        window.popAll();
        state.ResumeTiming();
    }
    AppSession::I().clear();
}
BENCHMARK(BM_PageThroughFakeBackend)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
