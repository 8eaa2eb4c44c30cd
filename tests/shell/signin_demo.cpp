// Shows one start-up screen against the fake backend, for looking at it by eye; not a test.
// signin_demo login-day | login-night | register | welcome
#include "backend/app_session.h"
#include "platform/clock.h"
#include "shell/app_services.h"
#include "shell/login.h"
#include "shell/register.h"
#include "shell/theme_store.h"
#include "shell/welcome_gate.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLineEdit>

using json = nlohmann::ordered_json;

// Puts one start-up page into a plain window, with server answers, clock and stores that the
// program itself supplies. The services begin as the running app's set; preferences, deployments
// and themes are then swapped for the test environment's before a page is built from them. The
// clock and the backend replies are fixed next, because the pages may use both as soon as they are
// pushed. The first argument picks the page, and the event loop then keeps it on screen.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // No argument means login-day. An unknown word also ends at the sign-in page with the daytime
    // values, through the last branch below.
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("login-day");
    FakeBackend backend;
    // Holds a pointer to the backend, which is declared first and so is destroyed after it.
    TestEnv env(&backend);
    ThemeStore themes(&env.prefs());
    Theme::apply(themes.themeData());
    AppServices world = AppServices::fromRunningApp();
    world.prefs = &env.prefs();
    world.deployments = &env.deployments();
    world.themes = &themes;

    // Night changes the hour and the weather values; register and welcome run with the daytime
    // ones.
    const bool night = which == u"login-night";
    Clock::setSource(
        [night]() { return QDateTime(QDate(2026, 5, 10), night ? QTime(23, 10) : QTime(14, 5)); });
    backend.onJson(
        "GET", QStringLiteral("/v2/welcome_content.php"),
        json{{"greeting", "Good afternoon"},
             {"fact_text", "The first 911 call in the United States was placed in 1968 in "
                           "Haleyville, Alabama."},
             {"fact_source", "Dispatch history"},
             {"time_of_day", night ? "night" : "afternoon"},
             {"weather_summary", night ? "Clear skies" : "Sunny and mild"},
             {"weather_temperature_f", night ? 48 : 71},
             {"weather_wind_mph", 8},
             {"weather_emoji", night ? "🌙" : "☀️"},
             {"weather_location", "Harbor County"}});
    backend.onJson(
        "GET", QStringLiteral("/v2/important_notices_list.php"),
        json::array({json{{"id", 1},
                          {"title", "Scanner maintenance"},
                          {"message", "Channel 4 is offline tonight from 01:00 to 03:00."},
                          {"severity", "warning"}}}));
    backend.onJson("GET", QStringLiteral("/v2/ad_banner.php"),
                   json{{"ad",
                         {{"enabled", true},
                          {"text", "Harbor Towing - 24/7 roadside help"},
                          {"action_url", "https://towing.example.net"},
                          {"recruit_url", "https://example.net/join"},
                          {"donate_url", "https://example.net/give"}}}});

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    // A child of the window, which deletes it. It is sized once here and has no layout to follow a
    // later resize.
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    if (which == u"register") {
        // The sign-in page goes underneath, so the register page has something to go back to.
        nav->push(new LoginScreen(world));
        auto* page = new RegisterPage(world);
        nav->push(page);
        page->firstField()->setText(QStringLiteral("Mary"));
        page->lastField()->setText(QStringLiteral("O'Brien"));
        page->emailField()->setText(QStringLiteral("mary@example.net"));
    } else if (which == u"welcome") {
        ZelUser user;
        user.id = 12;
        user.login = QStringLiteral("mobrien");
        user.realname = QStringLiteral("Mary O'Brien");
        user.userlevel = 1;
        user.memberSince = QStringLiteral("2024-02-14 09:30:00");
        // The previous sign-in, 8 May 07:42, lies two days before the fixed clock's 10 May 14:05.
        nav->push(new WelcomeGatePage(
            user, []() -> QCoro::Task<void> { co_return; },
            QDateTime(QDate(2026, 5, 8), QTime(7, 42)).toMSecsSinceEpoch(), world));
    } else {
        nav->push(new LoginScreen(world));
    }
    window.show();
    QObject::connect(&window, &QObject::destroyed, &app, &QApplication::quit);
    return app.exec();
}
