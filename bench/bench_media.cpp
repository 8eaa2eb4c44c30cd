// The scanner screen with 500 channels and 300 recent calls: a tick that changes nothing (the
// engine's change signal, and a refresh whose replies equal the last ones) in the live, recent
// and set-up sections, and one keystroke in the recent-call search, each followed by a frame;
// beside the floor of one frame of the same window with an empty page. Rows rebuilt per tick are
// counted (a card replaced or re-filled). Times are the UI thread's CPU time (the search filter
// alone excepted), so that the loaded machine's other work does not count. Runs offscreen with
// canned service replies.
#include "backend/app_session.h"
#include "bench_window.h"
#include "canned_scanner_service.h"
#include "scanner/media.h"
#include "scanner/media_channel_setup.h"
#include "scanner/media_recent_calls.h"
#include "shell/app_services.h"
#include "support/fake_players.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"
#include "ui/screen.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kChannels = 500;
constexpr int kCalls = 300;
constexpr qint64 kUser = 9;

const QStringList kCounties{u"Hamilton"_s, u"Butler"_s, u"Warren"_s, u"Clermont"_s, u"Greene"_s};
const QStringList kKinds{u"Fire"_s, u"EMS"_s, u"Police"_s, u"Public Works"_s};

// Answers at once with the same data every time.
class CannedService final : public CannedScannerService {
public:
    explicit CannedService(int calls = kCalls)
    {
        for (int i = 1; i <= kChannels; ++i) {
            ScannerChannel c;
            c.id = i;
            c.label = kCounties[i % 5] + u' ' + kKinds[i % 4] + u" Ops "_s + QString::number(i);
            c.countyName = kCounties[i % 5];
            c.agencyType = kKinds[i % 4];
            c.groupLevel1 = u"[Zel] "_s + kCounties[i % 5];
            c.talkgroupId = QString::number(1000 + i);
            channels.append(c);
            if (i % 3 == 0) {
                queue.monitoredChannelIds.append(i);
            }
        }
        for (int i = 1; i <= calls; ++i) {
            ScannerCall call;
            call.callId = 10000 + i;
            call.channelId = (i * 7) % kChannels + 1;
            call.channelName = channels[int(*call.channelId - 1)].label;
            call.countyName = kCounties[i % 5];
            call.summary = u"Engine "_s + QString::number(i % 40) + u" responding to alarm"_s;
            call.radioAlias = u"Unit "_s + QString::number(i % 60);
            call.radioId = QString::number(500 + i);
            call.startedAt = u"2026-03-14 09:%1:00"_s.arg(i % 60, 2, 10, QLatin1Char('0'));
            call.tonesDetected = i % 9 == 0;
            call.audioAvailable = true;
            recent.append(call);
        }
    }
};

struct MediaScreen {
    TestEnv env;
    ManualScheduler time;
    CannedService service;
    BenchWindow window;
    MediaPage* page;

    explicit MediaScreen(int calls = kCalls) : service(calls)
    {
        ZelUser user;
        user.id = kUser;
        AppSession::I().setUser(user);
        AppSession::I().setToken(u"t"_s);
        ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
        auto engine = std::make_unique<ScannerEngine>(
            service, std::make_unique<ScriptedPlayer>(), std::make_unique<ScriptedPlayer>(), time,
            AppSession::I(), [this] { return time.now(); });
        page = new MediaPage(services(), std::move(engine));
        window.show(page, [this] { return page->engine().state().lastUpdated.has_value(); });
        settle();
    }
    AppServices services()
    {
        AppServices world;
        world.prefs = &env.prefs();
        world.session = &AppSession::I();
        world.scheduler = &time;
        return world;
    }
    ~MediaScreen()
    {
        window.popAll();
        AppSession::I().clear();
    }

    void frame() { window.frame(); }
    // Lets the staged lists finish, the removed cards go and the frame callbacks run.
    void settle()
    {
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame();
    }
    void show(ScannerSection section)
    {
        page->setSection(section);
        settle();
    }
};

// The card widgets of a list view with the text they show: a card replaced or re-filled differs.
QList<std::pair<QWidget*, QString>> cardsOf(CardListView* view)
{
    QList<std::pair<QWidget*, QString>> out;
    for (const auto& key : view->keys()) {
        auto* card = view->card(key);
        QString text;
        for (auto* label : card->findChildren<QLabel*>()) {
            text += label->text() + u'|';
        }
        out.append({card, text});
    }
    return out;
}

