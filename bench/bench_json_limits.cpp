// The worst replies a hostile or broken server can send within the reply size limit, beside the
// floor of nlohmann::json parsing the same bytes into its sorted object and nothing else:
// - an object with very many keys (the ordered object of the bodies we send is quadratic there;
//   the "Ordered" case shows that cost on a smaller object),
// - a document nested far beyond the depth limit (refused),
// - a catalogue with many entries, read and de-duplicated as a refresh does.
#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"

#include <benchmark/benchmark.h>

namespace {

std::string wideObject(int keys)
{
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

std::string deepDocument(int depth)
{
    return "{\"greeting\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

std::string catalogue(int entries)
{
    Json list = Json::array();
    for (int i = 0; i < entries; ++i) {
        list.push_back({{"id", "deployment-" + std::to_string(i % (entries / 2 + 1))},
                        {"organizationName", "County " + std::to_string(i)},
                        {"apiBaseURLString", "https://api" + std::to_string(i) + ".example.net/v2"},
                        {"scannerBaseURLString", "https://scanner.example.net/scanner"},
                        {"supportEmail", "support@example.net"}});
    }
    return Json{{"deployments", list}}.dump();
}

void setBytes(benchmark::State& state, const std::string& bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void WideObject(benchmark::State& state)
{
    const auto bytes = wideObject(static_cast<int>(state.range(0)));
    const auto text = QString::fromStdString(bytes);
    for (auto _ : state) {
        auto v = JsonRead::parse(text);
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(WideObject)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void WideObjectFloor(benchmark::State& state)
{
    const auto bytes = wideObject(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(WideObjectFloor)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// The library's own parse into the ordered object: every insert searches the earlier keys.
void WideObjectOrdered(benchmark::State& state)
{
    const auto bytes = wideObject(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = Json::parse(bytes);
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(WideObjectOrdered)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void DeepDocument(benchmark::State& state)
{
    const auto bytes = deepDocument(static_cast<int>(state.range(0)));
    const auto text = QString::fromStdString(bytes);
    for (auto _ : state) {
        auto v = JsonRead::parse(text);
        if (v) {
            state.SkipWithError("a document nested too deep was accepted");
        }
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(DeepDocument)->Arg(70'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void DeepDocumentFloor(benchmark::State& state)
{
    const auto bytes = deepDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(DeepDocumentFloor)->Arg(70'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void Catalogue(benchmark::State& state)
{
    const auto bytes = catalogue(static_cast<int>(state.range(0)));
    const auto text = QString::fromStdString(bytes);
    for (auto _ : state) {
        const auto v = JsonRead::parse(text);
        QList<NelvoDeployment> entries;
        for (const auto& item : v->at("deployments")) {
            entries << NelvoDeployment::fromJson(item);
        }
        auto list = NelvoDeploymentStore::canonicalize(entries, {});
        benchmark::DoNotOptimize(list);
    }
    setBytes(state, bytes);
}
BENCHMARK(Catalogue)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void CatalogueFloor(benchmark::State& state)
{
    const auto bytes = catalogue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, bytes);
}
BENCHMARK(CatalogueFloor)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
