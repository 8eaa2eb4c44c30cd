// The Change Log with its 500 entries and the Filter Report with 5,000 per-user lines, built in
// stages: the time from the page's construction (or the report's button) to its first screenful
// of cards painted, to every card built, the longest event loop turn on the way (UI-thread time,
// a frame painted after every turn as on screen), and one scroll step repainted. Each beside a
// floor measured in the same run: a bare column of the same number of plain labels, built and
// painted at once.
//
// The Change Log is a painted list: its figures run until every card's height is measured.
// Runs offscreen. The Approvals queue has its own bench (bench_approvals).
#include "admin/audit_change_log.h"
#include "admin/filter_report.h"
#include "approval_items.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen.h"
#include "ui/theme.h"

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
// A queue of incidents with photos and dispatch audio.
constexpr int kQueueIncidents = 160;
constexpr int kQueuePhotos = 20;
constexpr int kQueueAudio = 20;

Json changeLogReply(int count = kLogEntries)
{
    Json logs = Json::array();
    for (int i = 0; i < count; ++i) {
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

Json queueIncidents()
{
    Json list = Json::array();
    for (int i = 1; i <= kQueueIncidents; ++i) {
        list.push_back({{"id", i},
                        {"time", "2026-03-14 09:20:00"},
                        {"type", i % 2 ? "Structure Fire" : "MVA with injuries"},
                        {"street", "123 Main St"},
                        {"city", "Avon"},
                        {"state", "NY"},
                        {"nic", std::to_string(i)},
                        {"ai_review_note", i % 5 ? "" : "Possible duplicate of an earlier call"},
                        {"approval_reason_messages", {"First report from this user", "Night"}},
                        {"dispatcher_username", "jdoe"},
                        {"approval_lock_exists", i % 7 == 0},
                        {"approval_lock_user_name", "Dana"}});
    }
    return Json{{"success", true}, {"incidents", list}};
}

struct World {
    FakeBackend backend;
    TestEnv env{&backend};
    BenchWindow window;
    AppServices services;
    const bool themed;
    // Themed: the pages as the program shows them, under its theme's application style sheet.
    explicit World(int logEntries = kLogEntries, bool themed = false) : themed(themed)
    {
        services = AppServices::fromRunningApp();
        services.prefs = &env.prefs();
        services.deployments = &env.deployments();
        if (themed) {
            Theme::apply(Theme::build(Theme::current()));
        }
        backend.onJson("GET", u"/v2/incidents_pending_approval.php"_s, queueIncidents());
        backend.onJson("GET", u"/v2/photo_approvals_list.php"_s,
                       BenchApprovals::photoReply(kQueuePhotos));
        backend.onJson("GET", u"/v2/incident_audio_approvals_list.php"_s,
                       BenchApprovals::audioReply(kQueueAudio, 3));
        backend.onJson("POST", u"/v2/admin_change_log.php"_s, changeLogReply(logEntries));
        backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                       Json::array({Json{{"id", 12}, {"type", "Fire"}}}));
        backend.onJson("GET", u"/v2/subscriber_filter_audit.php"_s, auditReply());
        ZelUser user;
        user.id = 42;
        user.userlevel = 5;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"bench-token"_s);
    }
    ~World()
    {
        AppSession::I().clear();
        if (themed) {
            qApp->setStyleSheet({});
        }
    }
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
    // Of a build timed one event loop turn at a time: the turns that added cards, and the
    // longest turn without its frame.
    std::vector<double> stages, worstStageMs;

    void report(benchmark::State& state) const
    {
        state.counters["first_ms"] = median(firstMs);
        state.counters["first_cpu_ms"] = median(firstCpuMs);
        state.counters["all_ms"] = median(totalMs);
        state.counters["all_cpu_ms"] = median(totalCpuMs);
        state.counters["worst_turn_ms"] = median(worstTurnMs);
        state.counters["scroll_frame_ms"] = median(scrollMs);
        if (!stages.empty()) {
            state.counters["stages"] = median(stages);
            state.counters["worst_stage_ms"] = median(worstStageMs);
        }
    }
};

