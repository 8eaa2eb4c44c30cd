// Three long lists as the program shows them, each road from a click to the last row, one event
// loop turn at a time (UI-thread time):
//   - the Filter Report with 5,000 per-user lines (the report's button clicked),
//   - the Change Log with 500 entries (the page pushed),
//   - the Drafts list with 500 drafts (the page pushed).
// For each: the whole list's UI time and the longest turn while it is shown, scrolled from top to
// bottom (a step and its frame), refreshed with the same answer and refreshed with one row
// changed, each as the turn ran and with a whole frame of the window painted after it; one such
// frame; the resident memory with the rows above the same page with none. Beside the floor of the
// same run: the same number of rows as plain labels in a scrolling column, made and painted at
// once. Runs offscreen. With NELVO_BENCH_SHOTS naming a folder, each list's window is saved there
// as a PNG once its rows are shown, for comparing how the rows look.
#include "admin/audit_change_log.h"
#include "admin/filter_report.h"
#include "bench_window.h"
#include "bench_world.h"
#include "submit/drafts.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kReportRows = 5000;
constexpr int kLogEntries = 500;
constexpr int kDrafts = 500;

const QString kAudit = u"/v2/subscriber_filter_audit.php"_s;
const QString kLog = u"/v2/admin_change_log.php"_s;
const QString kDraftList = u"/v2/incident_drafts_list.php"_s;

// `changed`: the middle row reads differently, as after one user's settings changed.
Json auditReply(bool changed = false)
{
    Json rows = Json::array();
    for (int i = 0; i < kReportRows; ++i) {
        const bool other = changed && i == kReportRows / 2;
        rows.push_back({{"user_id", i + 1},
                        {"login", "user" + std::to_string(i)},
                        {"allow_email", other ? 1 - i % 2 : i % 2},
                        {"allow_push", true},
                        {"allow_pager", "0"}});
    }
    return Json{{"success", true},
                {"incident", {{"id", 12}, {"type", "Fire"}, {"county_name", "Erie"}}},
                {"summary", {{"users_total", kReportRows}, {"users_with_match", 4000}}},
                {"rows", rows}};
}

Json changeLogReply(bool changed = false)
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
        const bool other = changed && i == kLogEntries / 2;
        logs.push_back({{"action_display", i % 3 == 0 ? "User saved" : "Incident approved"},
                        {"created_at", "2026-12-01 10:00:00"},
                        {"actor_name", other ? "Bob" : "Ann"},
                        {"actor_level", 5},
                        {"target_user_id", i},
                        {"entity_type", "user"},
                        {"entity_id", i},
                        {"details", details}});
    }
    return Json{{"success", true}, {"logs", logs}};
}

Json draftsReply(bool changed = false)
{
    Json drafts = Json::array();
    for (int i = 0; i < kDrafts; ++i) {
        const bool other = changed && i == kDrafts / 2;
        drafts.push_back({{"id", 100 + i},
                          {"title", other ? "Barn fire, second alarm" : "Barn fire"},
                          {"street", std::to_string(i + 1) + " Elm St"},
                          {"city", "Mason"},
                          {"state", "OH"},
                          {"zipcode", "45040"},
                          {"owner_realname", "Ann Lee"},
                          {"can_edit", i % 4 ? "1" : "0"},
                          {"can_submit", i % 5 != 0},
                          {"updated_at", "2026-12-14 09:00"}});
    }
    return Json{{"success", true}, {"drafts", drafts}};
}

struct World : BenchWorld {
    // The pages as the program shows them, under its theme's application style sheet.
    World() : BenchWorld(BenchSession::user(5))
    {
        Theme::apply(Theme::build(Theme::current()));
        backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                       Json::array({Json{{"id", 12}, {"type", "Fire"}}}));
        backend.onJson("GET", kAudit, auditReply());
        backend.onJson("POST", kLog, changeLogReply());
        backend.onJson("GET", kDraftList, draftsReply());
    }
    ~World() { qApp->setStyleSheet({}); }
};

int rowsShown(PaintedList* list)
{
    return list->count();
}

// Rows still to be measured for their heights.
template <typename Page> bool busy(Page* page)
{
    return page->listView()->isMeasuring();
}

// The longest turn of a road: as the turn ran (the window repaints within it what asked for
// it), and with a whole frame of the window painted after it, as if every turn changed all that
// is on screen.
struct Longest {
    double ran = 0;
    double withFrame = 0;
};

struct Figures {
    double wholeMs = 0;
    Longest showLongest;
    double scrollLongest = 0;
    Longest refreshSameLongest;
    Longest refreshOneLongest;
    double rssRowsMb = -1;
    // One whole frame of the window at rest, the list shown: what every longest turn includes.
    double frameMs = 0;
};

