// Shows one of the administration tools against the fake backend, for looking at it by eye; not
// a test.  admin_tools_demo system|transcriptions|sheet|report|log|users|agencies
// [screenshot.png [width]]
#include "admin/agencies_admin.h"
#include "admin/audit_change_log.h"
#include "admin/control_panel.h"
#include "admin/filter_report.h"
#include "admin/system_config.h"
#include "admin/transcription_review.h"
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <string>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {
// The loop index picks the variations: odd ids match "fire" and even ones
// "motor_vehicle_accident", id 2 has an empty transcript, ids 3 and 6 have no keywords because 3
// divides them, id 3 has teams sent, and id 4 alone carries a review object where the others send
// null.
json transcriptions()
{
    json list = json::array();
    for (int i = 1; i <= 6; ++i) {
        list.push_back(
            {{"id", i},
             {"transcript", i == 2 ? ""
                                   : "Engine 4, Ladder 2 respond to 123 Main Street for a "
                                     "reported structure fire, smoke showing from the second "
                                     "floor, caller reports everyone out of the building. "
                                     "Command on channel 3, staging at the corner of Main and "
                                     "Elm, water supply from the hydrant on Elm."},
             {"matched_category", i % 2 ? "fire" : "motor_vehicle_accident"},
             {"matched_keywords", i % 3 ? "structure fire, smoke showing" : ""},
             {"channel_name", "Erie Fire Dispatch"},
             {"county_name", "Erie"},
             {"teams_sent", i == 3},
             {"started_at", "2026-12-14 18:0" + std::to_string(i)},
             {"review", i == 4 ? json{{"reviewed", true},
                                      {"reviewed_at", "2026-12-14 18:20"},
                                      {"reviewed_by_name", "Dana"}}
                               : json(nullptr)}});
    }
    return json{{"success", true}, {"transcriptions", list}};
}

// Even entries are incident approvals with an empty target name, odd ones are user saves with a
// target. The shape of "details" follows the same split: entry 0 describes incident 400 with flat
// fields, entry 1 nests its changed fields under "updated".
json changeLog()
{
    json logs = json::array();
    for (int i = 0; i < 40; ++i) {
        // The minute is 10 + i, so 40 entries run from 17:10 to 17:49. The offset keeps it at two
        // digits, and more than 50 entries would run past minute 59.
        logs.push_back(
            {{"action_display", i % 2 ? "User saved" : "Incident approved"},
             {"created_at", "2026-12-14 17:" + std::to_string(10 + i)},
             {"actor_name", "Ann Admin"},
             {"actor_level", 5},
             {"target_name", i % 2 ? "Bob Responder" : ""},
             {"entity_type", i % 2 ? "user" : "incident"},
             {"entity_id", 100 + i},
             {"details",
              i % 2
                  ? json{{"updated",
                          {{"userlevel", 3}, {"send_email", false}, {"realname", "Bob Responder"}}}}
                  : json{{"approval_action", "approve"},
                         {"incident_id", 400 + i},
                         {"approved_by_name", "Ann Admin"},
                         {"approved_by_level", 5},
                         {"to_status", "approved"}}}});
    }
    return json{{"success", true}, {"logs", logs}};
}

// Levels come from 1 + i % 5, so the eight users get 1, 2, 3, 4, 5, 1, 2, 3 and each level appears
// at least once. Index 2 has the long name, index 3 alone is a premium dispatcher. Unlike the
// other object replies here, this one has no "success" key.
json users()
{
    json list = json::array();
    for (int i = 0; i < 8; ++i) {
        list.push_back({{"id", 300 + i},
                        {"login", "responder" + std::to_string(i)},
                        {"realname", i == 2 ? "A Responder With A Rather Long Name For The Card"
                                            : "Responder " + std::to_string(i)},
                        {"email", "r" + std::to_string(i) + "@example.org"},
                        {"userlevel", 1 + i % 5},
                        {"can_navigate", i % 2},
                        {"send_email", 1},
                        {"premium_dispatcher", i == 3}});
    }
    return json{{"users", list}};
}

// Stations 0, 3, 6 and 9 have an empty dispatch center, since i % 3 is 0 for them. All twelve
// share one county and state.
json agencies()
{
    json list = json::array();
    for (int i = 0; i < 12; ++i) {
        list.push_back({{"id", 50 + i},
                        {"dept_name", "Station " + std::to_string(i) + " Fire Department"},
                        {"county_name", "Erie"},
                        {"dispatch_center", i % 3 ? "Erie Central" : ""},
                        {"state", "PA"}});
    }
    return json{{"success", true}, {"agencies", list}};
}

// The summary is written by hand, not counted from the rows, so changing the loop means checking
// it again. For example 212 users with a match and 1028 blocked add up to the 1240 total, and
// every fifth of the 200 rows allows the pager, which gives the 40 pager targets.
json audit()
{
    json rows = json::array();
    for (int i = 0; i < 200; ++i) {
        rows.push_back({{"user_id", 100 + i},
                        {"login", "user" + std::to_string(i)},
                        {"allow_email", i % 2},
                        {"allow_push", true},
                        {"allow_pager", i % 5 == 0}});
    }
    return json{{"success", true},
                {"incident", {{"id", 812}, {"type", "Structure Fire"}, {"county_name", "Erie"}}},
                {"summary",
                 {{"users_total", 1240},
                  {"users_with_match", 212},
                  {"email_targets", 120},
                  {"push_targets", 200},
                  {"pager_targets", 40},
                  {"blocked_by_filters", 1028}}},
                {"rows", rows}};
}
} // namespace