qsizetype changedRows(const QList<std::pair<QWidget*, QString>>& before,
                      const QList<std::pair<QWidget*, QString>>& after)
{
    qsizetype changed = std::abs(before.size() - after.size());
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i) {
        changed += before[i] != after[i] ? 1 : 0;
    }
    return changed;
}

CardListView* listOf(MediaScreen& s, ScannerSection section)
{
    switch (section) {
    case ScannerSection::setup:
        return s.page->setupPanel()->listView();
    default:
        return s.page->toneHistoryPanel()->listView();
    }
}

// Counts the rows a painted list's model tells its list of: changed, inserted or removed.
struct RowsTold {
    qsizetype rows = 0;
    QList<QMetaObject::Connection> connections;
    explicit RowsTold(QAbstractItemModel* model)
    {
        connections << QObject::connect(model, &QAbstractItemModel::dataChanged,
                                        [this](const QModelIndex& from, const QModelIndex& to) {
                                            rows += to.row() - from.row() + 1;
                                        });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connections << QObject::connect(
                model, signal,
                [this](const QModelIndex&, int first, int last) { rows += last - first + 1; });
        }
    }
    ~RowsTold()
    {
        for (const auto& c : connections) {
            QObject::disconnect(c);
        }
    }
};

void tick(benchmark::State& state, ScannerSection section, bool refresh, bool paint = false)
{
    MediaScreen s;
    s.show(section);
    const bool painted = section == ScannerSection::recent;
    auto* view = painted ? nullptr : listOf(s, section);
    const auto before = painted ? decltype(cardsOf(view)){} : cardsOf(view);
    RowsTold told(s.page->recentPanel()->rows());
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        if (refresh) {
            // Replies equal to the last ones: the caches go, the rows stay.
            auto task = s.page->engine().refresh(false);
            (void)task;
        } else {
            s.page->refreshView();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (paint) {
            s.frame();
        }
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
    }
    if (painted) {
        state.counters["rows"] = double(s.page->recentPanel()->rows()->rowCount());
        state.counters["rows_rebuilt"] = double(told.rows);
    } else {
        state.counters["rows"] = double(view->keys().size());
        state.counters["rows_rebuilt"] = double(changedRows(before, cardsOf(view)));
    }
}

void BM_UnchangedTick_Live(benchmark::State& state)
{
    tick(state, ScannerSection::live, false);
}
void BM_UnchangedTick_Recent(benchmark::State& state)
{
    tick(state, ScannerSection::recent, false);
}
void BM_UnchangedTick_Setup(benchmark::State& state)
{
    tick(state, ScannerSection::setup, false);
}
void BM_SameDataRefresh_Recent(benchmark::State& state)
{
    tick(state, ScannerSection::recent, true);
}
void BM_SameDataRefresh_Setup(benchmark::State& state)
{
    tick(state, ScannerSection::setup, true);
}

void BM_UnchangedTickPainted_Recent(benchmark::State& state)
{
    tick(state, ScannerSection::recent, false, true);
}

// One character typed and taken back, alternating, each with what the event loop does before
// the next frame (layout) and that frame. The list learns the heights of the rows out of view on
// later turns: those run untimed, and the longest of them is reported beside.
void BM_SearchKeystroke(benchmark::State& state)
{
    MediaScreen s;
    s.show(ScannerSection::recent);
    auto* search = s.page->recentPanel()->searchField();
    auto* list = s.page->recentPanel()->listView();
    search->setText(u"engine 1"_s);
    s.settle();
    bool longer = false;
    double longestLaterTurn = 0;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        search->setText(longer ? u"engine 1"_s : u"engine 12"_s);
        longer = !longer;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        s.frame();
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
        while (list->isMeasuring()) {
            const double turn = BenchClock::threadCpuMs();
            QCoreApplication::processEvents();
            s.frame();
            longestLaterTurn = std::max(longestLaterTurn, BenchClock::threadCpuMs() - turn);
        }
    }
    state.counters["rows_shown"] = double(s.page->recentPanel()->shownKeys().size());
    state.counters["longest_later_turn_ms"] = longestLaterTurn;
}

// The keystroke's filtering alone, without widgets: 300 calls through the recent-call test.
void BM_SearchFilterOnly(benchmark::State& state)
{
    CannedService service;
    ScannerEngineState data;
    data.channels = service.channels;
    data.recentCalls = service.recent;
    data.queueState = service.queue;
    MediaState view(data);
    bool longer = false;
    for (auto _ : state) {
        view.setRecentSearch(longer ? u"engine 1"_s : u"engine 12"_s);
        longer = !longer;
        benchmark::DoNotOptimize(view.filteredRecentCalls().size());
    }
}

// ---- the recent-call list as a whole ----

