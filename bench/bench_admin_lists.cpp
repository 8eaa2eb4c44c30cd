// The Change Log with its 500 entries and the Filter Report with 5,000 per-user lines: the time
// from the page's construction to its first screenful of cards drawn (the loopback request
// included), to every card built, and one scroll step repainted, each beside a floor measured
// in the same run (a bare column of the same number of plain labels, built and painted at once).
// Runs offscreen.
#include "admin/audit_change_log.h"
#include "admin/filter_report.h"
#include "backend/app_session.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/navigator.h"
#include "ui/switch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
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

struct Session {
    FakeBackend backend;
    TestEnv env{&backend};
    Session()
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
    ~Session() { AppSession::I().clear(); }
};

template <typename Pred> void spinUntil(Pred done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}

// One step of a wheel's worth of scrolling, repainted.
double scrollFrameMs(CardListView* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    QElapsedTimer t;
    t.start();
    constexpr int frames = 30;
    for (int i = 0; i < frames; ++i) {
        bar->setValue(bar->value() + view->viewport()->height() / 3);
        (void)view->viewport()->grab();
    }
    return double(t.nsecsElapsed()) / 1e6 / frames;
}

void BM_ChangeLog500(benchmark::State& state)
{
    Session s;
    double firstMs = 0, allMs = 0, scrollMs = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1440, 900);
        auto* nav = new Navigator(&window);
        nav->resize(window.size());
        window.show();
        QElapsedTimer t;
        t.start();
        auto* page = new ChangeLogPage;
        nav->push(page);
        spinUntil([&] { return !page->listView()->keys().isEmpty(); });
        (void)window.grab();
        firstMs = double(t.nsecsElapsed()) / 1e6;
        spinUntil([&] { return page->listView()->keys().size() == kLogEntries; });
        allMs = double(t.nsecsElapsed()) / 1e6;
        scrollMs = scrollFrameMs(page->listView());
    }
    state.counters["first_view_ms"] = firstMs;
    state.counters["all_built_ms"] = allMs;
    state.counters["scroll_frame_ms"] = scrollMs;
}
BENCHMARK(BM_ChangeLog500)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilterReport5000(benchmark::State& state)
{
    Session s;
    double firstMs = 0, allMs = 0, scrollMs = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1440, 900);
        auto* nav = new Navigator(&window);
        nav->resize(window.size());
        window.show();
        auto* page = new FilterReportPage;
        nav->push(page);
        spinUntil([&] { return !page->isLoadingRecents(); });
        page->setIncludeRows(true);
        QElapsedTimer t;
        t.start();
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
            if (b->text() == u"Run Report"_s) {
                b->click();
            }
        }
        spinUntil([&] { return !page->listView()->keys().isEmpty(); });
        (void)window.grab();
        firstMs = double(t.nsecsElapsed()) / 1e6;
        spinUntil([&] { return page->listView()->keys().size() == kReportRows; });
        allMs = double(t.nsecsElapsed()) / 1e6;
        scrollMs = scrollFrameMs(page->listView());
    }
    state.counters["first_view_ms"] = firstMs;
    state.counters["all_built_ms"] = allMs;
    state.counters["scroll_frame_ms"] = scrollMs;
}
BENCHMARK(BM_FilterReport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same number of plain two-line labels in a scrolling column, made at once.
void BM_FloorLabels(benchmark::State& state)
{
    const int count = int(state.range(0));
    double firstMs = 0, scrollMs = 0;
    for (auto _ : state) {
        QElapsedTimer built;
        built.start();
        QWidget window;
        window.resize(1440, 900);
        auto* scroll = new QScrollArea(&window);
        scroll->resize(window.size());
        scroll->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            layout->addWidget(new QLabel(u"#%1 user\nemail:Y push:Y pager:N"_s.arg(i)));
        }
        scroll->setWidget(column);
        window.show();
        (void)window.grab();
        firstMs = double(built.nsecsElapsed()) / 1e6;
        QScrollBar* bar = scroll->verticalScrollBar();
        QElapsedTimer t;
        t.start();
        for (int f = 0; f < 30; ++f) {
            bar->setValue(bar->value() + scroll->viewport()->height() / 3);
            (void)scroll->viewport()->grab();
        }
        scrollMs = double(t.nsecsElapsed()) / 1e6 / 30;
    }
    state.counters["first_view_ms"] = firstMs;
    state.counters["scroll_frame_ms"] = scrollMs;
}
BENCHMARK(BM_FloorLabels)
    ->Arg(kLogEntries)
    ->Arg(kReportRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