// Replies and session are set up before the page exists, so whatever it asks for at the start
// already has an answer. After that, timers at 800, 1500 and 2500 ms drive the page, fill the user
// editor and take the picture, each step relying on the earlier ones having finished.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"system"_s;
    const QString shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Text that is not a number makes toInt() return 0, which the window's resize below replaces
    // with 1440, as it does a negative width.
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1440;
    // The order of these locals matters: env points at backend and settings at the preferences
    // inside env, and locals are destroyed in reverse, so each goes before what it uses.
    FakeBackend backend;
    TestEnv env(&backend);
    SystemSettingsStore settings(&env.prefs());
    // The override points at a local object, so it has to be taken back before main returns.
    SystemSettingsStore::setInstanceForTest(&settings);
    Theme::apply(Theme::build({QColor(0xFFFF9800), QColor(0xFF10151C), QColor(0xFF260805)}));

    // Flags go out as the numbers 1 and 0 here, not as booleans. The ad is on in general but off
    // for the login.
    backend.onJson("GET", u"/v2/system_settings_get.php"_s,
                   json{{"success", true},
                        {"settings",
                         {{"pager_alerts_enabled", 1},
                          {"chat_enabled", 1},
                          {"ad_enabled", 1},
                          {"ad_text", "Your sponsor here"},
                          {"ad_url", "mailto:ads@example.org"},
                          {"ad_login_enabled", 0}}}});
    backend.onJson("GET", u"/v2/transcription_review_list.php"_s, transcriptions());
    backend.onJson("POST", u"/v2/admin_change_log.php"_s, changeLog());
    // This reply is a bare array without the "success" wrapper. The second incident leaves out
    // "nic" and "time", which shows how a row looks without them.
    backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                   json::array({json{{"id", 812},
                                     {"type", "Structure Fire"},
                                     {"city", "Erie"},
                                     {"nic", "N-812"},
                                     {"time", "2026-12-14 17:55"}},
                                json{{"id", 811}, {"type", "MVA"}, {"city", "Avon"}}}));
    backend.onJson("GET", u"/v2/subscriber_filter_audit.php"_s, audit());
    backend.onJson("POST", u"/v2/admin_list_users.php"_s, users());
    backend.onJson("GET", u"/v2/agency_admin.php"_s, agencies());

    // The session is filled before any page is constructed, so a page that reads the user or token
    // in its constructor finds them.
    ZelUser user;
    user.id = 42;
    user.login = u"root"_s;
    user.userlevel = 5;
    user.adminToken = u"demo-admin"_s;
    AppSession::I().setUser(user);
    AppSession::I().setToken(u"demo-token"_s);

    QWidget window;
    window.setWindowTitle(u"Nelvo Alerts"_s);
    window.resize(width > 0 ? width : 1440, 900);
    // The window owns the navigator as its parent. No layout is set here, so the navigator is
    // given the window's size by hand.
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    AppServices services = AppServices::fromRunningApp();
    // Replaces the stores taken from the application with those of the test environment, so the
    // page works on the same objects that were prepared above. This must come before the page is
    // built with these services.
    services.prefs = &env.prefs();
    services.deployments = &env.deployments();
    services.systemSettings = &settings;
    Screen* page = nullptr;
    // "sheet" opens the same page as "transcriptions" and differs only in the button press in the
    // timer below. A name that matches none of the branches ends at the system settings page.
    if (which == u"transcriptions" || which == u"sheet") {
        page = new TranscriptionReviewPage(services);
    } else if (which == u"report") {
        page = new FilterReportPage(services);
    } else if (which == u"log") {
        page = new ChangeLogPage(services);
    } else if (which == u"users") {
        page = new ControlPanelPage(services);
    } else if (which == u"agencies") {
        page = new AgenciesAdminPage(services);
    } else {
        page = new SystemConfigPage(services);
    }
    nav->push(page);
    window.show();
    // The delay leaves the event loop time to deliver the first replies. With the page as context
    // object, the call is dropped if the page is destroyed first. A cast to a page type that was
    // not opened gives null, and its block is skipped.
    QTimer::singleShot(800, page, [page, which] {
        if (auto* report = qobject_cast<FilterReportPage*>(page)) {
            // Set before the click, so that the report started by the button already includes the
            // rows.
            report->setIncludeRows(true);
            for (QPushButton* b : page->findChildren<QPushButton*>()) {
                // Buttons are found by their visible text. If the label changes, nothing matches
                // and the demo just shows the page before the report has run.
                if (b->text() == u"Run Report"_s) {
                    b->click();
                }
            }
        }
        if (auto* admin = qobject_cast<ControlPanelPage*>(page)) {
            admin->searchField()->setText(u"responder"_s);
            // Searches the whole window, so a Refresh button placed outside the page is found too.
            // The search text is set first, so it is in place when the refresh starts.
            for (QToolButton* b : page->window()->findChildren<QToolButton*>()) {
                if (b->toolTip() == u"Refresh"_s) {
                    b->click();
                }
            }
        }
        if (auto* directory = qobject_cast<AgenciesAdminPage*>(page)) {
            directory->countyBox()->setCurrentIndex(1);
            // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(),
            // so the signal is sent by hand to reach whatever listens for a picked county.
            Q_EMIT directory->countyBox()->activated(1);
        }
        if (which == u"sheet") {
            for (QPushButton* b : page->findChildren<QPushButton*>()) {
                if (b->text() == u"Review / Edit"_s) {
                    b->click();
                    // Several records can each have such a button; stopping here presses only the
                    // first.
                    break;
                }
            }
        }
    });
    // Runs 700 ms after the search and refresh above, so that the user list can arrive before one
    // entry is put into the editor. An empty list leaves the editor alone.
    if (auto* admin = qobject_cast<ControlPanelPage*>(page)) {
        QTimer::singleShot(1500, admin, [admin] {
            if (!admin->users().isEmpty()) {
                admin->bindEditor(admin->users().at(2));
            }
        });
    }
    // Comes last, so the picture includes the effects of both earlier timers. Without a file name
    // no timer is set and the window stays open until it is closed by hand.
    if (!shot.isEmpty()) {
        QTimer::singleShot(2500, &window, [&window, shot] {
            window.grab().save(shot);
            QApplication::quit();
        });
    }
    const int rc = app.exec();
    // Taken back while settings still exists, so the static pointer is not left aimed at a
    // destroyed object.
    SystemSettingsStore::setInstanceForTest(nullptr);
    return rc;
}