// Runs the event loop one turn at a time (a turn handles what is pending, waiting for it when
// nothing is), until `done`; the whole time adds the turns as they ran and the last frame.
bool runTurns(World& world, const std::function<bool()>& done, Longest& longest, double* whole)
{
    // Wakes a turn that waits while nothing else is pending, so that `done` is asked again.
    QTimer wake;
    wake.start(20);
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 300000) {
        const double start = BenchClock::threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double ran = BenchClock::threadCpuMs() - start;
        world.window.frame();
        longest.ran = std::max(longest.ran, ran);
        longest.withFrame = std::max(longest.withFrame, BenchClock::threadCpuMs() - start);
        if (whole) {
            *whole += ran;
        }
    }
    const double start = BenchClock::threadCpuMs();
    world.window.frame();
    if (whole) {
        *whole += BenchClock::threadCpuMs() - start;
    }
    return done();
}

// Scrolls from the top to the bottom, a frame painted after each step; the longest step.
double scrollLongest(World& world, QAbstractScrollArea* view)
{
    view->verticalScrollBar()->setValue(0);
    world.window.frame();
    return world.window.scrollToBottom(view);
}

// One road: how to show the list, refresh it, and serve its answer with or without the change.
template <typename Page> struct Road {
    std::function<Page*(World&)> open;  // the page, shown without its rows where it has a step
    std::function<void(Page*)> start;   // the click that brings the rows
    std::function<void(Page*)> refresh; // the click that asks again
    std::function<bool(Page*)> waiting; // a request still out
    std::function<void(World&, bool)> serve;
    QString path;
    QString name;
    int rows = 0;
    bool pushOnStart = false;
};

// The road's answer: `reply(changed)` to `method` requests at `path`.
template <typename Page>
void serveAt(Road<Page>& road, const QByteArray& method, const QString& path, Json (*reply)(bool))
{
    road.serve = [method, path, reply](World& w, bool changed) {
        w.backend.onJson(method, path, reply(changed));
    };
    road.path = path;
}

template <typename Page> Figures measure(World& world, const Road<Page>& road)
{
    Figures out;
    road.serve(world, false);
    Page* page = road.open(world);
    if (!road.pushOnStart) {
        world.window.show(page, [&] { return !road.waiting(page); });
    }
    // The empty screen: the page as it is before its rows come.
    const long emptyKb = BenchMemory::residentKb();
    const auto shown = [&] {
        return !road.waiting(page) && rowsShown(page->listView()) == road.rows && !busy(page);
    };
    const auto asked = world.backend.requestsTo(road.path).size();
    if (road.pushOnStart) {
        world.window.navigator()->push(page);
    } else {
        road.start(page);
    }
    if (!runTurns(
            world, [&] { return world.backend.requestsTo(road.path).size() > asked && shown(); },
            out.showLongest, &out.wholeMs)) {
        out.wholeMs = -1;
        return out;
    }
    if (const QString shots = qEnvironmentVariable("NELVO_BENCH_SHOTS"); !shots.isEmpty()) {
        world.window.window().grab().save(shots + u'/' + road.name + u".png"_s);
        QScrollBar* bar = page->listView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        world.window.frame();
        world.window.window().grab().save(shots + u'/' + road.name + u"_mid.png"_s);
    }
    out.scrollLongest = scrollLongest(world, page->listView());
    {
        std::vector<double> frames;
        for (int i = 0; i < 9; ++i) {
            const double start = BenchClock::threadCpuMs();
            world.window.frame();
            frames.push_back(BenchClock::threadCpuMs() - start);
        }
        std::sort(frames.begin(), frames.end());
        out.frameMs = frames[frames.size() / 2];
    }
    out.rssRowsMb = double(BenchMemory::residentKb() - emptyKb) / 1024.0;

    const auto refreshed = [&](bool changed, Longest& longest) {
        road.serve(world, changed);
        const auto before = world.backend.requestsTo(road.path).size();
        road.refresh(page);
        runTurns(
            world, [&] { return world.backend.requestsTo(road.path).size() > before && shown(); },
            longest, nullptr);
    };
    for (int i = 0; i < 3; ++i) {
        refreshed(false, out.refreshSameLongest);
    }
    for (int i = 0; i < 4; ++i) {
        refreshed(i % 2 == 0, out.refreshOneLongest);
    }
    world.window.popAll();
    return out;
}

