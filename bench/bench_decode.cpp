// Decoding cost of the replies the screens load most: a feed-sized list of incidents, and a
// large body that PHP prefixed with a warning. Each has a floor: nlohmann::json parsing the
// same bytes and nothing else. For a reply of several megabytes, what counts is the time the
// UI thread spends on it: read inline it is the whole parse; read by the standard call it is
// handed to a worker thread.
#include "backend/api.h"
#include "backend/zel_incident.h"
#include "platform/bounded_json.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <ctime>
#include <optional>

namespace {

std::string incidentsReply(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        Json inc = {
            {"id", i},
            {"time", "2024-05-01 12:34:56"},
            {"type", "Structure Fire"},
            {"cat", "fire"},
            {"address", " 123 Main St "},
            {"city", "Mount Clemens"},
            {"state", "MI"},
            {"zip", 48043},
            {"text",
             "Engine 1, Ladder 2 responding to a reported structure fire with smoke showing."},
            {"audio_url", "https://audio.example.net/clips/" + std::to_string(i) + ".mp3"},
            {"lat", 42.5973},
            {"lng", "-82.8780"},
            {"dispatcher_id", "17"},
            {"can_edit", "1"},
            {"approval_status", "approved"},
            {"approval_reason_messages", {"ok", " ok ", nullptr, "late"}},
            {"error_tracking",
             {{"level6_access", "yes"}, {"error_flagged", 0}, {"dispatcher_error_count", "2"}}},
            {"county_name", "Macomb"},
            {"responding_departments", {"Engine 1", {{"name", "Ladder 2"}, {"code", "L2"}}}},
            {"photo_attachments",
             {{{"filename", "a.jpg"},
               {"photo_url", "https://p.example.net/a.jpg"},
               {"status", "approved"}}}},
        };
        list.push_back(inc);
    }
    Json reply = {{"success", true}, {"incidents", list}};
    return reply.dump();
}

// About 100 KB of JSON behind a PHP notice, as a misconfigured server sends it.
std::string warnedBody(std::size_t approxBytes)
{
    Json rows = Json::array();
    std::string json;
    for (int i = 0; json.size() < approxBytes; ++i) {
        rows.push_back({{"id", i},
                        {"login", "user" + std::to_string(i)},
                        {"email", "user@example.net"},
                        {"level", 3}});
        if (i % 50 == 0) {
            json = Json{{"users", rows}}.dump();
        }
    }
    json = Json{{"users", rows}}.dump();
    return "<br />\n<b>Warning</b>:  Undefined index: q in "
           "<b>/var/www/api/admin_list_users.php</b> on line "
           "<b>12</b><br />\n" +
           json;
}

void DecodeIncidents(benchmark::State& state)
{
    const auto bytes = incidentsReply(200);
    const auto text = QString::fromStdString(bytes);
    for (auto _ : state) {
        const auto decoded = Api::decodeBestEffortJson(text);
        QList<ZelIncident> records;
        for (const auto& item : (*decoded)["incidents"]) {
            records.append(ZelIncident::fromJson(item));
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["incidents/s"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeIncidents)->Unit(benchmark::kMicrosecond);

void DecodeIncidentsFloor(benchmark::State& state)
{
    const auto bytes = incidentsReply(200);
    for (auto _ : state) {
        auto v = Json::parse(bytes);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(DecodeIncidentsFloor)->Unit(benchmark::kMicrosecond);

void LenientWarningPrefix(benchmark::State& state)
{
    const auto bytes = warnedBody(100 * 1024);
    const auto text = QString::fromStdString(bytes);
    for (auto _ : state) {
        auto v = Api::decodeBestEffortJson(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LenientWarningPrefix)->Unit(benchmark::kMicrosecond);

void LenientWarningPrefixFloor(benchmark::State& state)
{
    const auto bytes = warnedBody(100 * 1024);
    const auto json = bytes.substr(bytes.find('{'));
    for (auto _ : state) {
        auto v = Json::parse(json);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LenientWarningPrefixFloor)->Unit(benchmark::kMicrosecond);

// About 3.6 MB: an object of 200,000 members, the worst shape a server has sent.
HttpResponse largeReply()
{
    QByteArray body = R"({"success":true,"settings":{)";
    for (int i = 0; i < 200000; ++i) {
        body += (i ? ",\"key" : "\"key") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    }
    body += "}}";
    HttpResponse reply;
    reply.status = 200;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

// CPU time of the calling thread: the UI thread's own share, whatever other threads do.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Api::ReplyJson readOnTheEventLoop(const HttpResponse& reply)
{
    QEventLoop loop;
    std::optional<Api::ReplyJson> out;
    auto run = [&]() -> QCoro::Task<> {
        out = co_await Api::decodeReply(reply, false);
        loop.quit();
    };
    auto running = run();
    if (!out) {
        loop.exec();
    }
    return std::move(*out);
}

// The floor: the parse alone, on one thread, with the bounded reader (the library's own parse of
// an ordered object checks every earlier key on each insert: tens of seconds for this body).
void LargeReplyParseFloor(benchmark::State& state)
{
    const auto reply = largeReply();
    for (auto _ : state) {
        auto v = BoundedJson::parse<Json>(reply.body.constBegin(), reply.body.constEnd());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.body.size()));
}
BENCHMARK(LargeReplyParseFloor)->Unit(benchmark::kMillisecond);

// What the UI thread spent when it read the body itself: text, then the bounded parse.
void LargeReplyInlineUiThread(benchmark::State& state)
{
    const auto reply = largeReply();
    for (auto _ : state) {
        const double start = threadSeconds();
        auto v = JsonRead::parse(Api::bodyText(reply));
        state.SetIterationTime(threadSeconds() - start);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(LargeReplyInlineUiThread)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the UI thread spends now: the standard call's reading hands the body to a worker. The
// document is dropped outside the measured span, as a screen drops it after reading it.
void LargeReplyStandardCallUiThread(benchmark::State& state)
{
    const auto reply = largeReply();
    for (auto _ : state) {
        const double start = threadSeconds();
        auto read = readOnTheEventLoop(reply);
        state.SetIterationTime(threadSeconds() - start);
        benchmark::DoNotOptimize(read);
        if (!read.json || read.json->size() != 2) {
            state.SkipWithError("the reply was not read");
        }
    }
}
BENCHMARK(LargeReplyStandardCallUiThread)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The event loop and the worker threads of the standard call's reading.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
