// A chat room of 500 messages against the fake backend, each figure beside its floor measured in
// the same run: the raw parse of the room's reply, and an empty page pushed and painted in the
// same window. First display (the newest bubbles drawn), the whole room built, and the 3-second
// poll when nothing changed and when one message changed. Runs offscreen.
#include "backend/app_session.h"
#include "bench_window.h"
#include "incidents/chat.h"
#include "incidents/chat_api.h"
#include "incidents/chat_models.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMessages = 500;

// `edited`: the id of a message whose text differs, 0 for none.
Json roomBody(int edited = 0)
{
    Json list = Json::array();
    for (int i = 0; i < kMessages; ++i) {
        list.push_back({{"id", i + 1},
                        {"dispatcher_id", i % 4 == 0 ? 42 : 7 + i % 3},
                        {"sender_login", "user" + std::to_string(i % 5)},
                        {"sender_realname", i % 2 ? "Jane Doe" : ""},
                        {"text", "Engine " + std::to_string(i) +
                                     (i + 1 == edited ? " clear, returning to quarters."
                                                      : " on scene, staging at the north lot "
                                                        "with two lines out.")},
                        {"created_at", "2026-03-14 " + std::to_string(10 + i / 600) + ":" +
                                           std::to_string(10 + i / 10 % 60) + ":" +
                                           std::to_string(10 + i % 10)}});
    }
    return {{"messages", list}};
}

// The fake backend serving the room, a dispatcher signed in, a program-sized window.
struct RoomWorld {
    FakeBackend backend;
    TestEnv env{&backend};
    BenchWindow window;

    RoomWorld()
    {
        ChatApi::forgetAddressesForTest();
        backend.onJson("GET", u"/v2/chat-fetch.php"_s, roomBody());
        backend.onJson("POST", u"/v2/chat-mark-seen.php"_s, Json::object());
        backend.onJson("POST", u"/v2/chat-presence.php"_s, Json::object());
        ZelUser user;
        user.id = 42;
        user.login = u"jdoe"_s;
        user.userlevel = 4;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
    }
    ~RoomWorld()
    {
        window.popAll();
        AppSession::I().clear();
        ChatApi::forgetAddressesForTest();
    }
    // A room with every bubble built.
    ChatPage* fullRoom()
    {
        auto* page = new ChatPage(AppServices::fromRunningApp(), 0);
        if (!window.show(page, [page] {
                return page->listView()->keys().size() == kMessages && !page->isBuilding();
            })) {
            return nullptr;
        }
        return page;
    }
};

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

// The floor of a page's first display: an empty screen pushed and painted.
void BM_EmptyPageFloor(benchmark::State& state)
{
    RoomWorld world;
    world.window.emptyPageFloor(state);
}
BENCHMARK(BM_EmptyPageFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// From construction to the newest bubbles painted (wall time, the loopback fetch included).
void BM_ChatFirstDisplay(benchmark::State& state)
{
    RoomWorld world;
    for (auto _ : state) {
        auto* page = new ChatPage(AppServices::fromRunningApp(), 0);
        if (!world.window.show(page, [page] { return !page->listView()->keys().isEmpty(); })) {
            state.SkipWithError("the room did not show");
        }
        state.counters["bubbles_in_first_display"] = double(page->listView()->keys().size());
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(5);

// From construction to all 500 bubbles built, a frame painted after every turn; the longest
// turn (UI-thread time) is what a user scrolling meanwhile may feel.
void BM_ChatWholeRoom(benchmark::State& state)
{
    RoomWorld world;
    double longest = 0;
    for (auto _ : state) {
        auto* page = new ChatPage(AppServices::fromRunningApp(), 0);
        auto done = [page] {
            return page->listView()->keys().size() == kMessages && !page->isBuilding();
        };
        if (!world.window.show(page, done, &longest)) {
            state.SkipWithError("not every bubble was built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_ChatWholeRoom)->Unit(benchmark::kMillisecond)->Iterations(5);

// The 3-second poll when nothing changed: fetch, read, compare, and a frame.
void BM_ChatPollUnchanged(benchmark::State& state)
{
    RoomWorld world;
    ChatPage* page = world.fullRoom();
    if (!page) {
        state.SkipWithError("the room did not build");
        return;
    }
    for (auto _ : state) {
        awaitTask(page->load(false, false));
        world.window.frame();
    }
}
BENCHMARK(BM_ChatPollUnchanged)->Unit(benchmark::kMillisecond)->Iterations(20);

// The poll when one message's text changed back and forth: only its bubble is refilled.
void BM_ChatPollOneChanged(benchmark::State& state)
{
    RoomWorld world;
    ChatPage* page = world.fullRoom();
    if (!page) {
        state.SkipWithError("the room did not build");
        return;
    }
    int polls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.backend.onJson("GET", u"/v2/chat-fetch.php"_s, roomBody(polls++ % 2 ? 0 : 250));
        state.ResumeTiming();
        awaitTask(page->load(false, false));
        world.window.frame();
    }
}
BENCHMARK(BM_ChatPollOneChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
