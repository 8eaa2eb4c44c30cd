// The Approvals tab with a full queue (200 incidents, 50 photos, 50 dispatch-audio suggestions of
// 6 clips each): reading the three replies into records beside the decode floor (nlohmann::json
// parsing the same replies and nothing else), and the page from construction to every card shown
// through the fake backend. Runs offscreen.
#include "admin/approval_models.h"
#include "admin/approvals.h"
#include "approval_items.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIncidents = 200;
constexpr int kPhotos = 50;
constexpr int kAudio = 50;

Json incidentReply()
{
    Json list = Json::array();
    for (int i = 1; i <= kIncidents; ++i) {
        list.push_back({{"id", i},
                        {"time", "2026-03-14 09:20:00"},
                        {"type", i % 2 ? "Structure Fire" : "MVA with injuries"},
                        {"text", "Engine 1, Ladder 2 responding to a reported structure fire."},
                        {"street", "123 Main St"},
                        {"city", "Avon"},
                        {"state", "NY"},
                        {"zipcode", "14414"},
                        {"nic", "N" + std::to_string(i)},
                        {"ai_review_note", i % 5 ? "" : "Possible duplicate of an earlier call"},
                        {"approval_reason_messages", {"First report from this user", "Night"}},
                        {"dispatcher_id", std::to_string(40 + i)},
                        {"dispatcher_username", "jdoe"},
                        {"approval_lock_exists", i % 7 == 0},
                        {"approval_locked_by_other", i % 14 == 0 ? "1" : "0"},
                        {"approval_lock_user_name", "Dana"},
                        {"post_to_ondrel", i % 3 == 0}});
    }
    return Json{{"success", true}, {"incidents", list}};
}

void BM_DecodeFloor(benchmark::State& state)
{
    const std::string a = incidentReply().dump();
    const std::string b = BenchApprovals::photoReply(kPhotos).dump();
    const std::string c = BenchApprovals::audioReply(kAudio, 6).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(a));
        benchmark::DoNotOptimize(Json::parse(b));
        benchmark::DoNotOptimize(Json::parse(c));
    }
}
BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond);

// The same replies read into the queue's records.
void BM_ReadRecords(benchmark::State& state)
{
    const std::string a = incidentReply().dump();
    const std::string b = BenchApprovals::photoReply(kPhotos).dump();
    const std::string c = BenchApprovals::audioReply(kAudio, 6).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            approvalList<PendingApprovalIncident>(Json::parse(a), "incidents"));
        benchmark::DoNotOptimize(approvalList<PendingPhotoApproval>(Json::parse(b), "photos"));
        benchmark::DoNotOptimize(approvalList<PendingAudioApproval>(Json::parse(c), "approvals"));
    }
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The world the page loads from: the fake backend serving a full queue, a moderator signed in.
struct QueueWorld {
    FakeBackend backend;
    TestEnv env{&backend};
    BenchWindow window;
    AppServices services;

    QueueWorld()
    {
        services = AppServices::fromRunningApp();
        services.prefs = &env.prefs();
        services.deployments = &env.deployments();
        backend.onJson("GET", u"/v2/incidents_pending_approval.php"_s, incidentReply());
        backend.onJson("GET", u"/v2/photo_approvals_list.php"_s,
                       BenchApprovals::photoReply(kPhotos));
        backend.onJson("GET", u"/v2/incident_audio_approvals_list.php"_s,
                       BenchApprovals::audioReply(kAudio, 6));
        ZelUser user;
        user.id = 42;
        user.userlevel = 5;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
    }
    ~QueueWorld() { AppSession::I().clear(); }
};

constexpr qsizetype kEntries = kIncidents + kPhotos + kAudio + 5; // headers and gaps

// The floor of a page's first display: an empty screen pushed and painted in the same window.
void BM_EmptyPageFloor(benchmark::State& state)
{
    QueueWorld world;
    world.window.emptyPageFloor(state);
}
BENCHMARK(BM_EmptyPageFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// From construction to the first cards painted (wall time, the three loopback requests
// included): what the moderator waits for before the queue shows.
void BM_QueueFirstDisplay(benchmark::State& state)
{
    QueueWorld world;
    for (auto _ : state) {
        auto* page = new ApprovalsPage(world.services);
        if (!world.window.show(page, [page] { return !page->listView()->keys().isEmpty(); })) {
            state.SkipWithError("the queue did not show");
        }
        state.counters["cards_in_first_display"] = double(page->listView()->keys().size());
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QueueFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);

// From construction to every card shown and painted once; the longest event loop turn (in
// UI-thread time) is what a moderator scrolling meanwhile may feel.
void BM_QueueThroughFakeBackend(benchmark::State& state)
{
    QueueWorld world;
    double longest = 0;
    for (auto _ : state) {
        auto* page = new ApprovalsPage(world.services);
        auto done = [page] {
            return page->listView()->keys().size() == kEntries && !page->isBuilding();
        };
        if (!world.window.show(page, done, &longest)) {
            state.SkipWithError("not every card was built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_QueueThroughFakeBackend)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
