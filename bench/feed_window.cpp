// The Recent tab in a window of the program's size against the fake backend, with as many
// incidents as the first argument says (0: the empty feed), refreshed as many times as the
// second says (0 by default). Prints "shown N" once every card is in the list, then, each after
// a second's rest, "rss shown KB" and "rss refresh I KB" after each refresh, then "done", for
// bench/feed_memory.sh.
#include "bench_window.h"
#include "bench_world.h"
#include "feed_items.h"
#include "incidents/recent.h"
#include "platform/off_thread.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen_task.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's own memory settings, as its entry makes them.
    OffThread::returnLargeBlocksToTheSystem();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int refreshes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    FakeBackend backend;
    TestEnv env(&backend);
    BenchFeed::serve(backend, count);
    BenchTheme::applyFirst();
    BenchSession::signIn(BenchSession::user(4));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Feed"));
    window.setGeometry(80, 60, 1440, 900);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    auto* page = new RecentPage(BenchSession::servicesOn(env));
    nav->push(page);
    window.show();

    auto settled = [&] {
        return !page->isLoading() && !BenchRows::building(page) && page->error() == std::nullopt &&
               page->incidents().size() == count && page->list()->count() == count;
    };
    int done = -1; // refreshes ended; -1: not shown yet
    bool resting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (resting || !settled()) {
            return;
        }
        if (done < 0) {
            std::printf("shown %d\n", count);
            std::fflush(stdout);
        }
        resting = true;
        QTimer::singleShot(1000, &window, [&] {
            resting = false;
            if (done < 0) {
                std::printf("rss shown %ld\n", BenchMemory::residentKb());
            } else {
                std::printf("rss refresh %d %ld\n", done + 1, BenchMemory::residentKb());
            }
            ++done;
            if (done >= refreshes) {
                std::printf("done\n");
                watch.stop();
            } else {
                launch(page, page->loadRecent(true, false), "[bench refresh]");
            }
            std::fflush(stdout);
        });
    });
    watch.start(50);
    return app.exec();
}
