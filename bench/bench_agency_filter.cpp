// The agency sheet's search over a directory of 2,000 agencies: per keystroke the sheet's list
// model filters the kind's agencies (name, code, county, centre) and the list repaints, with
// the role badges and marks of ten chosen fire departments. Beside it, the floor: a plain list
// view of the same 2,000 names repainted in the same program-sized window with nothing filtered.
// Times are the UI thread's CPU time, so that the loaded machine's other work does not count.
// Runs offscreen.
#include "bench_window.h"
#include "submit/agency_picker_sheet.h"
#include "submit/agency_selection.h"
#include "ui/screen.h"

#include <QCoreApplication>
#include <QListView>
#include <QStringListModel>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAgencies = 2000;

SubmitForm::Agencies directory()
{
    static const QStringList counties = {u"Warren"_s,   u"Butler"_s,   u"Clinton"_s, u"Greene"_s,
                                         u"Clermont"_s, u"Hamilton"_s, u"ALL"_s};
    static const QStringList kinds = {u"Fire Department"_s, u"Fire Company"_s,
                                      u"Volunteer Fire Co"_s, u"Township Fire"_s};
    SubmitForm::Agencies a;
    for (int i = 0; i < kAgencies; ++i) {
        const auto code = u"F%1"_s.arg(i, 4, 10, QLatin1Char('0'));
        a.fire.agencies.append(
            {code,
             u"%1 %2 %3"_s
                 .arg(u"Mason Deerfield Lebanon Harlan Union"_s.split(u' ')[i % 5], kinds[i % 4])
                 .arg(i),
             code, counties[i % counties.size()], u"Center %1"_s.arg(i % 12)});
    }
    for (int i = 0; i < 10; ++i) {
        AgencySelection::select(a, u"fire"_s, a.fire.agencies[i * 150].id);
    }
    return a;
}

// The list on a page of the program's window; a frame is what the event loop would lay out and
// paint after the change, the list's own delayed relayout included.
struct SheetList {
    BenchWindow window;
    QListView* view;

    explicit SheetList(QAbstractItemModel* model)
    {
        auto* page = new Screen;
        view = new QListView;
        view->setUniformItemSizes(true);
        view->setModel(model);
        page->setBody(view);
        window.show(page, [] { return true; });
    }
    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        window.frame();
    }
};

void BM_FloorRepaintPlainList(benchmark::State& state)
{
    QStringList names;
    for (const auto& d : directory().fire.agencies) {
        names.append(d.name);
    }
    QStringListModel model(names);
    SheetList list(&model);
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        model.setStringList(names);
        list.frame();
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
    }
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(BM_FloorRepaintPlainList)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FilterAndRedrawPerKeystroke(benchmark::State& state)
{
    const auto agencies = directory();
    AgencyListModel model;
    model.show(agencies, u"fire"_s, {});
    SheetList list(&model);
    list.view->setItemDelegate(new AgencyRowDelegate(list.view));
    const auto& typed = BenchTyping::searchKeystrokes();
    qsizetype at = 0;
    qint64 rowsShown = 0;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        model.show(agencies, u"fire"_s, typed[at]);
        list.frame();
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
        rowsShown += model.rowCount();
        at = (at + 1) % typed.size();
    }
    state.counters["agencies"] = double(agencies.fire.agencies.size());
    state.counters["avg_rows_shown"] = double(rowsShown) / double(state.iterations());
}
BENCHMARK(BM_FilterAndRedrawPerKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
