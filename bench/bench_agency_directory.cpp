// The Control Panel's agency directory with 200, 44,000 (a reply at the 8 MB limit) and 100,000
// agencies of one county, loaded through the fake backend as the program loads it: the longest
// UI-thread turn (each followed by a frame, as on screen) while the list is shown (the page pushed,
// a county chosen, until every row is ready), scrolled from top to bottom, refreshed with an equal
// reply and with a reply in which one agency changed, and per search keystroke; the whole list's UI
// time (push until every row is ready); resident memory after the refreshes and its growth across
// them. Beside them, in the same run, the floors: the reply parsed, and the same agencies' texts as
// plain word-wrapped labels in a scrolling column, built and painted once. Runs offscreen; the fake
// backend answers from a thread of its own, so that its writing of a reply of megabytes is not
// timed as the page's turns.
#include "admin/agencies_admin.h"
#include "bench_window.h"
#include "bench_world.h"
#include "platform/off_thread.h"
#include "ui/card_list.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const QString kAgencies = u"/v2/agency_admin.php"_s;

// One county's agencies as the server lists them, every key the editor saves filled in (about
// 200 bytes a record). With `changed` (1-based), that agency has another dispatch center.
Json directoryReply(int count, int changed = 0)
{
    static const char* places[] = {"Mason",    "Masonville", "Lake",     "Cedar",  "Harbor",
                                   "Pine",     "Mill Creek", "Fairview", "Oakley", "Bridgeport",
                                   "Westwood", "Riverside",  "Summit",   "Clay",   "Union"};
    static const char* services[] = {"Fire", "Fire Department", "Volunteer Fire Company",
                                     "Township Fire"};
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        const std::string place = places[i % std::size(places)];
        Json row = Json::object();
        row["id"] = 1000 + i;
        row["dept_name"] = place + " " + services[(i / 7) % std::size(services)] + " " + n;
        row["dept_code"] = "FD" + n;
        row["county_name"] = "ALL";
        row["county_code"] = "99";
        row["dispatch_center"] = i == changed ? std::string("Regional Dispatch Annex")
                                 : i % 3      ? place + " County 911 Communications"
                                              : std::string();
        row["state"] = "MI";
        row["zip_code"] = std::to_string(48000 + i % 1000);
        list.push_back(std::move(row));
    }
    return Json{{"success", true}, {"agencies", std::move(list)}};
}

// The rows the page's list has ready: a painted list's rows once all are measured, a column of
// card widgets' cards built; -1 while a painted list still measures.
qsizetype rowsReady(const QWidget* page)
{
    if (auto* list = page->findChild<PaintedList*>()) {
        return list->isMeasuring() ? -1 : list->count();
    }
    if (auto* view = page->findChild<CardListView*>()) {
        return view->keys().size();
    }
    return -1;
}

QAbstractScrollArea* listOf(const QWidget* page)
{
    if (auto* list = page->findChild<PaintedList*>()) {
        return list;
    }
    return page->findChild<CardListView*>();
}

// With NELVO_BENCH_TRACE set, each stage's figures as it ends: a list too long to finish in the
// time allowed still tells how far it got.
void trace(const char* stage, double longest, double wholeMs = 0)
{
    if (qEnvironmentVariableIsSet("NELVO_BENCH_TRACE")) {
        fprintf(stderr, "%s: longest turn %.1f ms, ui %.1f ms, resident %.1f MB\n", stage, longest,
                wholeMs, double(BenchMemory::residentKb()) / 1024.0);
    }
}

struct Figures {
    double showLongest = 0;
    double wholeList = 0;
    double scrollLongest = 0;
    BenchRefresh::Figures refreshed;
    double searchLongest = 0;
    qsizetype rows = 0;
    bool settled = false;
};

// The directory in a window of the program's size, signed in as a level-4 user (every action on
// every card), fed by the fake backend from a thread of its own.
class DirectoryPage : public BenchWorld {
public:
    explicit DirectoryPage(int count) : BenchWorld(BenchSession::user(4)), count(count)
    {
        // 100,000 agencies make a reply of some 20 MB: a deployment that keeps such a directory
        // raises the reply limit, as this does.
        raiseReplyLimit(64 * 1024 * 1024);
        backend.onJson("GET", kAgencies, directoryReply(count));
        serveFromThread();
    }
    // The directory's reply from the next request on, set where the server runs.
    void reply(const Json& body)
    {
        onBackend([this, &body] { backend.onJson("GET", kAgencies, body); });
    }
    QToolButton* refreshButton()
    {
        for (auto* button : window.window().findChildren<QToolButton*>()) {
            if (button->accessibleName() == u"Refresh"_s) {
                return button;
            }
        }
        return nullptr;
    }
    // Idle (the Refresh action enabled again) with `rows` rows ready.
    bool settled(qsizetype rows)
    {
        const QToolButton* refresh = refreshButton();
        return refresh && refresh->isEnabled() && !BenchRows::building(page) &&
               rowsReady(page) == rows;
    }
    // Idle with whatever rows the search leaves, all of them ready.
    bool settledAny()
    {
        const QToolButton* refresh = refreshButton();
        return refresh && refresh->isEnabled() && !BenchRows::building(page) &&
               rowsReady(page) >= 0;
    }
    // The Refresh action clicked, run turn by turn until every row is ready again; its longest
    // turn.
    double refresh()
    {
        const double start = BenchClock::threadCpuMs();
        refreshButton()->click();
        window.frame();
        double longest = BenchClock::threadCpuMs() - start;
        ok = window.run([this] { return settled(count); }, &longest, 600000) && ok;
        return longest;
    }

