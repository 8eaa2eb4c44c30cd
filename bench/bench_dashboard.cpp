// The Dashboard beside its floors measured in the same run: the raw parse of the same body, and
// an empty page pushed and painted in the same window. Runs offscreen against the fake backend.
// (A chat room's figures are bench_chat's.)
#include "bench_window.h"
#include "bench_world.h"
#include "incidents/dashboard.h"
#include "incidents/dashboard_stats.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

Json statsBody()
{
    Json dispatchers = Json::array();
    for (int i = 0; i < 10; ++i) {
        dispatchers.push_back({{"name", "Dispatcher " + std::to_string(i)},
                               {"incidents", std::to_string(100 - i)},
                               {"user_level", i % 5},
                               {"premium_dispatcher", i % 2 ? "yes" : "0"}});
    }
    const char* types[] = {"Structure Fire", "MVA with injuries", "Cardiac Arrest",
                           "Vehicle Fire",   "Water Rescue",      "Carbon Monoxide Alarm"};
    Json byType = Json::array();
    for (int i = 0; i < 30; ++i) {
        byType.push_back(
            {{"type", std::string(types[i % 6]) + " " + std::to_string(i)}, {"count", 3.0 + i}});
    }
    return {{"generated_at", "2026-03-14 09:20:00"},
            {"today", {{"incident_count", 17}}},
            {"mtd",
             {{"start", "2026-03-01"},
              {"incident_count", "412"},
              {"top_dispatchers", dispatchers},
              {"by_type", byType}}},
            {"compare", {{"today_prev_month_same_time", 12}}}};
}

// The user the Dashboard is shown to: a level-4 dispatcher with an admin token.
ZelUser administrator()
{
    ZelUser user = BenchSession::user(4, u"jdoe"_s);
    user.adminToken = u"adm"_s;
    return user;
}

// The world the Dashboard loads from, and a program-sized window.
struct World : BenchWorld {
    World() : BenchWorld(administrator())
    {
        backend.onJson("POST", u"/v2/admin_dashboard_stats.php"_s, statsBody());
        backend.onJson("GET", u"/v2/important_notices_list.php"_s,
                       Json::array({{{"id", "1"}, {"title", "Road closed"}, {"message", "m"}}}));
    }
};

void BM_StatsParseFloor(benchmark::State& state)
{
    const std::string body = statsBody().dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}
BENCHMARK(BM_StatsParseFloor)->Unit(benchmark::kMicrosecond);

void BM_StatsDecode(benchmark::State& state)
{
    const QString body = QString::fromStdString(statsBody().dump());
    for (auto _ : state) {
        const DashboardResponse r = DashboardResponse::decodeBody(body);
        benchmark::DoNotOptimize(DashboardStats::bucketCounts(r.byType));
    }
}
BENCHMARK(BM_StatsDecode)->Unit(benchmark::kMicrosecond);

// The floor of a page's first display: an empty screen pushed and painted.
void BM_EmptyPageFloor(benchmark::State& state)
{
    World world;
    world.window.emptyPageFloor(state);
}
BENCHMARK(BM_EmptyPageFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// From construction to the figures drawn: both loopback requests, the decode and the cards.
void BM_DashboardFirstDisplay(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        auto* page = new DashboardPage(AppServices::fromRunningApp());
        world.window.show(page, [page] { return !page->isLoading(); });
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DashboardFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
