// The Approvals tab with a full queue of 200 and of 70,000 items (incidents, photos and
// dispatch-audio suggestions), loaded through the fake backend as the program loads it: the
// longest UI-thread turn (each followed by a frame, as on screen) while the queue is shown and
// settles, scrolled from top to bottom, refreshed with equal replies and with a reply in which
// one incident changed; the whole list's UI time (construction until settled); resident memory
// with the queue shown and its growth across refreshes. Beside them, in the same run, the
// floors: the replies parsed, and the same records' texts as plain word-wrapped labels in a
// scrolling column, built and painted once. Runs offscreen.
#include "admin/approval_models.h"
#include "admin/approvals.h"
#include "approval_items.h"
#include "bench_window.h"
#include "bench_world.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const QString kPending = u"/v2/incidents_pending_approval.php"_s;
const QString kPhotos = u"/v2/photo_approvals_list.php"_s;
const QString kAudio = u"/v2/incident_audio_approvals_list.php"_s;

// A queue of `total` items: most of them incidents, a tenth photos, a tenth dispatch audio.
struct Queue {
    int incidents = 0;
    int photos = 0;
    int audio = 0;
    int candidates = 0;

    explicit Queue(int total)
        : incidents(total - 2 * (total / 14)), photos(total / 14), audio(total / 14),
          candidates(total > 1000 ? 1 : 3)
    {
    }
    // The cards and the section headers and gaps between them.
    qsizetype entries() const { return incidents + photos + audio + 5; }
};

struct Replies {
    std::string pending;
    std::string pendingChanged;
    std::string photos;
    std::string audio;

    explicit Replies(const Queue& q)
        : pending(BenchApprovals::incidentReply(q.incidents).dump()),
          pendingChanged(BenchApprovals::incidentReply(q.incidents, q.incidents / 2).dump()),
          photos(BenchApprovals::photoReply(q.photos).dump()),
          audio(BenchApprovals::audioReply(q.audio, q.candidates).dump())
    {
    }
    double largestMb() const
    {
        return double(std::max({pending.size(), photos.size(), audio.size()})) / 1048576.0;
    }
};

// How many rows the queue's list shows (a painted list counts its rows; a column of card
// widgets its cards built so far).
template <typename View> qsizetype rowsShown(View* view)
{
    if constexpr (requires { view->count(); }) {
        return view->count();
    } else {
        return view->keys().size();
    }
}

// The world the page loads from: the fake backend serving the queue from a thread of its own
// (its writes of a 7 MB reply are not the page's turns), a moderator signed in.
struct QueueWorld : BenchWorld {
    explicit QueueWorld(const Replies& replies) : BenchWorld(BenchSession::user(5))
    {
        serve(replies, false);
        serveFromThread();
    }

    void serve(const Replies& replies, bool changed)
    {
        const auto reply = [](const std::string& body) {
            return ScriptedReply::text(QByteArray::fromStdString(body), 200, "application/json");
        };
        onBackend([&] {
            backend.on("GET", kPending, reply(changed ? replies.pendingChanged : replies.pending));
            backend.on("GET", kPhotos, reply(replies.photos));
            backend.on("GET", kAudio, reply(replies.audio));
        });
    }
};

// One turn of the event loop and its frame; its UI-thread time. With NELVO_BENCH_TRACE set,
// a turn over a frame's time is printed with the time spent before its frame.
double turn(BenchWindow& window)
{
    static const bool trace = qEnvironmentVariableIsSet("NELVO_BENCH_TRACE");
    const double start = BenchClock::threadCpuMs();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double events = BenchClock::threadCpuMs() - start;
    window.frame();
    const double ms = BenchClock::threadCpuMs() - start;
    if (trace && ms > 16) {
        fprintf(stderr, "turn %.1f ms (events %.1f ms)\n", ms, events);
    }
    return ms;
}

