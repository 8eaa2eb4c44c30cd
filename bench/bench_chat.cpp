// A chat room of 500 and of 100,000 messages against the fake backend, each figure beside its
// floor measured in the same run: the raw parse of the room's reply (and the read into records),
// and for the 500-message room the same messages as plain labels.
// For each room: the whole room's UI-thread time from construction until nothing is left to do,
// the longest UI turn while it is shown (a frame painted after every turn, as on screen), the
// longest turn while it is scrolled from top to bottom, the longest turn and the UI time of a
// refresh with an equal reply and with one message changed, and resident memory once shown,
// just before the refreshes (the bodies they will bring made), after the first and after the
// last.
// Runs offscreen.
#include "backend/app_session.h"
#include "bench_world.h"
#include "incidents/chat.h"
#include "incidents/chat_api.h"
#include "incidents/chat_models.h"
#include "platform/http.h"
#include "platform/off_thread.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/poller.h"
#include "ui/screen_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// `edited`: the id of a message whose text differs, 0 for none.
Json roomBody(int count, int edited = 0)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(
            {{"id", i + 1},
             {"dispatcher_id", i % 4 == 0 ? 42 : 7 + i % 3},
             {"sender_login", "user" + std::to_string(i % 5)},
             {"sender_realname", i % 2 ? "Jane Doe" : ""},
             {"text", "Engine " + std::to_string(i) +
                          (i + 1 == edited ? " clear, returning to quarters."
                           : i % 7 == 3    ? " on scene, staging at the north lot with two lines "
                                             "out; second alarm requested, water supply from the "
                                             "hydrant on Fifth, crews making an interior attack."
                                           : " on scene, staging at the north lot "
                                             "with two lines out.")},
             {"created_at", "2026-03-14 " + std::to_string(10 + i / 36000) + ":" +
                                std::to_string(10 + i / 600 % 60) + ":" +
                                std::to_string(10 + i / 10 % 60)}});
    }
    return {{"messages", list}};
}

// What the bench reads of the room's list.
int shownRows(ChatPage* page)
{
    return page->messageList()->count();
}
bool settling(ChatPage* page)
{
    return page->messageList()->isMeasuring();
}
QScrollBar* barOf(ChatPage* page)
{
    return page->messageList()->verticalScrollBar();
}

QCoro::Task<void> loadAndNote(ChatPage* page, bool* done)
{
    co_await page->load(false, false);
    *done = true;
}

// Runs the event loop as the program does, waiting for events between turns (a page waiting on
// a worker costs no UI time), a frame painted after every turn, until `ready` holds: the longest
// turn, and the UI time of all of them added to `whole`.
bool runTurns(BenchWindow& window, const std::function<bool()>& ready, double& longest,
              double& whole, int timeoutMs, int* turns = nullptr)
{
    QElapsedTimer guard;
    guard.start();
    // Wakes the loop now and then, so that the time limit is seen with nothing else to do.
    QTimer tick;
    tick.start(100);
    while (!ready() && guard.elapsed() < timeoutMs) {
        const double start = BenchClock::threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        window.frame();
        const double turn = BenchClock::threadCpuMs() - start;
        longest = std::max(longest, turn);
        whole += turn;
        if (turns) {
            ++*turns;
        }
    }
    window.frame();
    return ready();
}

// One refresh as the poller makes it, from its start to the room shown again: its longest turn,
// and its whole UI time and its number of turns kept in `whole` and `turns` when larger than the
// values they hold.
double refreshOnce(BenchWindow& window, ChatPage* page, double& whole, int& turns)
{
    bool done = false;
    const double start = BenchClock::threadCpuMs();
    launch(page, loadAndNote(page, &done), "[bench refresh]");
    window.frame();
    double longest = BenchClock::threadCpuMs() - start;
    double total = longest;
    int taken = 0;
    runTurns(
        window, [&] { return done; }, longest, total, 600000, &taken);
    whole = std::max(whole, total);
    turns = std::max(turns, taken);
    return longest;
}

// The fake backend serving the room from a thread of its own (its writes of a 20 MB reply are
// not the room's UI time), a dispatcher signed in, a program-sized window.
struct RoomWorld {
    BenchWorld world{BenchSession::user(4, u"jdoe"_s)};
    BenchWindow& window = world.window;

    explicit RoomWorld(int count)
    {
        // A room of 100,000 messages is a reply of some 20 MB: a deployment that keeps such rooms
        // raises the reply limit, as this does.
        world.raiseReplyLimit(64 * 1024 * 1024);
        world.backend.onJson("GET", u"/v2/chat-fetch.php"_s, roomBody(count));
        world.backend.onJson("POST", u"/v2/chat-mark-seen.php"_s, Json::object());
        world.backend.onJson("POST", u"/v2/chat-presence.php"_s, Json::object());
        world.serveFromThread();
    }

