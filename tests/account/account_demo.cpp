// Shows one of the account area's pages against the fake backend and saves a picture of it, for
// looking at it by eye; not a test.
//   account_demo account|delivery|departments|picker|types|about|store|taborder out.png [THEME]
// With a theme key (emberDay, smokeDay, ...) the theme is switched while the page is open.
#include "account/about.h"
#include "account/account.h"
#include "account/department_preferences.h"
#include "account/incident_type_preferences.h"
#include "account/notification_preferences.h"
#include "account/store.h"
#include "backend/app_session.h"
#include "shell/app_services.h"
#include "shell/tab_order_settings.h"
#include "shell/theme_settings.h"
#include "shell/theme_store.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTimer>

using json = nlohmann::ordered_json;

// Prepares the fake backend's replies and a signed-in user first, then builds the page named by
// the first argument, shows it in a window, and lets timers do the rest. With an output path the
// picture is taken after 1.5 s and the program ends; without one the window stays open until it is
// closed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("account");
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString theme = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    FakeBackend backend;
    TestEnv env(&backend);
    Theme::apply(Theme::build({QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)}));
    // This variable replaces the starting theme, so that a switch to THEME can be watched from any
    // other theme.
    if (qEnvironmentVariableIsSet("DEMO_THEME_FIRST")) {
        Theme::apply(Theme::build(AppThemeOptionX::colors(
            AppThemeOptionX::fromKey(qEnvironmentVariable("DEMO_THEME_FIRST")))));
    }

    // Adds the success flag to a reply. The lists of counties, departments, incident types and
    // change log entries are given without it.
    const auto ok = [](json body) {
        body["success"] = true;
        return body;
    };
    backend.onJson("GET", QStringLiteral("/v2/account_profile_get.php"),
                   ok({{"user",
                        {{"realname", "Jordan Doe"},
                         {"email", "jdoe@example.net"},
                         {"pageremail", "5551234567@vtext.com"}}}}));
    // The quiet hours run past midnight, from 22:00 to 06:30 the next day.
    backend.onJson("GET", QStringLiteral("/v2/prefs_delivery_get.php"),
                   ok({{"send_email", 1},
                       {"send_pager", 0},
                       {"quiet_hours_enabled", 1},
                       {"quiet_start", "22:00:00"},
                       {"quiet_end", "06:30:00"}}));
    backend.onJson("GET", QStringLiteral("/v2/counties.php"),
                   json{{"counties", {"Albany", "Bronx", "Cayuga", "Dutchess"}}});
    backend.onJson("GET", QStringLiteral("/v2/prefs_departments_get.php"),
                   ok({{"county_departments", {{"Bronx", {"E10", "E9"}}}}}));
    // Three departments to choose from, two of them already chosen in the reply above. The long
    // name shows how a row copes with little room.
    backend.onJson(
        "GET", QStringLiteral("/v2/departments.php"),
        json{{"departments",
              {{{"dept_code", "E9"}, {"dept_name", "Engine 9"}},
               {{"dept_code", "E10"}, {"dept_name", "Engine 10"}},
               {{"dept_code", "L4"}, {"dept_name", "Ladder 4 with a rather long name"}}}}});
    backend.onJson("GET", QStringLiteral("/v2/prefs_incident_types_get.php"),
                   ok({{"incident_type_ids", {2}}}));
    // Type 2 is the one already chosen above; type 3 has no category, so the page must place it
    // without one.
    backend.onJson("GET", QStringLiteral("/v2/incident_types.php"),
                   json{{"types",
                         {{{"id", 1}, {"type", "Structure Fire"}, {"cat", "Fire"}},
                          {{"id", 2}, {"type", "Motor Vehicle Accident"}, {"cat", "Traffic"}},
                          {{"id", 3}, {"type", "Flood"}}}}});
    backend.onJson("GET", QStringLiteral("/v2/changelog_list.php"),
                   json{{"entries", json::array()}});

    ZelUser user;
    user.id = 42;
    user.login = QStringLiteral("jdoe");
    user.userlevel = 4;
    user.premiumDispatcher = true;
    user.realname = QStringLiteral("Jordan Doe");
    user.email = QStringLiteral("jdoe@example.net");
    user.memberSince = QStringLiteral("2021-04-02");
    user.screenName = 7;
    // The session has to be filled before a page is built, as the pages get it through the
    // services.
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("demo-token"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    auto* nav = new Navigator(&window);
    // No layout manages the navigator, so it takes the window's size by hand.
    nav->resize(window.size());
    // An empty screen at the bottom, so the page shown is one that can be gone back from.
    nav->push(new Screen);
    const AppServices services = AppServices::fromRunningApp();
    Screen* page = nullptr;
    if (which == u"delivery") {
        page = new NotificationPreferencesPage(services);
    } else if (which == u"departments") {
        page = new DepartmentPreferencesPage(services);
    } else if (which == u"picker") {
        page = new DepartmentPickerPage(QStringLiteral("Bronx"), {QStringLiteral("E9")});
    } else if (which == u"types") {
        page = new IncidentTypePreferencesPage(services);
    } else if (which == u"about") {
        page = new AboutPage(services);
    } else if (which == u"store") {
        page = new StorePage(services);
    } else if (which == u"taborder") {
        page = new TabOrderSettingsPage(services);
    } else {
        // Any word not matched above ends here too, not just "account".
        page = new AccountPage(user, services);
    }
    nav->push(page);
    window.show();
    if (!theme.isEmpty()) {
        ThemeStore* themes = services.themes;
        // Connected before the choice is made at 800 ms, since this is what carries the store's
        // new theme into Theme.
        QObject::connect(themes, &ThemeStore::changed, &app,
                         [themes] { Theme::apply(themes->themeData()); });
        // The theme page opens at 500 ms, the theme changes at 800 ms, and the theme page closes
        // at 1100 ms. What the picture shows at 1500 ms is therefore the first page, which was
        // open but covered during the change.
        QTimer::singleShot(500, &app,
                           [nav, services] { nav->push(new ThemeSettingsPage(services)); });
        QTimer::singleShot(
            800, &app, [theme, themes] { themes->setSelected(AppThemeOptionX::fromKey(theme)); });
        QTimer::singleShot(1100, &app, [nav] { nav->pop(); });
    }
    if (!out.isEmpty()) {
        // Capturing by reference is fine here: main's variables live until exec() returns, and the
        // timer fires before that.
        QTimer::singleShot(1500, &app, [&] {
            window.grab().save(out);
            app.quit();
        });
    }
    return app.exec();
}