struct Figures {
    double wholeList = 0;
    double showLongest = 0;
    double scrollLongest = 0;
    BenchRefresh::Figures refreshed;
    double rssShownMb = 0;
    qsizetype rowsShown = 0;
    bool settled = false;
};

// Turns until `ready` holds (or the time limit): their UI-thread time summed, the longest kept.
bool turnsUntil(BenchWindow& window, const std::function<bool()>& ready, double& longest,
                double* sum = nullptr, int limitMs = 120000)
{
    QElapsedTimer guard;
    guard.start();
    while (!ready()) {
        if (guard.elapsed() > limitMs) {
            return false;
        }
        const double ms = turn(window);
        longest = std::max(longest, ms);
        if (sum) {
            *sum += ms;
        }
    }
    return true;
}

// A silent reload as the page's poller or a push makes it, run turn by turn until the list
// has settled again.
bool refresh(QueueWorld& world, ApprovalsPage* page, double& longest)
{
    bool done = false;
    auto runner = [](ApprovalsPage* p, bool* flag) -> QCoro::Task<> {
        co_await p->load(true);
        *flag = true;
    };
    const double start = BenchClock::threadCpuMs();
    auto running = runner(page, &done);
    world.window.frame();
    longest = std::max(longest, BenchClock::threadCpuMs() - start);
    const bool settled = turnsUntil(
        world.window, [&] { return done && !page->isBuilding(); }, longest);
    if (qEnvironmentVariableIsSet("NELVO_BENCH_TRACE")) {
        fprintf(stderr, "refreshed: resident %.1f MB\n",
                double(BenchMemory::residentKb()) / 1024.0);
    }
    return settled;
}

Figures measureRoads(int total)
{
    Figures out;
    const Queue queue(total);
    const Replies replies(queue);
    QueueWorld world(replies);

    // Shown: from the page's construction until its last card is built or measured.
    const double start = BenchClock::threadCpuMs();
    auto* page = new ApprovalsPage(world.services);
    world.window.navigator()->push(page);
    world.window.frame();
    out.wholeList = out.showLongest = BenchClock::threadCpuMs() - start;
    if (qEnvironmentVariableIsSet("NELVO_BENCH_TRACE")) {
        fprintf(stderr, "pushed and painted: %.1f ms\n", out.wholeList);
    }
    out.settled = turnsUntil(
        world.window,
        [&] { return rowsShown(page->listView()) == queue.entries() && !page->isBuilding(); },
        out.showLongest, &out.wholeList);
    out.rowsShown = rowsShown(page->listView());
    out.rssShownMb = double(BenchMemory::residentKb()) / 1024.0;
    if (!out.settled) {
        world.window.popAll();
        return out;
    }

    // Scrolled from top to bottom; refreshed with equal replies, then with one incident changed.
    out.scrollLongest = world.window.scrollToBottom(page->listView());
    out.refreshed = BenchRefresh::measure([&](bool one) { world.serve(replies, one); },
                                          [&](bool) {
                                              double longest = 0;
                                              out.settled =
                                                  refresh(world, page, longest) && out.settled;
                                              return longest;
                                          });
    world.window.popAll();
    return out;
}

void BM_Queue(benchmark::State& state)
{
    const int total = int(state.range(0));
    const Figures figures = BenchRun::lastOf(state, [total] { return measureRoads(total); });
    // A queue that did not settle in the time allowed keeps its figures (how far it got), with
    // settled at 0.
    state.counters["settled"] = figures.settled ? 1 : 0;
    state.counters["whole_list_ui_ms"] = figures.wholeList;
    state.counters["show_longest_turn_ms"] = figures.showLongest;
    state.counters["scroll_longest_turn_ms"] = figures.scrollLongest;
    state.counters["refresh_same_longest_ms"] = figures.refreshed.sameLongest;
    state.counters["refresh_one_longest_ms"] = figures.refreshed.oneLongest;
    state.counters["rss_shown_MB"] = figures.rssShownMb;
    state.counters["rss_growth_over_refreshes_MB"] = figures.refreshed.rssGrowthMb;
    state.counters["rss_after_first_refresh_MB"] = figures.refreshed.rssAfterFirstMb;
    state.counters["rss_after_last_refresh_MB"] = figures.refreshed.rssAfterMb;
    state.counters["rows_shown"] = double(figures.rowsShown);
    state.counters["largest_reply_MB"] = Replies(Queue(total)).largestMb();
}

