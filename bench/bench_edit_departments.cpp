// The edit screen's department sheet over 2,000 departments of one county: the longest UI turn
// of a search keystroke (filter and redraw) and of a tick, each keystroke or tick followed by the
// turns the event loop runs after it (deferred deletes, relayout, one frame). Beside it, the
// floor in the same run: the submit screen's agency sheet filtering and redrawing 2,000 agencies
// per keystroke. Times are the UI thread's CPU time. Runs offscreen.
#include "bench_window.h"
#include "bench_world.h"
#include "incidents/edit_incident.h"
#include "incidents/edit_incident_departments.h"
#include "platform/home_state.h"
#include "submit/agency_picker_sheet.h"
#include "submit/agency_selection.h"
#include "ui/screen.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDepartments = 2000;
const QStringList kWords = {u"Mason"_s, u"Deerfield"_s, u"Lebanon"_s, u"Harlan"_s, u"Union"_s};
const QStringList kKinds = {u"Fire Department"_s, u"Fire Company"_s, u"Volunteer Fire Co"_s,
                            u"Township Fire"_s};

QString departmentName(int i)
{
    return u"%1 %2 %3"_s.arg(kWords[i % 5], kKinds[i % 4]).arg(i);
}

// One turn of the event loop and the frame painted after it; its UI time goes into `longest`.
template <typename F> void turn(BenchWindow& window, double& longest, F&& work)
{
    const double start = BenchClock::threadCpuMs();
    work();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    window.frame();
    longest = std::max(longest, BenchClock::threadCpuMs() - start);
}

// The turns that follow a change: what it left posted (deferred deletes included) and a frame.
void followingTurns(BenchWindow& window, double& longest)
{
    for (int i = 0; i < 2; ++i) {
        turn(window, longest, [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        });
    }
}

// The fake backend serving an incident of the home state in a county of 2,000 departments, a
// dispatcher signed in, the edit screen shown with its department sheet open.
struct EditWorld : BenchWorld {
    EditIncidentPage* page = nullptr;
    EditDepartmentSheet* sheet = nullptr;

    EditWorld() : BenchWorld(BenchSession::user(4, u"jdoe"_s))
    {
        nlohmann::ordered_json departments = nlohmann::ordered_json::array();
        for (int i = 0; i < kDepartments; ++i) {
            departments.push_back(
                {{"id", 1000 + i},
                 {"dept_name", departmentName(i).toStdString()},
                 {"dept_code", u"F%1"_s.arg(i, 4, 10, QLatin1Char('0')).toStdString()}});
        }
        backend.onJson("GET", u"/v2/incident.php"_s,
                       {{"incident",
                         {{"id", 88},
                          {"type", "structure fire"},
                          {"street", "1 Main St"},
                          {"city", "Mason"},
                          {"state", HomeState::code.toStdString()},
                          {"zipcode", "45040"},
                          {"county_name", "Warren"},
                          {"county_fips", "39165"},
                          {"dispatcher_id", 42},
                          {"responding_agency", departmentName(0).toStdString()}}}});
        backend.onJson("GET", u"/v2/incident_types.php"_s, nlohmann::ordered_json::array());
        backend.onJson("GET", u"/v2/departments.php"_s, departments);
        backend.onJson("POST", u"/v2/nelvo_app_event.php"_s, {{"ok", true}});

        page = new EditIncidentPage(AppServices::fromRunningApp(), 88);
        auto* p = page;
        const bool loaded = window.show(page, [p] {
            return !p->isLoading() && !p->isDepartmentsLoading() &&
                   p->findChild<QPushButton*>() != nullptr;
        });
        QPushButton* choose = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
            if (b->text() == u"Choose"_s && b->isVisibleTo(page) && b->isEnabled()) {
                choose = b;
            }
        }
        if (!loaded || !choose) {
            return;
        }
        window.run([p] { return !p->isDepartmentsLoading(); });
        choose->click();
        window.run([p] { return p->departmentSheet() != nullptr; });
        sheet = page->departmentSheet();
        window.run([] { return true; });
    }
};

void BM_AgencySheetKeystrokeFloor(benchmark::State& state)
{
    SubmitForm::Agencies agencies;
    for (int i = 0; i < kDepartments; ++i) {
        const auto code = u"F%1"_s.arg(i, 4, 10, QLatin1Char('0'));
        agencies.fire.agencies.append({code, departmentName(i), code, u"Warren"_s, {}});
    }
    AgencySelection::select(agencies, u"fire"_s, agencies.fire.agencies[0].id);
    BenchWindow window;
    AgencyListModel model;
    model.show(agencies, u"fire"_s, {});
    auto* page = new Screen;
    auto* view = new QListView;
    view->setUniformItemSizes(true);
    view->setModel(&model);
    view->setItemDelegate(new AgencyRowDelegate(view));
    page->setBody(view);
    window.show(page, [] { return true; });
    const auto& typed = BenchTyping::searchKeystrokes();
    qsizetype at = 0;
    double longest = 0;
    for (auto _ : state) {
        double keystroke = 0;
        turn(window, keystroke, [&] { model.show(agencies, u"fire"_s, typed[at]); });
        followingTurns(window, keystroke);
        state.SetIterationTime(keystroke / 1e3);
        longest = std::max(longest, keystroke);
        at = (at + 1) % typed.size();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = kDepartments;
}
BENCHMARK(BM_AgencySheetKeystrokeFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(24);

void BM_EditSheetKeystroke(benchmark::State& state)
{
    EditWorld world;
    if (!world.sheet) {
        state.SkipWithError("the department sheet did not open");
        return;
    }
    const auto& typed = BenchTyping::searchKeystrokes();
    qsizetype at = 0;
    double longest = 0;
    for (auto _ : state) {
        double keystroke = 0;
        turn(world.window, keystroke, [&] { world.sheet->searchField()->setText(typed[at]); });
        followingTurns(world.window, keystroke);
        state.SetIterationTime(keystroke / 1e3);
        longest = std::max(longest, keystroke);
        at = (at + 1) % typed.size();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = kDepartments;
}
BENCHMARK(BM_EditSheetKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(24);

// Ticks and unticks rows of the whole, unfiltered list.
void BM_EditSheetTick(benchmark::State& state)
{
    EditWorld world;
    if (!world.sheet) {
        state.SkipWithError("the department sheet did not open");
        return;
    }
    int at = 0;
    double longest = 0;
    for (auto _ : state) {
        const QString name = departmentName((at * 97) % kDepartments);
        double tick = 0;
        // What a click on the row's box asks of the list's model.
        QAbstractItemModel* model = world.sheet->list()->model();
        const QModelIndex row =
            model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
        const bool on = row.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        turn(world.window, tick,
             [&] { model->setData(row, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole); });
        followingTurns(world.window, tick);
        state.SetIterationTime(tick / 1e3);
        longest = std::max(longest, tick);
        ++at;
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = kDepartments;
}
BENCHMARK(BM_EditSheetTick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
