// The Approvals queue with 200 cards, under the program's theme: the longest turn while the list
// fills, beside the floor of the same texts in plain-label cards built in stages by the same card
// list. Runs offscreen. (The Change Log, the Filter Report and the Drafts list are timed in
// bench_report_lists.)
#include "admin/approvals.h"
#include "approval_items.h"
#include "backend/app_session.h"
#include "bench_window.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/pill.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The queue: incidents with photos and dispatch audio.
constexpr int kCards = 200;
constexpr int kQueueIncidents = 160;
constexpr int kQueuePhotos = 20;
constexpr int kQueueAudio = 20;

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
    explicit World(bool themed = false) : themed(themed)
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

QAbstractScrollArea* scrollAreaOf(QAbstractScrollArea* view)
{
    return view;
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

// What a card reads, top to bottom: its labels', pills' and buttons' texts, one a line.
QString drawnText(QWidget* card)
{
    QList<std::pair<QPoint, QString>> found;
    for (QWidget* child : card->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->inherits("IconLabel")) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
        } else if (auto* pill = qobject_cast<Pill*>(child)) {
            text = pill->text();
        }
        if (!text.isEmpty() && child->isVisibleTo(card)) {
            found.append({child->mapTo(card, QPoint(0, 0)), text});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList lines;
    for (const auto& item : found) {
        lines.append(item.second);
    }
    return lines.join(u'\n');
}

// The floor of a card: one plain, wrapped label with the texts a real card reads.
struct FloorRow {
    QString key;
    QString text;
    bool operator==(const FloorRow&) const = default;
};

class FloorCard : public QLabel {
public:
    explicit FloorCard(const FloorRow& row)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setRow(row);
    }
    void setRow(const FloorRow& row) { setText(row.text); }
};

// A bare page of floor cards, built in stages by the kit's card list as the real pages are.
class FloorPage : public Screen {
public:
    FloorPage(const QList<FloorRow>& rows, qreal minCardHeightEm) : m_rows(rows)
    {
        m_list = new CardListView;
        m_cards =
            new CardList<FloorRow, FloorCard>(m_list, [](const FloorRow& r) { return r.key; });
        m_cards->buildInStages(Metrics::em(m_list, minCardHeightEm));
        setBody(m_list);
    }
    void fill() { m_cards->show(m_rows); }
    CardListView* listView() const { return m_list; }
    bool isBuilding() const { return m_cards->isBuilding(); }

private:
    QList<FloorRow> m_rows;
    CardListView* m_list = nullptr;
    CardList<FloorRow, FloorCard>* m_cards = nullptr;
};

// One of the 200-card lists: its page and what a page reads when whole.
struct StagedList {
    std::function<Screen*(const AppServices&)> make;
    std::function<CardListView*(Screen*)> view;
    std::function<bool(Screen*)> building;
    qsizetype keys = 0;
    qreal minCardHeightEm = 0;
};

// A page pushed, timed until its last card is built (the longest turn on the way).
struct StagedPage {
    Screen* page;
    const StagedList& list;
    CardListView* listView() const { return list.view(page); }
    bool isBuilding() const { return list.building(page); }
};

StagedList approvalsList()
{
    // The queue's column also holds its three section headers and the gaps above two of them.
    return {[](const AppServices& services) { return new ApprovalsPage(services); },
            [](Screen* p) { return static_cast<ApprovalsPage*>(p)->listView(); },
            [](Screen* p) { return static_cast<ApprovalsPage*>(p)->isBuilding(); }, kCards + 5,
            5.0};
}

void stagedList(benchmark::State& state, const StagedList& list)
{
    World world(true);
    Figures figures;
    for (auto _ : state) {
        StagedPage staged{list.make(world.services), list};
        timeBuild(
            world, &staged, list.keys, [&] { world.window.navigator()->push(staged.page); },
            figures, true);
        if (figures.totalMs.empty()) {
            state.SkipWithError("the list was not built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    figures.report(state);
}

// The floor beside a list: the texts of its whole list, read once from the real page, in
// plain-label cards of the same minimum height built in stages by the same card list.
void stagedFloor(benchmark::State& state, const StagedList& list)
{
    World world(true);
    QList<FloorRow> rows;
    {
        StagedPage staged{list.make(world.services), list};
        const bool built = world.window.show(staged.page, [&] {
            return staged.listView()->keys().size() == list.keys && !staged.isBuilding();
        });
        if (!built) {
            state.SkipWithError("the list was not built");
            return;
        }
        for (const QString& key : staged.listView()->keys()) {
            rows.append({key, drawnText(staged.listView()->card(key))});
        }
        world.window.popAll();
    }
    Figures figures;
    for (auto _ : state) {
        auto* page = new FloorPage(rows, list.minCardHeightEm);
        timeBuild(
            world, page, list.keys,
            [&] {
                world.window.navigator()->push(page);
                page->fill();
            },
            figures, true);
        if (figures.totalMs.empty()) {
            state.SkipWithError("the floor was not built");
        }
        state.PauseTiming();
        world.window.popAll();
        state.ResumeTiming();
    }
    figures.report(state);
}

void BM_Approvals200Staged(benchmark::State& state)
{
    stagedList(state, approvalsList());
}
BENCHMARK(BM_Approvals200Staged)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Approvals200Floor(benchmark::State& state)
{
    stagedFloor(state, approvalsList());
}
BENCHMARK(BM_Approvals200Floor)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