    AgenciesAdminPage* page = nullptr;
    int count;
    bool ok = true;
};

Figures measurePage(int count)
{
    Figures out;
    const Json plain = directoryReply(count);
    const Json changed = directoryReply(count, count / 2);
    DirectoryPage directory(count);
    // What making the replies freed is given back before the timing starts: it is the bench's,
    // and the heap's tidying of it would otherwise fall into the page's first turn.
    OffThread::releaseFreedMemory(OffThread::largeWork);

    // Shown: the page pushed, the county chosen as a user chooses it, until every row is ready.
    const double start = BenchClock::threadCpuMs();
    directory.page = new AgenciesAdminPage(directory.services);
    directory.window.navigator()->push(directory.page);
    directory.window.frame();
    out.showLongest = BenchClock::threadCpuMs() - start;
    {
        const double at = BenchClock::threadCpuMs();
        QComboBox* county = directory.page->countyBox();
        const int index = county->findText(u"ALL"_s);
        county->setCurrentIndex(index);
        Q_EMIT county->activated(index);
        directory.window.frame();
        out.showLongest = std::max(out.showLongest, BenchClock::threadCpuMs() - at);
    }
    out.settled =
        directory.window.run([&] { return directory.settled(count); }, &out.showLongest, 600000);
    out.wholeList = BenchClock::threadCpuMs() - start;
    out.rows = rowsReady(directory.page);
    trace("shown", out.showLongest, out.wholeList);
    if (!out.settled) {
        return out;
    }

    // Scrolled from top to bottom; refreshed with equal replies, then with one agency changed.
    out.scrollLongest = directory.window.scrollToBottom(listOf(directory.page));
    trace("scrolled", out.scrollLongest);
    out.refreshed = BenchRefresh::measure(
        [&](bool one) { directory.reply(one ? changed : plain); },
        [&](bool alternating) {
            const double longest = directory.refresh();
            trace(alternating ? "refreshed, one changed" : "refreshed, same", longest);
            return longest;
        });

    // Searched: each keystroke typed and erased, until the rows it leaves are ready.
    QLineEdit* search = directory.page->searchField();
    for (const QString& text : BenchTyping::searchKeystrokes()) {
        const double at = BenchClock::threadCpuMs();
        search->setText(text);
        directory.window.frame();
        out.searchLongest = std::max(out.searchLongest, BenchClock::threadCpuMs() - at);
        out.settled = directory.window.run([&] { return directory.settledAny(); },
                                           &out.searchLongest, 600000) &&
                      out.settled;
        trace("keystroke", out.searchLongest);
    }
    out.settled = out.settled && directory.ok && directory.settled(count);
    return out;
}

void BM_Directory(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Figures figures = BenchRun::lastOf(state, [count] { return measurePage(count); });
    // A list that did not settle in the time allowed keeps its figures (how far it got), with
    // settled at 0.
    state.counters["settled"] = figures.settled ? 1 : 0;
    state.counters["rows_ready"] = double(figures.rows);
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["whole_list_ui_ms"] = figures.wholeList;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["refresh_same_longest_ms"] = figures.refreshed.sameLongest;
    state.counters["refresh_one_longest_ms"] = figures.refreshed.oneLongest;
    state.counters["search_keystroke_longest_ms"] = figures.searchLongest;
    state.counters["rss_after_refreshes_MB"] = figures.refreshed.rssAfterMb;
    state.counters["rss_growth_over_refreshes_MB"] = figures.refreshed.rssGrowthMb;
    state.counters["reply_MB"] = double(directoryReply(count).dump().size()) / 1048576.0;
}

// What a card of the directory reads: name, county, dispatch center, state and its two buttons.
QStringList floorTexts(const Json& reply)
{
    QStringList out;
    for (const Json& row : reply["agencies"]) {
        QStringList lines;
        for (const char* key : {"dept_name", "county_name", "dispatch_center", "state"}) {
            const QString text = QString::fromStdString(row[key].get<std::string>());
            if (!text.isEmpty()) {
                lines << text;
            }
        }
        lines << u"Edit"_s << u"Delete"_s;
        out.append(lines.join(u'\n'));
    }
    return out;
}

// The floor: the same agencies' texts as plain labels in a scrolling column, built and painted
// once in the same window.
void BM_PlainLabelFloor(benchmark::State& state)
{
    const QStringList texts = floorTexts(directoryReply(int(state.range(0))));
    BenchWindow window;
    double ui = 0;
    for (auto _ : state) {
        ui = BenchFloor::showPlainLabels(window, texts);
    }
    state.counters["whole_list_ui_ms"] = ui;
}

// The other floor: the reply's bytes parsed, nothing else.
void BM_DecodeFloor(benchmark::State& state)
{
    const std::string body = directoryReply(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}

// The page first: its resident memory is read before the floor's labels have grown the heap.
BENCHMARK(BM_Directory)
    ->Arg(200)
    ->Arg(44000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlainLabelFloor)
    ->Arg(200)
    ->Arg(44000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DecodeFloor)
    ->Arg(200)
    ->Arg(44000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
