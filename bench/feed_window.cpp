// The Recent tab in a window of the program's size against the fake backend, with as many
// incidents as the first argument says (0: the empty feed). Prints "shown N" once every card is
// built, for bench/feed_memory.sh to read its resident memory then.
#include "backend/app_session.h"
#include "feed_items.h"
#include "incidents/recent.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    FakeBackend backend;
    TestEnv env(&backend);
    backend.onJson("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                   BenchFeed::feedItems(count));
    backend.onJson("GET", QStringLiteral("/v2/important_notices_list.php"), Json::array());
    backend.onJson("GET", QStringLiteral("/v2/ad_banner.php"), Json{{"ad", {{"enabled", false}}}});
    // The program's first theme: its palette and style sheet are part of what a card costs.
    const ThemeColors colors{QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)};
    Theme::apply(Theme::build(colors));
    ZelUser user;
    user.id = 42;
    user.userlevel = 4;
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("bench-token"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Feed"));
    window.setGeometry(80, 60, 1440, 900);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    AppServices world = AppServices::fromRunningApp();
    world.prefs = &env.prefs();
    world.deployments = &env.deployments();
    auto* page = new RecentPage(world);
    nav->push(page);
    window.show();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const bool loaded = !page->isLoading() && page->error() == std::nullopt &&
                            page->incidents().size() == count;
        if (loaded && page->list()->count() == count) {
            std::printf("shown %d\n", count);
            std::fflush(stdout);
            watch.stop();
        }
    });
    watch.start(50);
    return app.exec();
}