    // The room's reply from now on.
    void serve(const ScriptedReply& reply)
    {
        world.onBackend([&] { world.backend.on("GET", u"/v2/chat-fetch.php"_s, reply); });
    }
    ChatPage* newPage() { return new ChatPage(world.services, 0); }
};

void BM_ChatParseFloor(benchmark::State& state)
{
    const std::string body = roomBody(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(body));
    }
}
BENCHMARK(BM_ChatParseFloor)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChatReadAndSort(benchmark::State& state)
{
    const std::string body = roomBody(int(state.range(0))).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChatModels::readMessages(Json::parse(body)));
    }
}
BENCHMARK(BM_ChatReadAndSort)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The room's fetch, its messages let go of where they were read, as the page's read does: a
// list of 100,000 messages freed on the window's thread would be the bench's turn, not the
// transport's.
QCoro::Task<void> fetchRoom()
{
    co_await ChatApi::fetch(0, 42, u"bench-token"_s, [](QList<ChatMessage> read, qsizetype) {
        benchmark::DoNotOptimize(read);
    });
}

QCoro::Task<void> fetchAndNote(bool* done)
{
    co_await fetchRoom();
    *done = true;
}

// The room's fetch as the page makes it, with no page: the request over the loopback, the reply
// read as text, parsed, read into messages and sorted, off the window's thread. UI-thread time, and
// the longest turn with a frame painted after every turn as the room's refreshes are timed: what
// the transport alone costs a turn.
void BM_ChatFetchFloor(benchmark::State& state)
{
    RoomWorld world(int(state.range(0)));
    double ui = 0;
    double longest = 0;
    for (auto _ : state) {
        const double start = BenchClock::threadCpuMs();
        awaitTask(fetchRoom());
        ui = std::max(ui, BenchClock::threadCpuMs() - start);
        bool done = false;
        QCoro::Task<void> task = fetchAndNote(&done);
        double whole = 0;
        runTurns(
            world.window, [&] { return done; }, longest, whole, 600000);
    }
    state.counters["fetch_ui_ms"] = ui;
    state.counters["fetch_longest_turn_ms"] = longest;
}
BENCHMARK(BM_ChatFetchFloor)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the whole room: the same messages as plain labels, one word-wrapped label per
// message holding its sender, text and time, in a scrolling column of the program's window,
// built and painted once. Only the 500-message room: a label per message for 100,000 messages is
// what the room's painted list exists to avoid.
void BM_ChatPlainLabelFloor(benchmark::State& state)
{
    const Json body = roomBody(int(state.range(0)));
    QStringList texts;
    for (const Json& message : body["messages"]) {
        const std::string realName = message["sender_realname"].get<std::string>();
        const std::string sender =
            realName.empty() ? message["sender_login"].get<std::string>() : realName;
        texts.append(QString::fromStdString(sender + "\n" + message["text"].get<std::string>() +
                                            "\n" + message["created_at"].get<std::string>()));
    }
    RoomWorld world(0);
    double ui = 0;
    for (auto _ : state) {
        ui = BenchFloor::showPlainLabels(world.window, texts);
    }
    state.counters["whole_room_ui_ms"] = ui;
}
BENCHMARK(BM_ChatPlainLabelFloor)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of a page's first display: an empty screen pushed and painted.
void BM_EmptyPageFloor(benchmark::State& state)
{
    RoomWorld world(0);
    world.window.emptyPageFloor(state);
}
BENCHMARK(BM_EmptyPageFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// The room shown, settled, scrolled and refreshed; every figure is UI-thread time.
void BM_ChatRoom(benchmark::State& state)
{
    const int count = int(state.range(0));
    // NELVO_BENCH_ROOM_TIMEOUT_S: how long a room may take to settle (a slow way of showing it
    // is then reported by how far it got).
    const int timeoutMs = qEnvironmentVariableIntValue("NELVO_BENCH_ROOM_TIMEOUT_S") > 0
                              ? qEnvironmentVariableIntValue("NELVO_BENCH_ROOM_TIMEOUT_S") * 1000
                              : 240000;
    RoomWorld world(count);
    const std::string changedBody = roomBody(count, count / 2).dump();
    for (auto _ : state) {
        const long rssStart = BenchMemory::residentKb();
        auto ready = [count](ChatPage* page) {
            return shownRows(page) == count && !settling(page);
        };
        // The whole room: from construction until nothing is left to do.
        double start = BenchClock::threadCpuMs();
        auto* page = world.newPage();
        world.window.navigator()->push(page);
        double firstLongest = 0;
        double whole = BenchClock::threadCpuMs() - start;
        const bool settled = runTurns(
            world.window, [&] { return ready(page); }, firstLongest, whole, timeoutMs);
        state.counters["whole_room_ui_ms"] = whole;
        state.counters["rows_shown"] = shownRows(page);
        state.counters["rss_shown_MB"] = double(BenchMemory::residentKb()) / 1024.0;
        state.counters["rss_room_MB"] = double(BenchMemory::residentKb() - rssStart) / 1024.0;
        state.counters["settled"] = settled ? 1 : 0;
        if (!settled) {
            // The figures so far still print: how far the room got in the time allowed.
            world.window.popAll();
            continue;
        }
        world.window.popAll();
        // The longest turn while shown: the same again, a frame painted after every turn.
        page = world.newPage();
        start = BenchClock::threadCpuMs();
        world.window.navigator()->push(page);
        double longest = BenchClock::threadCpuMs() - start;
        double shownAgain = longest;
        const bool again = runTurns(
            world.window, [&] { return ready(page); }, longest, shownAgain, timeoutMs);
        state.counters["show_longest_turn_ms"] = longest;
        if (!again) {
            world.window.popAll();
            continue;
        }
        // The refreshes below are timed one at a time: the room's own 3-second poll would
        // otherwise run beside them.
        page->pollTimer()->stop();
        page->presenceTimer()->stop();
        // Scrolled from top to bottom: page by page, or in 300 even jumps when there are more.
        QScrollBar* bar = barOf(page);
        bar->setValue(0);
        world.window.frame();
        const int pages = bar->maximum() / std::max(1, bar->pageStep()) + 1;
        const int steps = std::min(pages, 300);
        double scroll = 0;
        for (int step = 1; step <= steps; ++step) {
            start = BenchClock::threadCpuMs();
            bar->setValue(int(qint64(bar->maximum()) * step / steps));
            world.window.frame();
            scroll = std::max(scroll, BenchClock::threadCpuMs() - start);
        }
        state.counters["scroll_longest_turn_ms"] = scroll;
        // The bodies the server will send are made before the memory is read, and what making
        // them freed is given back: they are the bench's, not the room's.
        const QByteArray changedBytes = QByteArray::fromStdString(changedBody);
        const QByteArray plainBytes = QByteArray::fromStdString(roomBody(count).dump());
        // The server sends those same bytes from here on, as it will between the changed ones:
        // the copy it held of the room's reply is not freed in the middle of the refreshes,
        // where it would read as the room's memory given back.
        ScriptedReply standing;
        standing.body = plainBytes;
        world.serve(standing);
        OffThread::releaseFreedMemory(OffThread::largeWork);
        const long rssBefore = BenchMemory::residentKb();
        state.counters["rss_before_refresh_MB"] = double(rssBefore) / 1024.0;
        // Refreshed: five equal replies, then six alternating with one change.
        double same = 0;
        double sameWhole = 0;
        int sameTurns = 0;
        for (int i = 0; i < 5; ++i) {
            same = std::max(same, refreshOnce(world.window, page, sameWhole, sameTurns));
            if (i == 0) {
                state.counters["rss_after_first_refresh_MB"] =
                    double(BenchMemory::residentKb()) / 1024.0;
            }
        }
        state.counters["refresh_same_longest_turn_ms"] = same;
        state.counters["refresh_same_ui_ms"] = sameWhole;
        state.counters["refresh_same_turns"] = sameTurns;
        double one = 0;
        double oneWhole = 0;
        int oneTurns = 0;
        for (int i = 0; i < 6; ++i) {
            state.PauseTiming();
            ScriptedReply reply;
            reply.body = i % 2 == 0 ? changedBytes : plainBytes;
            world.serve(reply);
            state.ResumeTiming();
            one = std::max(one, refreshOnce(world.window, page, oneWhole, oneTurns));
        }
        state.counters["refresh_one_longest_turn_ms"] = one;
        state.counters["refresh_one_ui_ms"] = oneWhole;
        state.counters["refresh_one_turns"] = oneTurns;
        state.counters["rss_after_last_refresh_MB"] = double(BenchMemory::residentKb()) / 1024.0;
        state.counters["rss_growth_over_refreshes_MB"] =
            double(BenchMemory::residentKb() - rssBefore) / 1024.0;
        world.window.popAll();
    }
}
BENCHMARK(BM_ChatRoom)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
