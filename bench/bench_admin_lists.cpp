// The Change Log with its 500 entries and the Filter Report with 5,000 per-user lines, built in
// stages: the time from the page's construction (or the report's button) to its first screenful
// of cards painted, to every card built, the longest event loop turn on the way (UI-thread time,
// a frame painted after every turn as on screen), and one scroll step repainted. Each beside a
// floor measured in the same run: a bare column of the same number of plain labels, built and
// painted at once. Runs offscreen.
#include "admin/audit_change_log.h"
#include "admin/filter_report.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogEntries = 500;
constexpr int kReportRows = 5000;

Json changeLogReply()
{
    Json logs = Json::array();
    for (int i = 0; i < kLogEntries; ++i) {
        Json details =
            i % 3 == 0
                ? Json{{"updated", {{"userlevel", 4}, {"send_email", false}, {"realname", "Kim"}}}}
                : Json{{"approval_action", "approve"},
                       {"incident_id", 1000 + i},
                       {"approved_by_name", "Dana"},
                       {"approved_by_level", 5},
                       {"to_status", "approved"}};
        logs.push_back({{"action_display", i % 3 == 0 ? "User saved" : "Incident approved"},
                        {"created_at", "2026-12-01 10:00:00"},
                        {"actor_name", "Ann"},
                        {"actor_level", 5},
                        {"target_user_id", i},
                        {"entity_type", "user"},
                        {"entity_id", i},
                        {"details", details}});
    }
    return Json{{"success", true}, {"logs", logs}};
}

Json auditReply()
{
    Json rows = Json::array();
    for (int i = 0; i < kReportRows; ++i) {
        rows.push_back({{"user_id", i + 1},
                        {"login", "user" + std::to_string(i)},
                        {"allow_email", i % 2},
                        {"allow_push", true},
                        {"allow_pager", "0"}});
    }
    return Json{{"success", true},
                {"incident", {{"id", 12}, {"type", "Fire"}, {"county_name", "Erie"}}},
                {"summary", {{"users_total", kReportRows}, {"users_with_match", 4000}}},
                {"rows", rows}};
}

struct World {
    FakeBackend backend;
    TestEnv env{&backend};
    BenchWindow window;
    World()
    {
        backend.onJson("POST", u"/v2/admin_change_log.php"_s, changeLogReply());
        backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                       Json::array({Json{{"id", 12}, {"type", "Fire"}}}));
        backend.onJson("GET", u"/v2/subscriber_filter_audit.php"_s, auditReply());
        ZelUser user;
        user.id = 42;
        user.userlevel = 5;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
    }
    ~World() { AppSession::I().clear(); }
};

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The figures of one build, the medians over the iterations reported.
struct Figures {
    std::vector<double> firstMs, totalMs, firstCpuMs, totalCpuMs, worstTurnMs, scrollMs;

    void report(benchmark::State& state) const
    {
        state.counters["first_ms"] = median(firstMs);
        state.counters["first_cpu_ms"] = median(firstCpuMs);
        state.counters["all_ms"] = median(totalMs);
        state.counters["all_cpu_ms"] = median(totalCpuMs);
        state.counters["worst_turn_ms"] = median(worstTurnMs);
        state.counters["scroll_frame_ms"] = median(scrollMs);
    }
};

// Scrolls from the top a third of the viewport at a time, painting each step; the median
// step's UI-thread time.
double scrollFrameMs(QScrollArea* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    (void)view->viewport()->grab();
    std::vector<double> frames;
    for (int i = 0; i < 30; ++i) {
        const double start = BenchClock::threadCpuMs();
        bar->setValue(bar->value() + view->viewport()->height() / 3);
        (void)view->viewport()->grab();
        frames.push_back(BenchClock::threadCpuMs() - start);
    }
    return median(frames);
}

// Runs the window from an action (a push or a click) until `count` cards are built, noting
// when the first of them was painted.
template <typename Page>
void timeBuild(World& world, Page* page, qsizetype count, const std::function<void()>& start,
               Figures& out)
{
    QElapsedTimer wall;
    double cpuStart = 0;
    double first = -1, firstCpu = -1;
    double worst = 0;
    auto done = [&] {
        const qsizetype built = page->listView()->keys().size();
        if (first < 0 && built > 0) {
            first = double(wall.nsecsElapsed()) / 1e6;
            firstCpu = BenchClock::threadCpuMs() - cpuStart;
        }
        return built == count && !page->isBuilding();
    };
    wall.start();
    cpuStart = BenchClock::threadCpuMs();
    start();
    if (!world.window.run(done, &worst, 300000)) {
        return;
    }
    out.firstMs.push_back(first);
    out.firstCpuMs.push_back(firstCpu);
    out.totalMs.push_back(double(wall.nsecsElapsed()) / 1e6);
    out.totalCpuMs.push_back(BenchClock::threadCpuMs() - cpuStart);
    out.worstTurnMs.push_back(worst);
    out.scrollMs.push_back(scrollFrameMs(page->listView()));
}

void BM_ChangeLog500(benchmark::State& state)
{
    World world;
    Figures figures;
    for (auto _ : state) {
        auto* page = new ChangeLogPage;
        timeBuild(
            world, page, kLogEntries, [&] { world.window.navigator()->push(page); }, figures);
        if (figures.totalMs.empty()) {
            state.SkipWithError("the log was not built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    figures.report(state);
}
BENCHMARK(BM_ChangeLog500)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilterReport5000(benchmark::State& state)
{
    World world;
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new FilterReportPage;
        world.window.show(page, [page] { return !page->isLoadingRecents(); });
        page->setIncludeRows(true);
        QPushButton* run = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
            if (b->text() == u"Run Report"_s) {
                run = b;
            }
        }
        state.ResumeTiming();
        timeBuild(
            world, page, kReportRows, [run] { run->click(); }, figures);
        if (figures.totalMs.empty()) {
            state.SkipWithError("the report was not built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    figures.report(state);
}
BENCHMARK(BM_FilterReport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same number of plain two-line labels in a scrolling column, made at once and
// painted in one turn (which is then first screen, whole build and longest turn alike).
void BM_FloorLabels(benchmark::State& state)
{
    const int count = int(state.range(0));
    World world;
    Figures figures;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = BenchClock::threadCpuMs();
        auto* page = new Screen;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(u"#%1 user\nemail:Y push:Y pager:N"_s.arg(i));
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        scroll->setWidget(column);
        page->setBody(scroll);
        world.window.show(page, [] { return true; });
        const double cpu = BenchClock::threadCpuMs() - cpuStart;
        figures.firstMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        figures.totalMs.push_back(figures.firstMs.back());
        figures.firstCpuMs.push_back(cpu);
        figures.totalCpuMs.push_back(cpu);
        figures.worstTurnMs.push_back(cpu);
        figures.scrollMs.push_back(scrollFrameMs(scroll));
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    figures.report(state);
}
BENCHMARK(BM_FloorLabels)
    ->Arg(kLogEntries)
    ->Arg(kReportRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