// Scrolls from the top a third of the viewport at a time, painting each step; the median
// step's UI-thread time.
double scrollFrameMs(QAbstractScrollArea* view)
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

// The change log as timeBuild reads a list: its painted rows are all there at once, and the
// list is done once it has measured every card's height on its idle turns.
struct PaintedLog {
    ChangeLogPage* page;
    struct View {
        PaintedList* list = nullptr;
        QStringList keys() const
        {
            QStringList out;
            for (int row = 0; row < list->count(); ++row) {
                out.append(list->model()->keyAt(row));
            }
            return out;
        }
    };
    View* listView()
    {
        m_view.list = page->listView();
        return &m_view;
    }
    bool isBuilding() const { return page->listView()->isMeasuring(); }
    View m_view;
};

QAbstractScrollArea* scrollAreaOf(QAbstractScrollArea* view)
{
    return view;
}
QAbstractScrollArea* scrollAreaOf(PaintedLog::View* view)
{
    return view->list;
}

// Runs the event loop one turn at a time (each turn handles what is pending once, so one stage
// of a list is one turn) and paints a frame after each, until `ready` holds; the longest turn's
// UI-thread time with and without its frame.
bool runTurns(World& world, const std::function<bool()>& ready, double& worstTurn,
              double& worstStage)
{
    QElapsedTimer guard;
    guard.start();
    while (!ready() && guard.elapsed() < 300000) {
        const double start = BenchClock::threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double stage = BenchClock::threadCpuMs() - start;
        world.window.frame();
        worstStage = std::max(worstStage, stage);
        worstTurn = std::max(worstTurn, BenchClock::threadCpuMs() - start);
    }
    world.window.frame();
    return ready();
}

// Runs the window from an action (a push or a click) until `count` cards are built, noting
// when the first of them was painted. Turn by turn, a turn is exactly one pass of the event
// loop; otherwise as long as the window's run makes it.
template <typename Page>
void timeBuild(World& world, Page* page, qsizetype count, const std::function<void()>& start,
               Figures& out, bool turnByTurn = false)
{
    QElapsedTimer wall;
    double cpuStart = 0;
    double first = -1, firstCpu = -1;
    double worst = 0, worstStage = 0;
    qsizetype lastBuilt = 0;
    int stages = 0;
    auto done = [&] {
        const qsizetype built = page->listView()->keys().size();
        if (built != lastBuilt) {
            lastBuilt = built;
            ++stages;
        }
        if (first < 0 && built > 0) {
            first = double(wall.nsecsElapsed()) / 1e6;
            firstCpu = BenchClock::threadCpuMs() - cpuStart;
        }
        return built == count && !page->isBuilding();
    };
    wall.start();
    cpuStart = BenchClock::threadCpuMs();
    start();
    if (turnByTurn ? !runTurns(world, done, worst, worstStage)
                   : !world.window.run(done, &worst, 300000)) {
        return;
    }
    out.firstMs.push_back(first);
    out.firstCpuMs.push_back(firstCpu);
    out.totalMs.push_back(double(wall.nsecsElapsed()) / 1e6);
    out.totalCpuMs.push_back(BenchClock::threadCpuMs() - cpuStart);
    out.worstTurnMs.push_back(worst);
    if (turnByTurn) {
        out.stages.push_back(stages);
        out.worstStageMs.push_back(worstStage);
    }
    out.scrollMs.push_back(scrollFrameMs(scrollAreaOf(page->listView())));
}

void BM_ChangeLog500(benchmark::State& state)
{
    World world;
    Figures figures;
    for (auto _ : state) {
        auto* page = new ChangeLogPage(world.services);
        PaintedLog log{page, {}};
        timeBuild(
            world, &log, kLogEntries, [&] { world.window.navigator()->push(page); }, figures);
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
        auto* page = new FilterReportPage(world.services);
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