template <typename Page> void runRoad(benchmark::State& state, const Road<Page>& road)
{
    World world;
    std::vector<Figures> all;
    for (auto _ : state) {
        all.push_back(measure(world, road));
        if (all.back().wholeMs < 0) {
            state.SkipWithError("the list was not shown");
            return;
        }
    }
    const auto med = [&](const std::function<double(const Figures&)>& field) {
        std::vector<double> v;
        for (const Figures& f : all) {
            v.push_back(field(f));
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto longest = [&](const char* name, Longest Figures::*field) {
        state.counters[std::string("longest_") + name + "_ms"] =
            med([field](const Figures& f) { return (f.*field).ran; });
        state.counters[std::string("longest_") + name + "_plus_frame_ms"] =
            med([field](const Figures& f) { return (f.*field).withFrame; });
    };
    state.counters["whole_ui_ms"] = med([](const Figures& f) { return f.wholeMs; });
    longest("shown", &Figures::showLongest);
    state.counters["longest_scrolled_ms"] = med([](const Figures& f) { return f.scrollLongest; });
    longest("refresh_same", &Figures::refreshSameLongest);
    longest("refresh_one", &Figures::refreshOneLongest);
    state.counters["frame_ms"] = med([](const Figures& f) { return f.frameMs; });
    // The first run's: later runs reuse memory the first one took from the system.
    state.counters["rss_rows_MB"] = all.front().rssRowsMb;
}

QAbstractButton* buttonNamed(QWidget* page, const QString& text)
{
    return WidgetHelpers::button(page, text);
}

void BM_FilterReport5000(benchmark::State& state)
{
    Road<FilterReportPage> road;
    road.open = [](World& w) {
        auto* page = new FilterReportPage(w.services);
        return page;
    };
    road.start = [](FilterReportPage* page) {
        page->setIncludeRows(true);
        buttonNamed(page, u"Run Report"_s)->click();
    };
    road.refresh = [](FilterReportPage* page) { buttonNamed(page, u"Run Report"_s)->click(); };
    road.waiting = [](FilterReportPage* page) {
        return page->isLoadingRecents() || page->isRunning();
    };
    serveAt(road, "GET", kAudit, auditReply);
    road.name = u"filter_report"_s;
    road.rows = kReportRows;
    runRoad(state, road);
}
BENCHMARK(BM_FilterReport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChangeLog500(benchmark::State& state)
{
    Road<ChangeLogPage> road;
    road.open = [](World& w) { return new ChangeLogPage(w.services); };
    road.refresh = [](ChangeLogPage* page) { buttonNamed(page, u"Refresh"_s)->click(); };
    road.waiting = [](ChangeLogPage* page) { return page->isLoading(); };
    serveAt(road, "POST", kLog, changeLogReply);
    road.name = u"change_log"_s;
    road.rows = kLogEntries;
    road.pushOnStart = true;
    runRoad(state, road);
}
BENCHMARK(BM_ChangeLog500)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Drafts500(benchmark::State& state)
{
    Road<DraftsPage> road;
    road.open = [](World& w) { return new DraftsPage(w.services, BenchSession::user(5)); };
    road.refresh = [](DraftsPage* page) { page->refreshButton()->click(); };
    road.waiting = [](DraftsPage* page) { return page->isLoading(); };
    serveAt(road, "GET", kDraftList, draftsReply);
    road.name = u"drafts"_s;
    road.rows = kDrafts;
    road.pushOnStart = true;
    runRoad(state, road);
}
BENCHMARK(BM_Drafts500)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same number of plain labels of the rows' lines in a scrolling column, made at
// once and painted in one turn, then scrolled as the lists are.
void BM_FloorLabels(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int lines = int(state.range(1));
    World world;
    std::vector<double> whole, scroll;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        auto* page = new Screen;
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            QStringList text{u"#%1 user%1"_s.arg(i)};
            for (int line = 1; line < lines; ++line) {
                text << u"email:Y push:Y pager:N, line %1"_s.arg(line);
            }
            auto* label = new QLabel(text.join(u'\n'));
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        area->setWidget(column);
        page->setBody(area);
        world.window.show(page, [] { return true; });
        whole.push_back(BenchClock::threadCpuMs() - start);
        scroll.push_back(scrollLongest(world, area));
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    std::sort(whole.begin(), whole.end());
    std::sort(scroll.begin(), scroll.end());
    state.counters["whole_ui_ms"] = whole[whole.size() / 2];
    state.counters["longest_scrolled_ms"] = scroll[scroll.size() / 2];
}
// Rows and lines: the report's two-line rows, the log's five-line cards, the drafts' three.
BENCHMARK(BM_FloorLabels)
    ->Args({kReportRows, 2})
    ->Args({kLogEntries, 5})
    ->Args({kDrafts, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
