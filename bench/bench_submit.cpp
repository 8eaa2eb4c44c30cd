// The submit screen: from construction to a drawn form with its incident types and quick
// buttons (through the fake backend), beside a floor of a bare screen drawn in the same window;
// and the submission record built and serialised, beside the floor of serialising the same
// record already built. Runs offscreen.
#include "backend/app_session.h"
#include "bench_window.h"
#include "bench_world.h"
#include "submit/submit.h"
#include "submit/submit_payload.h"
#include "submit/submit_type.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Routes ended with their window delete their screens on the next turn and deliver their results
// on the turn after.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

Json typesReply()
{
    Json types = Json::array();
    for (int i = 1; i <= 120; ++i) {
        types.push_back({{"id", i}, {"name", "Incident type " + std::to_string(i)}});
    }
    types.push_back({{"id", 500}, {"name", "MVA"}});
    types.push_back({{"id", 501}, {"name", "Structure Fire"}});
    return {{"types", types}};
}

SubmitForm sampleForm()
{
    SubmitForm f;
    f.location.street = u"12 Main St"_s;
    f.location.city = u"Mason"_s;
    f.details = u"Two vehicles, one on its roof, fluids on the road"_s;
    f.types.selectedTypeId = 500;
    f.county.name = u"Warren"_s;
    f.dispatchCenter.name = u"Warren Comm"_s;
    for (int i = 0; i < 12; ++i) {
        const auto id = QString::number(i);
        f.agencies.fire.agencies.append({id, u"Fire "_s + id, u"F"_s + id, {}, {}});
        f.agencies.fire.selectedIds.insert(id);
        f.agencies.selectionOrder.insert(id, i);
    }
    return f;
}

void BM_RecordBuildAndDump(benchmark::State& state)
{
    const auto form = sampleForm();
    SubmitPayload::SendContext c;
    c.dispatcherId = 42;
    c.level = 4;
    c.userId = 42;
    for (auto _ : state) {
        const auto record = SubmitPayload::buildRecord(form, c);
        benchmark::DoNotOptimize(record.dump());
    }
}
BENCHMARK(BM_RecordBuildAndDump)->Unit(benchmark::kMicrosecond);

void BM_RecordDumpFloor(benchmark::State& state)
{
    SubmitPayload::SendContext c;
    c.dispatcherId = 42;
    c.level = 4;
    c.userId = 42;
    const auto record = SubmitPayload::buildRecord(sampleForm(), c);
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.dump());
    }
}
BENCHMARK(BM_RecordDumpFloor)->Unit(benchmark::kMicrosecond);

struct World {
    FakeBackend backend;
    TestEnv env{&backend};
    AppServices services = BenchSession::servicesOn(env);
    World()
    {
        backend.onJson("GET", u"/v2/incident_types.php"_s, typesReply());
        backend.on("GET", u"/v2/quick_dispatch_get.php"_s, ScriptedReply::text("", 404));
        BenchSession::signIn(BenchSession::user(4));
    }
    ~World() { AppSession::I().clear(); }
};

// From construction to the form drawn with its types and quick buttons (wall time, the loopback
// request included).
void BM_SubmitPageReady(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        auto* nav = new Navigator(window.get());
        nav->resize(window->size());
        window->show();
        auto* page = new SubmitPage(world.services, *AppSession::I().user());
        nav->push(page);
        QElapsedTimer guard;
        guard.start();
        while (page->typeCard()->quickButtons().isEmpty() && guard.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        (void)window->grab();
        window.reset();
        settle();
    }
}
BENCHMARK(BM_SubmitPageReady)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor: a bare screen with a scrolling column of as many labels, drawn in the same window.
void BM_BareScreenFloor(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        auto* nav = new Navigator(window.get());
        nav->resize(window->size());
        window->show();
        auto* page = new Screen;
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        for (int i = 0; i < 40; ++i) {
            column->addWidget(new QLabel(u"Row %1"_s.arg(i)));
        }
        page->setBody(body);
        nav->push(page);
        QCoreApplication::processEvents();
        (void)window->grab();
        window.reset();
        settle();
    }
}
BENCHMARK(BM_BareScreenFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain::runOffscreen(argc, argv);
}
