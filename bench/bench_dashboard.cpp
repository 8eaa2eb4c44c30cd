// The Dashboard and a chat room of 500 messages, each beside its floor measured in the same run:
// the raw parse of the same body, and an empty page pushed and painted in the same window.
// Runs offscreen against the fake backend.
#include "backend/app_session.h"
#include "incidents/chat.h"
#include "incidents/chat_api.h"
#include "incidents/chat_models.h"
#include "incidents/dashboard.h"
#include "incidents/dashboard_stats.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMessages = 500;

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

Json roomBody()
{
    Json list = Json::array();
    for (int i = 0; i < kMessages; ++i) {
        list.push_back({{"id", i + 1},
                        {"dispatcher_id", i % 4 == 0 ? 42 : 7 + i % 3},
                        {"sender_login", "user" + std::to_string(i % 5)},
                        {"sender_realname", i % 2 ? "Jane Doe" : ""},
                        {"text", "Engine " + std::to_string(i) +
                                     " on scene, staging at the north lot with two lines out."},
                        {"created_at", "2026-03-14 " + std::to_string(10 + (i / 60) % 10) + ":" +
                                           std::to_string(10 + i % 50) + ":00"}});
    }
    return {{"messages", list}};
}

// A program-sized window with a navigator, and the world the screens load from.
struct World {
    FakeBackend backend;
    TestEnv env{&backend};
    QWidget window;
    Navigator* nav = nullptr;

    World()
    {
        ChatApi::forgetAddressesForTest();
        backend.onJson("POST", u"/v2/admin_dashboard_stats.php"_s, statsBody());
        backend.onJson("GET", u"/v2/important_notices_list.php"_s,
                       Json::array({{{"id", "1"}, {"title", "Road closed"}, {"message", "m"}}}));
        backend.onJson("GET", u"/v2/chat-fetch.php"_s, roomBody());
        backend.onJson("POST", u"/v2/chat-mark-seen.php"_s, Json::object());
        backend.onJson("POST", u"/v2/chat-presence.php"_s, Json::object());
        ZelUser user;
        user.id = 42;
        user.login = u"jdoe"_s;
        user.userlevel = 4;
        user.adminToken = u"adm"_s;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
        window.resize(1440, 900);
        nav = new Navigator(&window);
        nav->resize(window.size());
        window.show();
        QCoreApplication::processEvents();
    }
    ~World()
    {
        AppSession::I().clear();
        ChatApi::forgetAddressesForTest();
    }
    // Pushes the page, waits until `ready`, and paints one frame.
    void show(Screen* page, const std::function<bool()>& ready)
    {
        nav->push(page);
        QElapsedTimer guard;
        guard.start();
        while (!ready() && guard.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        (void)window.grab();
    }
    void popAll()
    {
        while (nav->depth() > 1) {
            nav->pop();
        }
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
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
    world.nav->push(new Screen);
    for (auto _ : state) {
        world.show(new Screen, [] { return true; });
        state.PauseTiming();
        world.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmptyPageFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// From construction to the figures drawn: both loopback requests, the decode and the cards.
void BM_DashboardFirstDisplay(benchmark::State& state)
{
    World world;
    world.nav->push(new Screen);
    for (auto _ : state) {
        auto* page = new DashboardPage;
        world.show(page, [page] { return !page->isLoading(); });
        state.PauseTiming();
        world.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DashboardFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ChatParseFloor(benchmark::State& state)
{
    const std::string body = roomBody().dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}
BENCHMARK(BM_ChatParseFloor)->Unit(benchmark::kMillisecond);

void BM_ChatReadAndSort(benchmark::State& state)
{
    const std::string body = roomBody().dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChatModels::readMessages(Json::parse(body)));
    }
}
BENCHMARK(BM_ChatReadAndSort)->Unit(benchmark::kMillisecond);

// A room of 500 messages from construction to every bubble laid out and painted once.
void BM_ChatRoomFirstDisplay(benchmark::State& state)
{
    World world;
    world.nav->push(new Screen);
    for (auto _ : state) {
        auto* page = new ChatPage(0);
        world.show(page, [page] { return page->listView()->keys().size() == kMessages; });
        state.PauseTiming();
        world.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatRoomFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(5);

// The 3-second poll of that room when nothing changed: fetch, read, compare, paint.
void BM_ChatPollUnchanged(benchmark::State& state)
{
    World world;
    auto* page = new ChatPage(0);
    world.show(page, [page] { return page->listView()->keys().size() == kMessages; });
    for (auto _ : state) {
        awaitTask(page->load(false, false));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        (void)world.window.grab();
    }
}
BENCHMARK(BM_ChatPollUnchanged)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