// What the cards of the queue read, one text per record, for the plain-label floor.
QStringList floorTexts(const Replies& replies)
{
    QStringList out;
    for (const auto& incident :
         approvalList<PendingApprovalIncident>(Json::parse(replies.pending), "incidents")) {
        QStringList lines{incident.type, incident.nic, incident.displayAddress(),
                          u"Submitted by: "_s + incident.dispatcherDisplay()};
        lines += incident.approvalReasonMessages;
        if (!incident.aiReviewNote.isEmpty()) {
            lines << incident.aiReviewNote;
        }
        lines << u"Approve"_s << u"Reject"_s;
        out.append(lines.join(u'\n'));
    }
    for (const auto& photo :
         approvalList<PendingPhotoApproval>(Json::parse(replies.photos), "photos")) {
        out.append(QStringList{photo.type, photo.uploadedAt,
                               u"Incident #"_s + QString::number(photo.incidentId),
                               u"Uploaded by: "_s + photo.uploaderDisplay(), u"Preview Photo"_s,
                               u"Approve"_s, u"Approve + FB"_s, u"Reject"_s}
                       .join(u'\n'));
    }
    for (const auto& audio :
         approvalList<PendingAudioApproval>(Json::parse(replies.audio), "approvals")) {
        QStringList lines{audio.type, u"Incident #"_s + QString::number(audio.incidentId),
                          u"Submitted by: "_s + audio.dispatcherDisplay()};
        for (const auto& candidate : audio.candidates) {
            lines << candidate.displayLabel() << candidate.summary << candidate.transcriptText
                  << u"Listen"_s << u"Approve Clip"_s;
        }
        lines << u"Reject Candidates"_s;
        out.append(lines.join(u'\n'));
    }
    return out;
}

// The floor: the same records' texts as plain labels in a scrolling column, built and painted
// once in the same window.
void BM_PlainLabelFloor(benchmark::State& state)
{
    const Replies replies{Queue(int(state.range(0)))};
    const QStringList texts = floorTexts(replies);
    QueueWorld world(replies);
    double ui = 0;
    for (auto _ : state) {
        ui = BenchFloor::showPlainLabels(world.window, texts);
    }
    state.counters["whole_list_ui_ms"] = ui;
}

// The other floor: the three replies parsed, nothing else.
void BM_DecodeFloor(benchmark::State& state)
{
    const Replies replies{Queue(int(state.range(0)))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(replies.pending));
        benchmark::DoNotOptimize(Json::parse(replies.photos));
        benchmark::DoNotOptimize(Json::parse(replies.audio));
    }
}

// The same replies read into the queue's records.
void BM_ReadRecords(benchmark::State& state)
{
    const Replies replies{Queue(int(state.range(0)))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            approvalList<PendingApprovalIncident>(Json::parse(replies.pending), "incidents"));
        benchmark::DoNotOptimize(
            approvalList<PendingPhotoApproval>(Json::parse(replies.photos), "photos"));
        benchmark::DoNotOptimize(
            approvalList<PendingAudioApproval>(Json::parse(replies.audio), "approvals"));
    }
}

// The page first: its resident memory is read before the floors' labels have grown the heap.
BENCHMARK(BM_Queue)->Arg(200)->Arg(70000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainLabelFloor)->Arg(200)->Arg(70000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecodeFloor)->Arg(200)->Arg(70000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRecords)->Arg(200)->Arg(70000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
