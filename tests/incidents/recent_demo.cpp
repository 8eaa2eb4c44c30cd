// Shows the Recent tab or an incident's detail page against the fake backend, for looking at it
// by eye; not a test.  recent_demo feed|detail|subscriber [theme index 0-3]
#include "backend/app_session.h"
#include "incident_samples.h"
#include "incidents/feed_actions.h"
#include "incidents/recent.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTimer>

using json = nlohmann::ordered_json;

// Canned replies, the signed-in user and the stored preferences are all set before the RecentPage
// is pushed, so they are in place when it starts; the event loop then runs until the program
// quits. The first argument selects the user level and whether an incident is pending, the second
// only the colours.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("feed");
    // toInt() gives 0 for text that is not a number, so a mistyped index shows the first theme.
    const int theme = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    FakeBackend backend;
    // Declared after the backend it points to, so it is destroyed before it.
    TestEnv env(&backend);
    // The four themes of the program (the tab shell's theme store is not linked here).
    const ThemeColors themes[] = {
        {QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)},
        {QColor(0xFFFAA83D), QColor(0xFF12171F), QColor(0xFF080A0D)},
        {QColor(0xFFDB5C29), QColor(0xFF522E1F), QColor(0xFF331C14)},
        {QColor(0xFF545E6B), QColor(0xFF3D4047), QColor(0xFF26292E)},
    };
    // Clamped to the table's ends: 7 picks entry 3, -1 picks entry 0.
    Theme::apply(Theme::build(themes[qBound(0, theme, 3)]));

    backend.onJson("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                   IncidentSamples::feedReply());
    backend.onJson("GET", QStringLiteral("/v2/important_notices_list.php"),
                   IncidentSamples::noticesReply());
    backend.onJson("GET", QStringLiteral("/v2/ad_banner.php"), json{{"ad", {{"enabled", true}}}});
    backend.onJson("GET", QStringLiteral("/v2/incident.php"), IncidentSamples::fullRecord());
    backend.onJson("POST", QStringLiteral("/v2/nelvo_app_event.php"), json{{"ok", true}});

    ZelUser user;
    user.id = 42;
    user.login = QStringLiteral("jdoe");
    // Any other word, even an unknown one, signs in at level 4.
    user.userlevel = which == u"subscriber" ? 1 : 4;
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("demo-token"));
    if (which == u"detail") {
        // Detail mode pushes the same page as the feed; this stored id is the only difference.
        env.prefs().setInt(FeedActions::pendingIncidentKey, 12);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    auto* nav = new Navigator(&window);
    // The window has no layout, so the navigator is sized by hand.
    nav->resize(window.size());
    AppServices world = AppServices::fromRunningApp();
    // The page must get the same store that the pending id was written to.
    world.prefs = &env.prefs();
    world.deployments = &env.deployments();
    nav->push(new RecentPage(world));
    window.show();
    return app.exec();
}