// Whether the recent section's list has every call measured (the heights of the rows out of
// view are learnt on idle turns after the first frame).
bool recentListComplete(MediaScreen& s)
{
    auto* list = s.page->recentPanel()->listView();
    return list->isVisible() && !list->isMeasuring();
}

// The recent section shown with its calls (every turn, each with a frame, until the list is
// complete), then scrolled from top to bottom a window at a time with a frame each, then
// refreshed with replies equal to the last ones and with one call changed: the whole list's UI
// time (shown until complete), and the longest turn of each.
void BM_RecentList_ShowAndScroll(benchmark::State& state)
{
    const int calls = int(state.range(0));
    double longestShow = 0;
    double longestScroll = 0;
    double scrollTotal = 0;
    double longestUnchanged = 0;
    double longestOneChange = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MediaScreen s(calls);
        state.ResumeTiming();
        const double start = BenchClock::threadCpuMs();
        s.page->setSection(ScannerSection::recent);
        s.frame();
        longestShow = std::max(longestShow, BenchClock::threadCpuMs() - start);
        if (!s.window.run([&s] { return recentListComplete(s); }, &longestShow, 600000)) {
            state.SkipWithError("the recent list did not complete");
            return;
        }
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
        state.PauseTiming();
        auto* bar = s.page->recentPanel()->listView()->verticalScrollBar();
        const double scrollStart = BenchClock::threadCpuMs();
        for (int y = 0; y <= bar->maximum(); y += std::max(1, bar->pageStep())) {
            const double turn = BenchClock::threadCpuMs();
            bar->setValue(y);
            s.frame();
            longestScroll = std::max(longestScroll, BenchClock::threadCpuMs() - turn);
        }
        scrollTotal = BenchClock::threadCpuMs() - scrollStart;
        bar->setValue(0);
        s.settle();
        // A refresh as the Refresh button asks for it: every reply fetched again.
        const auto refreshTurn = [&s] {
            const double turn = BenchClock::threadCpuMs();
            auto task = s.page->engine().refresh(true);
            (void)task;
            s.frame();
            double longest = BenchClock::threadCpuMs() - turn;
            (void)s.window.run([] { return true; }, &longest);
            return longest;
        };
        longestUnchanged = std::max(longestUnchanged, refreshTurn());
        s.service.recent[1].summary = u"Engine 1 returning"_s;
        longestOneChange = std::max(longestOneChange, refreshTurn());
        state.ResumeTiming();
    }
    state.counters["calls"] = calls;
    state.counters["longest_turn_show_ms"] = longestShow;
    state.counters["longest_turn_scroll_ms"] = longestScroll;
    state.counters["scroll_top_to_bottom_ms"] = scrollTotal;
    state.counters["longest_turn_refresh_unchanged_ms"] = longestUnchanged;
    state.counters["longest_turn_refresh_one_change_ms"] = longestOneChange;
}

// The floor: the same calls' texts as one plain wrapped label per call in a scrolled column of
// the same window, built and drawn once.
void BM_RecentList_PlainLabelFloor(benchmark::State& state)
{
    const int calls = int(state.range(0));
    const CannedService service(calls);
    BenchWindow window;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        QStringList texts;
        for (const auto& call : service.recent) {
            texts.append(call.resolvedChannelName() + u'\n' + call.summary.value_or(QString()) +
                         u'\n' + call.resolvedCountyName().value_or(QString()) + u" • "_s +
                         call.localStartedTime().value_or(QString()));
        }
        QScrollArea* scroll = BenchFloor::plainLabels(texts);
        auto* page = new Screen;
        page->setBody(scroll);
        window.show(page, [] { return true; });
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
        state.PauseTiming();
        window.popAll();
        state.ResumeTiming();
    }
    state.counters["calls"] = calls;
}

// The floor: one frame of the same window with an empty page (the ticks above are measured up
// to the layout; the painted variant and the keystroke add the frame).
void BM_Floor_BareFrame(benchmark::State& state)
{
    BenchWindow window;
    window.show(new Screen, [] { return true; });
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        window.frame();
        state.SetIterationTime((BenchClock::threadCpuMs() - start) / 1e3);
    }
}

} // namespace

BENCHMARK(BM_Floor_BareFrame)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UnchangedTick_Live)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UnchangedTick_Recent)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UnchangedTick_Setup)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SameDataRefresh_Recent)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SameDataRefresh_Setup)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UnchangedTickPainted_Recent)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SearchFilterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RecentList_PlainLabelFloor)
    ->Arg(kCalls)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_RecentList_ShowAndScroll)
    ->Arg(kCalls)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
