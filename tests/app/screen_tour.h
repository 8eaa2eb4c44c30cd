// The program's screens as a user meets them, for the tests that walk every screen: a world of
// realistic data (several incidents, users, approvals, scanner calls, drafts, agencies, chat
// messages) served by the fake backend, an opener per screen and dialog a dispatcher and an
// administrator reach, and the user's own moves (a press as assistive technology presses, a
// click as the pointer clicks, keys as the keyboard sends them).
#pragma once

#include "account/account.h"
#include "account/department_preferences.h"
#include "account/incident_type_preferences.h"
#include "account/notification_preferences.h"
#include "admin/agencies_admin.h"
#include "admin/approval_review.h"
#include "admin/approvals.h"
#include "admin/control_panel.h"
#include "incidents/chat.h"
#include "incidents/dashboard.h"
#include "incidents/map_page.h"
#include "incidents/recent.h"
#include "scanner/media.h"
#include "scanner/scanner_engine.h"
#include "shell/page_registry.h"
#include "shell/tab_order_settings.h"
#include "shell/tab_table.h"
#include "shell/tabs.h"
#include "shell/theme_settings.h"
#include "submit/submit_pages.h"
#include "support/fake_plugins.h"
#include "support/fake_scanner_service.h"
#include "support/screen_fixture.h"
#include "ui/dialogs.h"
#include "ui/painted_list.h"
#include "ui/snack_bar.h"
#include "ui/tile_layer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrlQuery>
#include <functional>

namespace ScreenTour {

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// The actions a screen reader's user can take on an object (moving the focus is not one).
inline QStringList userActions(QAccessibleInterface* iface)
{
    QStringList out;
    // An object without an action interface yields an empty list, which press() takes to mean that
    // it cannot be pressed and that the search goes on among its children.
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
        for (const QString& a : actions->actionNames()) {
            if (a != QAccessibleActionInterface::setFocusAction()) {
                out.append(a);
            }
        }
    }
    return out;
}

// Every name in the shown part of the accessibility tree under `root`.
inline QStringList shownNames(QWidget* root)
{
    QStringList names;
    // A std::function and not a plain lambda, because the walk has to call itself by name.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface,
                                                               int depth) {
        // An invisible object cuts off its whole subtree, so names under a hidden panel are not
        // reported even if the children are not marked hidden themselves. The depth limit ends the
        // walk should the tree be very deep or loop back on itself.
        if (!iface || !iface->isValid() || depth > 64 || iface->state().invisible) {
            return;
        }
        // Empty names are kept too, so the list holds one entry for each object visited, parents
        // before their children.
        names.append(iface->text(QAccessible::Name));
        for (int i = 0; i < iface->childCount(); ++i) {
            walk(iface->child(i), depth + 1);
        }
    };
    walk(WidgetHelpers::readingOf(root), 0);
    return names;
}

// Waits until the screen's tree holds a name containing `ready` (what the screen shows once its
// data is in). A screen that goes meanwhile never shows it.
inline bool waitForName(QWidget* root, const QString& ready, int timeoutMs = 15000)
{
    // The wait below runs the event loop, in which the screen can be deleted; the QPointer then
    // turns null, where a plain pointer would dangle.
    const QPointer<QWidget> screen = root;
    const auto names = [&screen] { return screen ? shownNames(screen) : QStringList(); };
    // Two things end the wait early: the name turning up, or the screen going. The second also
    // makes the predicate true, so the screen is tested once more after the wait to turn that case
    // into a failure.
    const bool shown =
        QTest::qWaitFor(
            [&] {
                const QStringList now = names();
                return !screen || std::any_of(now.cbegin(), now.cend(), [&ready](const QString& n) {
                    return n.contains(ready);
                });
            },
            timeoutMs) &&
        screen;
    if (!shown) {
        // The names are read afresh for the message, so the log shows what the tree held at the
        // end of the wait, which is the quickest way to see why a stop's ready name did not match.
        qWarning().noquote() << "never shown:" << ready
                             << (screen ? u"among"_s : u"(the screen has gone)"_s)
                             << names().join(u" | ");
    }
    return shown;
}

// Six incidents, 501 to 506, served as a bare array. The stops wait for and press some of them by
// type, Water Rescue and Structure Fire among them, so a changed type here needs a matching change
// in everyScreen().
inline json incidents()
{
    const char* types[] = {"Structure Fire", "Motor Vehicle Accident", "Brush Fire",
                           "Gas Leak",       "Water Rescue",           "Wires Down"};
    const char* streets[] = {"12 Elm St",  "40 Route 9", "3 Mill Rd",
                             "88 Oak Ave", "1 River Rd", "7 Pine Ct"};
    json list = json::array();
    // The clock is read once so that the spacing stays exact. Each entry is ten minutes younger
    // than the one before: index 0 lies 60 minutes back and index 5 ten minutes, so the array runs
    // from oldest to newest.
    const QDateTime now = QDateTime::currentDateTime();
    // The index also varies the rest: even entries are in Avon and odd ones in Ashford, and the
    // entries at 0 and 3 claim two audio attachments while the others claim none.
    for (int i = 0; i < 6; ++i) {
        list.push_back(
            {{"id", 501 + i},
             {"type", types[i]},
             {"time", now.addSecs(-600 * (6 - i)).toString(u"yyyy-MM-dd HH:mm:ss"_s).toStdString()},
             {"street", streets[i]},
             {"city", i % 2 ? "Ashford" : "Avon"},
             {"county", "Wyndham"},
             {"state", "OH"},
             {"nic", "N-" + std::to_string(501 + i)},
             {"notes", "Units on scene"},
             {"dispatcher", "jdoe"},
             {"dispatcher_id", 42},
             {"dispatcher_realname", "Jane Doe"},
             {"audio_attachment_count", i % 3 == 0 ? 2 : 0},
             {"lat", 42.9 + 0.01 * i},
             {"lon", -78.75 + 0.01 * i}});
    }
    return list;
}

// The first incident as its detail reads it: two clips attached, one recommended, two photos.
inline json detail()
{
    // Built from the feed's own first entry, 501, a Structure Fire, so that the feed and the
    // detail agree. That entry claims two audio attachments, which is the number listed here; keep
    // the two in step.
    json incident = incidents()[0];
    // The media links in these fixtures name the local machine, so a page that tries to load one
    // sends nothing out to the network.
    incident["audio_attachments"] = json::array({{{"id", 1},
                                                  {"audio_url", "http://127.0.0.1:9/a1.mp3"},
                                                  {"source", "Fire Main"},
                                                  {"created_at", "09:12"}},
                                                 {{"id", 2},
                                                  {"audio_url", "http://127.0.0.1:9/a2.mp3"},
                                                  {"source", "Metro Police"},
                                                  {"created_at", "09:14"}}});
    incident["audio_recommendations"] = json::array({{{"id", 7},
                                                      {"audio_url", "http://127.0.0.1:9/r7.mp3"},
                                                      {"channel_name", "Fire Main"},
                                                      {"started_at", "09:10"},
                                                      {"share_url", "http://127.0.0.1:9/s/7"},
                                                      {"confidence", "high"}}});
    incident["photo_attachments"] =
        json::array({{{"photo_url", "http://127.0.0.1:9/p1.jpg"}, {"uploaded_at", "09:20"}},
                     {{"photo_url", "http://127.0.0.1:9/p2.jpg"}, {"uploaded_at", "09:25"}}});
    return incident;
}

// Odd indexes are sent by jdoe with id 42, the user SweepWorld signs in, and even ones by another
// dispatcher. The room therefore shows both sides of a conversation: three messages from Bob Ray
// and two of the user's own.
inline json chatRoom()
{
    json list = json::array();
    const char* texts[] = {"Engine 4 on scene", "Copy that", "Ladder 2 responding",
                           "Water supply established", "All clear"};
    // The minute is a single digit appended to a zero, which gives 09:00 to 09:04. A list of more
    // than ten messages would need other padding.
    for (int i = 0; i < 5; ++i) {
        list.push_back({{"id", i + 1},
                        {"dispatcher_id", i % 2 ? 42 : 7},
                        {"sender_login", i % 2 ? "jdoe" : "bob"},
                        {"sender_realname", i % 2 ? "Jane Doe" : "Bob Ray"},
                        {"text", texts[i]},
                        {"created_at", "2026-03-14 09:0" + std::to_string(i) + ":00"}});
    }
    return json{{"messages", list}};
}

// Five users, 301 to 305, at levels 1 to 5 in that order. Their logins all begin with responder,
// the word the Control Panel stop types into the search field.
inline json users()
{
    json list = json::array();
    const char* names[] = {"Morgan Hale", "Riley Quill", "Sam Ortiz", "Dana Wu", "Lee Park"};
    for (int i = 0; i < 5; ++i) {
        list.push_back({{"id", 301 + i},
                        {"login", "responder" + std::to_string(i)},
                        {"realname", names[i]},
                        {"email", "r" + std::to_string(i) + "@example.net"},
                        {"userlevel", 1 + i % 5},
                        {"can_navigate", i % 2},
                        {"send_email", 1},
                        {"notification_types", "ALL"}});
    }
    return json{{"success", true}, {"users", list}};
}

// Three incidents awaiting approval, 11 to 13. The approval review stop opens the first and waits
// for its type, and the Approvals stop waits for Gas Leak, the type of the last.
inline json approvals()
{
    json list = json::array();
    const char* types[] = {"Motor Vehicle Accident", "Structure Fire", "Gas Leak"};
    for (int i = 0; i < 3; ++i) {
        list.push_back({{"id", 11 + i},
                        {"type", types[i]},
                        {"nic", "N-" + std::to_string(11 + i)},
                        {"street", std::to_string(10 + i) + " Main St"},
                        {"city", "Erie"},
                        {"state", "PA"},
                        {"dispatcher_username", "kim"},
                        {"approval_reason_messages", {"First report from this user"}}});
    }
    return json{{"success", true}, {"incidents", list}};
}

// The photos belong to incidents 11 and 12, ids that approvals() serves as well. The second
// incident comes without a state, so the screen also meets a place with only a city.
inline json photoApprovals()
{
    return json{{"success", true},
                {"photos",
                 {{{"id", 21},
                   {"incident_id", 11},
                   {"incident", {{"type", "MVA"}, {"city", "Erie"}, {"state", "PA"}}},
                   {"photo_url", "http://127.0.0.1:9/21.jpg"},
                   {"uploaded_at", "09:12"},
                   {"uploader_realname", "Pat"}},
                  {{"id", 22},
                   {"incident_id", 12},
                   {"incident", {{"type", "Structure Fire"}, {"city", "Erie"}}},
                   {"photo_url", "http://127.0.0.1:9/22.jpg"},
                   {"uploaded_at", "09:20"},
                   {"uploader_realname", "Lou"}}}}};
}

// One approval with four candidate clips, of which only the first is marked as the best match. Its
// score is text in the candidate and a number in best_score, so both forms reach the parser.
inline json audioApprovals()
{
    json candidates = json::array();
    for (int i = 1; i <= 4; ++i) {
        candidates.push_back({{"id", 300 + i},
                              {"call_id", 900 + i},
                              {"audio_url", "http://127.0.0.1:9/c/" + std::to_string(i) + ".mp3"},
                              {"channel_name", "Erie Fire Dispatch"},
                              {"score", i == 1 ? "0.874" : "0.2"},
                              {"confidence", "high"},
                              {"is_best_match", i == 1}});
    }
    return json{{"success", true},
                {"approvals",
                 {{{"id", 31},
                   {"incident", {{"id", 11}, {"type", "MVA"}, {"nic", "N-11"}, {"city", "Erie"}}},
                   {"best_score", 0.874},
                   {"best_confidence", "high"},
                   {"dispatcher_realname", "Ann"},
                   {"candidates", candidates}}}}};
}

// Three drafts owned by user 42, all open to editing and submitting. The stops wait for Tree on
// wires, the one title that occurs once, and so cannot be satisfied by either of the twins.
inline json drafts()
{
    json list = json::array();
    // Two drafts of one title, as two dispatchers keep them.
    const char* titles[] = {"Brush Fire", "Tree on wires", "Brush Fire"};
    for (int i = 0; i < 3; ++i) {
        list.push_back({{"id", 7 + i},
                        {"title", titles[i]},
                        {"street", std::to_string(i + 1) + " Elm St"},
                        {"city", "Mason"},
                        {"state", "OH"},
                        {"user_id", 42},
                        {"owner_realname", "Ann Lee"},
                        {"can_edit", true},
                        {"can_submit", true},
                        {"updated_at", "2026-12-14 09:0" + std::to_string(i)}});
    }
    return json{{"success", true}, {"drafts", list}};
}

// Stations 1 to 5, with codes S1 to S5. Two stops wait for Station 3 Fire Department, so at least
// three entries are needed.
inline json agencies()
{
    json list = json::array();
    for (int i = 0; i < 5; ++i) {
        list.push_back({{"id", 50 + i},
                        {"dept_name", "Station " + std::to_string(i + 1) + " Fire Department"},
                        {"dept_code", "S" + std::to_string(i + 1)},
                        {"county_name", "Erie"},
                        {"dispatch_center", "Erie Central"},
                        {"state", "PA"}});
    }
    return json{{"success", true}, {"agencies", list}};
}

// The entries alternate: even ones record an approved incident with an empty target name, odd ones
// a saved user with a named target. The screen is thus drawn both with and without a target.
inline json changeLog()
{
    json logs = json::array();
    for (int i = 0; i < 6; ++i) {
        logs.push_back({{"action_display", i % 2 ? "User saved" : "Incident approved"},
                        {"created_at", "2026-12-14 17:1" + std::to_string(i)},
                        {"actor_name", "Ann Admin"},
                        {"actor_level", 5},
                        {"target_name", i % 2 ? "Bob Responder" : ""},
                        {"entity_type", i % 2 ? "user" : "incident"},
                        {"entity_id", 100 + i},
                        {"details", json{{"to_status", "approved"}}}});
    }
    return json{{"success", true}, {"logs", logs}};
}

// The start is counted back from the present, so the call keeps the same age whenever the tests
// run; 12 minutes at 10:00 gives 09:48. The id also goes into the clip's name, so call 103 plays
// c103.mp3.
inline json scannerCall(qint64 id, qint64 channel, const char* name, const char* summary,
                        int minutesAgo)
{
    return json{{"id", id},
                {"channel_id", channel},
                {"channel_name", name},
                {"talkgroup_name", name},
                {"county_name", "Hamilton"},
                {"summary", summary},
                {"started_at", QDateTime::currentDateTime()
                                   .addSecs(-60 * minutesAgo)
                                   .toString(u"yyyy-MM-dd HH:mm:ss"_s)
                                   .toStdString()},
                {"audio_url",
                 QStringLiteral("http://127.0.0.1:9/scanner/audio/c%1.mp3").arg(id).toStdString()}};
}

// Two scanner transcriptions the backend matched, neither reviewed yet.
inline json transcriptions()
{
    // Returned as a bare array, unlike most of the lists above; the caller wraps it in the reply
    // with the success flag.
    json list = json::array();
    const char* texts[] = {"Engine 4 respond to a structure fire", "Medic 2 respond, fall"};
    for (int i = 0; i < 2; ++i) {
        list.push_back({{"id", std::to_string(61 + i)},
                        {"transcript", texts[i]},
                        {"matched_category", i == 0 ? "structure_fire" : "ems"},
                        {"matched_keywords", "respond"},
                        {"channel_name", "Fire Main"},
                        {"county_name", "Hamilton"},
                        {"started_at", "09:1" + std::to_string(i)},
                        {"review", nullptr}});
    }
    return list;
}

// A screen world with every area's pages registered as the program registers them, the fake
// backend answering every list the screens read, and the scanner service beside it.
struct SweepWorld : ScreenFixture {
    // The two fakes are held here as well as in the services, so that a test can reach them after
    // the pages have been given them.
    std::shared_ptr<FakeAudioPlayerFactory> audio = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    FakeScannerService scanner;
    // Takes its values from members that must exist first. Members are built in the order they are
    // declared, so this one has to stay below the scanner, and the preferences and backend come
    // from the base class, which is built before both.
    ScannerTestDeployment deployment{env.prefs(), backend.origin() + u"/v2"_s, scanner.baseUrl(0)};
    // Kept because each page context and the tab shell are handed the user as a value of their
    // own; open() and context() both read it from here.
    ZelUser signedIn;

    // Sets up everything a page may read before the first one is built: the services, the page
    // registry, the signed-in user and the backend's replies. The level decides which of the
    // program's screens the user is offered.
    explicit SweepWorld(int level)
    {
        world.audio = audio;
        world.files = picker;
        // Filled through a local pointer and handed to the services once complete. A page added to
        // the program has to be registered here too before open() can build it by its key.
        auto pages = std::make_shared<PageRegistry>();
        pages->add(TabKeys::recent, [](const PageContext& c) { return makeRecentPage(c); });
        pages->add(TabKeys::map, [](const PageContext& c) { return makeMapPage(c.services); });
        pages->add(TabKeys::dashboard,
                   [](const PageContext& c) { return new DashboardPage(c.services); });
        pages->add(TabKeys::chat,
                   [](const PageContext& c) { return new ChatHomePage(c.services); });
        registerSubmitPages(*pages);
        registerApprovalPages(*pages);
        registerAccountPages(*pages);
        registerScannerPages(*pages);
        world.pages = pages;
        // A static setting shared by the whole process, so each new world points it at its own
        // backend again. Map tiles are then asked of the fake server and not of a public one.
        TileLayer::setDefaultBaseUrl(QUrl(backend.origin() + u"/tiles"_s));

        // Id 42 ties the fixtures together: it is the sender of half the chat, the owner of the
        // drafts, the dispatcher of the incidents and the user whose monitored channels the
        // scanner service holds.
        signedIn = user(level, 42);
        signedIn.login = u"jdoe"_s;
        signedIn.realname = u"Jane Doe"_s;
        signedIn.email = u"jdoe@example.net"_s;
        signedIn.canUseMediaPortal = true;
        signedIn.canNavigate = true;
        // Only level 5 and above gets an admin token, so the stops at levels 2 and 4 run without
        // one.
        if (level >= 5) {
            signedIn.adminToken = u"admin-tok"_s;
        }
        signIn(signedIn, u"tok-sweep"_s);
        // This set is reached through a static call and outlives any one world, so what an earlier
        // test left is removed before user 42 is entered as already bootstrapped.
        ScannerEngine::bootstrappedQueueUserIds().clear();
        ScannerEngine::bootstrappedQueueUserIds().insert(42);
        // Comes before any page is opened, since pages ask for their data as soon as they are
        // shown.
        script();
    }
    // Leaves the shared set empty for whatever test follows in the same process.
    ~SweepWorld() { ScannerEngine::bootstrappedQueueUserIds().clear(); }

    void script()
    {
        // Adds the success flag to a copy of the body, for replies that put their fields beside
        // the flag and not under a key of their own.
        const auto ok = [](json body) {
            body["success"] = true;
            return body;
        };
        const auto v2 = [](const char* file) { return u"/v2/"_s + QString::fromLatin1(file); };
        backend.onJson("POST", v2("nelvo_app_event.php"), json{{"ok", true}});
        backend.onJson("GET", v2("incidents_last24_filtered.php"), incidents());
        // One notice of each severity: warning, info and urgent. The title of the first is part of
        // the ready name of two Dashboard stops and of the dispatcher's Recent stop.
        backend.onJson("GET", v2("important_notices_list.php"),
                       json::array({{{"id", "1"},
                                     {"title", "Road closed"},
                                     {"message", "Route 5 at the bridge"},
                                     {"severity", "warning"}},
                                    {{"id", "2"},
                                     {"title", "Radio test"},
                                     {"message", "Tuesday 10:00"},
                                     {"severity", "info"}},
                                    {{"id", "3"},
                                     {"title", "Bridge out on Route 9"},
                                     {"message", "Use Mill Rd"},
                                     {"severity", "urgent"}}}));
        // The banner is switched off here, although the system settings further down say that ads
        // are enabled; the two replies feed different screens.
        backend.onJson("GET", v2("ad_banner.php"), json{{"ad", {{"enabled", false}}}});
        backend.onJson("GET", v2("incident.php"), json{{"success", true}, {"incident", detail()}});
        backend.onJson(
            "POST", v2("admin_dashboard_stats.php"),
            json{{"generated_at", "2026-03-14 09:20:00"},
                 {"today", {{"incident_count", 37}}},
                 {"mtd",
                  {{"start", "2026-03-01"},
                   {"incident_count", 512},
                   {"top_dispatchers", json::array({{{"name", "Jane Doe"}, {"incidents", 44}},
                                                    {{"name", "Bob Ray"}, {"incidents", 31}}})},
                   {"by_type", json::array({{{"type", "Structure Fire"}, {"count", 9}},
                                            {{"type", "Gas Leak"}, {"count", 4}}})}}},
                 {"compare", {{"today_prev_month_same_time", 29}}}});
        backend.onJson("GET", v2("chat-fetch.php"), chatRoom());
        // The chat's writing calls get a bare acknowledgement. What is sent is not added to the
        // room, so chatRoom() stays the same however often it is fetched.
        for (const char* file : {"chat-send.php", "chat-mark-seen.php", "chat-presence.php"}) {
            backend.onJson("POST", v2(file), json{{"ok", true}});
        }
        backend.onJson("POST", v2("admin_list_users.php"), users());
        backend.onJson("GET", v2("incidents_pending_approval.php"), approvals());
        backend.onJson("GET", v2("photo_approvals_list.php"), photoApprovals());
        backend.onJson("GET", v2("incident_audio_approvals_list.php"), audioApprovals());
        backend.onJson("GET", v2("incident_drafts_list.php"), drafts());
        backend.onJson("GET", v2("agency_admin.php"), agencies());
        backend.onJson("POST", v2("admin_change_log.php"), changeLog());
        backend.onJson("GET", v2("changelog_list.php"),
                       json{{"entries", json::array({{{"version", "2.4.0"},
                                                      {"date", "2026-12-01"},
                                                      {"notes", "Faster feed"}}})}});
        backend.onJson("GET", v2("system_settings_get.php"),
                       json{{"success", true},
                            {"settings",
                             {{"pager_alerts_enabled", 1},
                              {"chat_enabled", 1},
                              {"ad_enabled", 1},
                              {"ad_text", "Your sponsor here"},
                              {"ad_url", "mailto:ads@example.org"}}},
                            {"editable", true}});
        backend.onJson("GET", v2("account_profile_get.php"),
                       ok({{"user",
                            {{"realname", "Jane Doe"},
                             {"email", "jdoe@example.net"},
                             {"pageremail", "5551234567@vtext.com"}}}}));
        // The ids matter to the preferences reply further down, which names type 2, Gas Leak, as
        // the chosen one.
        backend.onJson("GET", v2("incident_types.php"),
                       json{{"success", true},
                            {"types",
                             {{{"id", 1}, {"name", "Structure Fire"}, {"type", "Structure Fire"}},
                              {{"id", 2}, {"name", "Gas Leak"}, {"type", "Gas Leak"}},
                              {{"id", 3}, {"name", "Water Rescue"}, {"type", "Water Rescue"}}}}});
        backend.onJson("GET", v2("quick_dispatch_get.php"),
                       json{{"success", true}, {"buttons", json::array()}});
        backend.onJson("GET", v2("counties.php"),
                       json{{"counties", {"Hamilton", "Butler", "Wyndham"}}});
        // The quiet hours run across midnight, from 22:00 to 06:30 the next morning, and email is
        // on while the pager is off, so both states of a switch are drawn.
        backend.onJson("GET", v2("prefs_delivery_get.php"),
                       ok({{"send_email", 1},
                           {"send_pager", 0},
                           {"quiet_hours_enabled", 1},
                           {"quiet_start", "22:00:00"},
                           {"quiet_end", "06:30:00"}}));
        // The chosen codes E10 and E9 both occur in the departments reply that follows, while L4
        // is offered there and not chosen. The county is one that the counties reply lists.
        backend.onJson("GET", v2("prefs_departments_get.php"),
                       ok({{"county_departments", {{"Hamilton", {"E10", "E9"}}}}}));
        backend.onJson("GET", v2("departments.php"),
                       json{{"departments",
                             {{{"dept_code", "E9"}, {"dept_name", "Engine 9"}},
                              {{"dept_code", "E10"}, {"dept_name", "Engine 10"}},
                              {{"dept_code", "L4"}, {"dept_name", "Ladder 4"}}}}});
        backend.onJson("GET", v2("prefs_incident_types_get.php"), ok({{"incident_type_ids", {2}}}));
        // The lock is reported as held by this user, so the approval page opens as the reviewer's
        // own and not as one that somebody else is working on.
        backend.onJson("POST", v2("incident_approval_lock.php"),
                       json{{"success", true}, {"lock_exists", true}, {"lock_mine", true}});
        backend.onJson("GET", v2("transcription_review_list.php"),
                       json{{"success", true}, {"transcriptions", transcriptions()}});

        // The scanner's first base is the backend's own host; there the connection drops, so
        // every scanner request moves on to the fake scanner service.
        dropScannerRequests(backend);
        // Three channels in two counties and of three agency types, so that any grouping or filter
        // has something to tell apart.
        scanner.setChannels(json::array({{{"id", 1},
                                          {"label", "Fire Main"},
                                          {"county_name", "Hamilton"},
                                          {"agency_type", "Fire"}},
                                         {{"id", 3},
                                          {"label", "Metro Police"},
                                          {"county_name", "Hamilton"},
                                          {"agency_type", "Police"}},
                                         {{"id", 4},
                                          {"label", "Butler Works"},
                                          {"county_name", "Butler"},
                                          {"agency_type", "EMS"}}}));
        // Channel 4 is left out on purpose of the monitored ones: it exists and has a recent call,
        // yet the user does not listen to it.
        scanner.setMonitored(42, {1, 3});
        // Newest first, at 2, 5, 9 and 12 minutes of age. The stops wait for the summary of the
        // last entry, Ladder 2 on scene, so the whole list has to be drawn before they go on.
        scanner.setRecentCalls(
            json::array({scannerCall(100, 1, "Fire Main", "Engine 4 responding to 12 Elm St", 2),
                         scannerCall(101, 3, "Metro Police", "Traffic stop on Route 9", 5),
                         scannerCall(102, 4, "Butler Works", "Road closed at the bridge", 9),
                         scannerCall(103, 1, "Fire Main", "Ladder 2 on scene", 12)}));
        backend.onJson("POST", v2("scanner_listener.php"), json{{"allowed", true}});
    }

    // incident.php answers with the incident asked for (the first incident's detail under its
    // id), as a server does, instead of always the first one.
    void answerEveryIncident()
    {
        // Takes the place of the fixed reply that script() set for the same path, so it is called
        // on a finished world and before the page that asks is opened.
        backend.onHandler("GET", u"/v2/incident.php"_s, [](const RecordedRequest& request) {
            json incident = detail();
            const QString id =
                QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(u"id"_s);
            // A request without an id keeps the one detail() carries, 501. With id=505 the reply
            // has the texts and clips of the first incident under the number 505.
            if (!id.isEmpty()) {
                incident["id"] = id.toLongLong();
            }
            return ScriptedReply::json(json{{"success", true}, {"incident", incident}});
        });
    }

    // The context of a page opened without arguments, for tests that build pages themselves.
    PageContext context() const { return PageContext{world, signedIn, {}}; }
    // Builds the page registered under the key and pushes it onto the navigator. The result is
    // null when the registry has no page to give, and nothing is pushed then; callers that go on
    // to use the page depend on its key being registered.
    Screen* open(const QString& key, const QVariantMap& arguments = {})
    {
        Screen* page = world.pages->build(key, PageContext{world, signedIn, arguments});
        if (page) {
            (void)nav->push(page);
        }
        return page;
    }
};

// Presses the first object whose name starts with `name` through its accessible action. The
// tree is read again each time it is looked at; a root that goes meanwhile has nothing to press.
inline bool press(QWidget* root, const QString& name)
{
    // Guards against the root being deleted while the wait runs the event loop.
    const QPointer<QWidget> scope = root;
    // Searches depth first, parents before children, and stops at the first object that can be
    // pressed. Each call starts from the top with fresh interfaces, so none is kept across a turn
    // of the event loop.
    std::function<bool(QAccessibleInterface*)> find = [&](QAccessibleInterface* iface) {
        if (!iface || !iface->isValid() || iface->state().invisible) {
            return false;
        }
        // The name need only begin with the text given: Attach Fire Main also finds a longer name
        // that goes on with the call. An object whose name fits but which offers no action, such
        // as a plain label, is passed over and its children are searched.
        if (iface->text(QAccessible::Name).startsWith(name) && !userActions(iface).isEmpty()) {
            // The first action is used after focus-setting has been filtered out; otherwise the
            // press could end up merely moving the focus.
            iface->actionInterface()->doAction(userActions(iface).first());
            return true;
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            if (find(iface->child(i))) {
                return true;
            }
        }
        return false;
    };
    bool pressed = false;
    (void)QTest::qWaitFor(
        [&] {
            // The wait stops at the first true result, so the action is carried out once. Because
            // a press may delete the root, the result is kept in its own variable and not worked
            // out from the root afterwards.
            pressed = scope && find(WidgetHelpers::readingOf(scope));
            return pressed || !scope;
        },
        10000);
    return pressed;
}

// Clicks the widget whose accessible name is `name`, as the pointer does. The widgets are found
// again each time they are looked at; a root that goes meanwhile has nothing to click.
inline bool click(QWidget* root, const QString& name)
{
    const QPointer<QWidget> scope = root;
    bool clicked = false;
    (void)QTest::qWaitFor(
        [&] {
            // The root itself is not among its own children, so it cannot be the widget clicked. A
            // root that has gone gives an empty list, and the wait then ends with false.
            for (QWidget* w : scope ? scope->findChildren<QWidget*>() : QList<QWidget*>()) {
                QAccessibleInterface* iface = WidgetHelpers::readingOf(w);
                // The whole name has to be equal here, where press() accepts a beginning. Recent
                // therefore finds the chip of that name and not a control called Recent calls.
                if (w->isVisible() && iface && iface->text(QAccessible::Name) == name) {
                    // The event goes straight to the widget found, even if something lies over it;
                    // clickAt() is the one that respects what covers a point.
                    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
                    clicked = true;
                    // The loop must end here: the click may have deleted widgets that the list
                    // still points to.
                    break;
                }
            }
            return clicked || !scope;
        },
        10000);
    return clicked;
}

// A double click on `widget` as the pointer makes one: press, release, then a press and a
// double click at once, each landing on whatever is under the pointer at that moment (a dialog
// the first half opened, a control a message moved there).
inline void doubleClick(QWidget* widget)
{
    // The window and the point are worked out once, before the first press, because the widget may
    // be gone by the time the second half is sent.
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    const auto send = [window, at](QTest::MouseAction action) {
        // Looked up again for each of the five events, so the second half can land on a dialog the
        // first one opened. Where no child lies at the point, the window itself receives the
        // event.
        QWidget* target = window->childAt(at);
        if (!target) {
            target = window;
        }
        QTest::mouseEvent(action, target, Qt::LeftButton, Qt::NoModifier,
                          target->mapFrom(window, at));
    };
    send(QTest::MousePress);
    send(QTest::MouseRelease);
    // QTest spaces its clicks out so that two never make a double click: this one follows at once.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    send(QTest::MousePress);
    send(QTest::MouseDClick);
    send(QTest::MouseRelease);
}

// How a stop is reached: what it opens and does, returning the root its sweeps look under.
struct Opener {
    // May return null, when the stop could not be reached; the caller has to check before sweeping
    // the result.
    std::function<QWidget*(SweepWorld&)> open;
    // The key of the registered page the stop opens (empty when it opens none by its key), so
    // that a page registered and left out of the tour is told.
    QString page;

    // Qt's meta-type system, through which test tables store and fetch values, needs a type that
    // can be built empty.
    Opener() = default;
    // Accepts any callable that takes the world and gives a widget, a lambda or a std::function
    // alike; one of another shape is refused at compile time.
    template <typename F>
    requires std::is_invocable_r_v<QWidget*, F&, SweepWorld&> Opener(F f) : open(std::move(f)) {}
    // Opens the page registered under `key`, handed `arguments`, then does `then` on it (by
    // default nothing: the page is the root).
    static Opener byKey(const QString& key, std::function<QWidget*(SweepWorld&, Screen*)> then = {},
                        const QVariantMap& arguments = {})
    {
        // Everything is captured by value, since the opener is stored in a table and called long
        // after this function has returned.
        Opener opener([key, then, arguments](SweepWorld& w) -> QWidget* {
            Screen* opened = w.open(key, arguments);
            // The follow-up is skipped when the page could not be built, and the null page is
            // returned as it is. When there is a follow-up, its result becomes the root, which may
            // be the page or something it opened.
            return then && opened ? then(w, opened) : opened;
        });
        opener.page = key;
        return opener;
    }
    // A stop that comes to the page registered under `key` by the program's own road (a press
    // on the screen that opens it), so that the page stands over that screen as users meet it.
    static Opener reaching(const QString& key, std::function<QWidget*(SweepWorld&)> road)
    {
        // Only the key is noted; the road itself has to open the page, and nothing here checks
        // that it does.
        Opener opener(std::move(road));
        opener.page = key;
        return opener;
    }
    QWidget* operator()(SweepWorld& w) const { return open(w); }
    // False for an opener built empty. It is explicit so that an opener is not taken for a number
    // or a flag by accident.
    explicit operator bool() const { return bool(open); }
};

// The keys a user presses, sent to whatever has the focus, each given time to take effect.
inline void keys(const QList<QKeyCombination>& combos)
{
    for (const QKeyCombination combo : combos) {
        // Asked again for each key, because the one before may have moved the focus or opened a
        // dialog that took it.
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            // With nothing focused, the key goes to the active window, from where Tab can set a
            // first focus. With no active window either, the key is dropped and the pause still
            // kept.
            target = QApplication::activeWindow();
        }
        if (target) {
            QTest::keyClick(target, combo.key(), combo.keyboardModifiers());
        }
        QTest::qWait(50);
    }
}

// The focus on the Tab stop whose accessible name is `name`, as Tab gives it. The stops are
// found again each time they are looked at; a root that goes meanwhile has none.
inline bool focusOn(QWidget* root, const QString& name)
{
    const QPointer<QWidget> scope = root;
    bool focused = false;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : scope ? scope->findChildren<QWidget*>() : QList<QWidget*>()) {
                QAccessibleInterface* iface = WidgetHelpers::readingOf(w);
                // The test is on a single bit, which StrongFocus and WheelFocus contain as well,
                // so widgets that can also be clicked into count. One that takes focus by click
                // alone does not.
                if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && iface &&
                    iface->text(QAccessible::Name) == name) {
                    // The reason is passed on to the widget and changes what it does: a line edit
                    // reached by Tab selects its text, for example, and one reached by a click
                    // does not.
                    w->setFocus(Qt::TabFocusReason);
                    focused = true;
                    break;
                }
            }
            return focused || !scope;
        },
        10000);
    return focused;
}

using Moves = std::function<bool(SweepWorld&)>;

// One screen or dialog of the program: who reaches it, how, and a name it shows once its data is
// in.
struct Stop {
    // Serves as the name of the test row. The part before the colon tells the role, which the
    // filter of addScreenRows() can match on.
    const char* screen;
    // Handed on as a column of the table; it is the level the stop's user has to be signed in with
    // for the road to exist.
    int level;
    Opener opener;
    QString ready;
};

// Every screen and dialog a dispatcher (level 2) and a super administrator (level 5) reach.
inline QList<Stop> everyScreen()
{
    const auto tab = [](const QString& key) { return Opener::byKey(key); };
    // The More list lives in the tab shell and not on a page of its own, so the whole shell is
    // built. Its tab is found as the last one, count minus one, whatever tabs the user's level
    // brings.
    const auto more = Opener([](SweepWorld& w) -> QWidget* {
        auto* shell = new TabsRoot(w.signedIn, w.services());
        (void)w.nav->push(shell);
        shell->chooseTab(shell->tabBar()->count() - 1);
        return shell;
    });
    // An empty chip leaves the page on the section it opens with; otherwise the chip of that name
    // is clicked. The page is the root in both cases.
    const auto scannerSection = [](const QString& chip) {
        return Opener::byKey(TabKeys::media, [chip](SweepWorld&, Screen* page) -> QWidget* {
            if (!chip.isEmpty()) {
                click(page, chip);
            }
            return page;
        });
    };
    // The ready names come from the data that SweepWorld::script() serves or from fixed captions,
    // so a change to the fixtures has to be matched here. A stop listed for two roles can wait for
    // different names: More waits for Dashboard at level 2 and for Agencies at level 5.
    return QList<Stop>{
        {"dispatcher: More", 2, more, u"Dashboard"_s},
        {"dispatcher: Submit", 2, tab(TabKeys::submit), u"Submit"_s},
        {"dispatcher: Recent", 2, tab(TabKeys::recent), u"Important Notice: Road closed"_s},
        {"dispatcher: Voxlane live", 2, scannerSection({}), u"Now Playing"_s},
        {"dispatcher: Voxlane recent calls", 2, scannerSection(u"Recent"_s),
         u"Ladder 2 on scene"_s},
        {"dispatcher: Drafts", 2, tab(TabKeys::drafts), u"Tree on wires"_s},
        {"dispatcher: Dashboard", 2, tab(TabKeys::dashboard), u"Road closed"_s},
        {"dispatcher: Map", 2, tab(TabKeys::map), u"Water Rescue"_s},
        {"dispatcher: Chat", 2, tab(TabKeys::chat), u"General Chat"_s},
        {"dispatcher: Account", 2, tab(TabKeys::account), u"Jane Doe"_s},
        {"dispatcher: About", 2, tab(TabKeys::about), u"About"_s},
        {"dispatcher: Store", 2, tab(TabKeys::store), u"Store"_s},
        {"administrator: More", 5, more, u"Agencies"_s},
        {"administrator: Recent", 5, tab(TabKeys::recent), u"Water Rescue"_s},
        {"administrator: Approvals", 5, tab(TabKeys::approvals), u"Gas Leak"_s},
        {"administrator: Dashboard", 5, tab(TabKeys::dashboard), u"Road closed"_s},
        {"administrator: Applications", 5, tab(TabKeys::applications), u"Applications"_s},
        {"administrator: Change Log", 5, tab(TabKeys::changeLog), u"Bob Responder"_s},
        {"administrator: Filter Report", 5, tab(TabKeys::filterReport), u"Filter"_s},
        {"administrator: Agencies", 5, tab(TabKeys::agencies), u"Agencies"_s},
        {"administrator: System", 5, tab(TabKeys::systemConfig), u"Enable Pager Coding"_s},
        {"administrator: Drafts", 5, tab(TabKeys::drafts), u"Tree on wires"_s},
        {"administrator: Transcription Review", 5, tab(PageKeys::transcriptionReview),
         u"Engine 4 respond to a structure fire"_s},
        {"administrator: Facebook Invitations", 5,
         Opener::reaching(PageKeys::facebookInviteReview,
                          [](SweepWorld& w) -> QWidget* {
                              // Held as a QPointer, since the wait and the press both run the
                              // event loop and either may take the page away.
                              const QPointer<Screen> dashboard = w.open(TabKeys::dashboard);
                              (void)waitForName(dashboard, u"Review by Facebook Page"_s);
                              press(dashboard, u"Review by Facebook Page"_s);
                              // The window is the root because the press opened another page over
                              // the dashboard; looking under the dashboard would miss it.
                              return w.window.get();
                          }),
         u"Invitation review is unavailable"_s},
        {"incident detail", 2, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> feed = w.open(TabKeys::recent);
             // Waits for the feed's data before the list is read. Giving up with null tells the
             // caller that the stop was not reached, where going on would search an empty list.
             if (!waitForName(feed, u"Water Rescue"_s)) {
                 return nullptr;
             }
             // The card of the incident the detail serves (the feed's oldest, drawn last),
             // pressed as assistive technology presses it.
             QAccessibleInterface* list = WidgetHelpers::readingOf(feed->findChild<PaintedList*>());
             // The cards are read as accessible children of the list and not as widgets. A list
             // that cannot be read gives null, and the loop is then not entered.
             for (int i = 0; list && i < list->childCount(); ++i) {
                 // The role is checked before the name, so that other children of the list whose
                 // names happen to contain the type are passed over.
                 if (list->child(i)->role() == QAccessible::ListItem &&
                     list->child(i)->text(QAccessible::Name).contains(u"Structure Fire"_s)) {
                     list->child(i)->actionInterface()->doAction(
                         QAccessibleActionInterface::pressAction());
                     // The press may rebuild the list, so no child is looked at after it.
                     break;
                 }
             }
             return w.window.get();
         }),
         u"Recommended Dispatch Audio"_s},
        {"navigate sheet", 2, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> feed = w.open(TabKeys::recent);
             (void)waitForName(feed, u"Water Rescue"_s);
             // Presses the first control whose name begins with Navigate. SweepWorld signs its
             // user in with canNavigate set, and the sheet that opens is looked for under the
             // window.
             press(feed, u"Navigate"_s);
             return w.window.get();
         }),
         u"Google Maps"_s},
        {"chat room", 2, Opener([](SweepWorld& w) -> QWidget* {
             // Built and pushed by hand, as are several pages further down. Such stops leave
             // Opener::page empty, because no registered key was used to open them.
             auto* room = new ChatPage(w.services(), 0);
             (void)w.nav->push(room);
             return room;
         }),
         u"Water supply established"_s},
        {"Control Panel", 5,
         Opener::byKey(
             PageKeys::admin,
             [](SweepWorld&, Screen* page) -> QWidget* {
                 // The cast is unchecked and relies on the admin key being registered with this
                 // page type.
                 const QPointer<ControlPanelPage> panel = static_cast<ControlPanelPage*>(page);
                 // The text is the common beginning of the fixture logins, so the search has
                 // several users to show.
                 panel->searchField()->setText(u"responder"_s);
                 (void)panel->runSearch();
                 // The editor of a dispatcher trainee, its filters loaded.
                 if (QTest::qWaitFor([&panel] { return !panel || panel->users().size() > 1; },
                                     10000) &&
                     panel) {
                     // The second user of the list; the wait for more than one entry is what makes
                     // index 1 valid. The filters that the editor loads bring up the ready name of
                     // this stop.
                     panel->bindEditor(panel->users().at(1));
                 }
                 return panel;
             }),
         u"Notification Departments"_s},
        {"incident edit", 4, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> feed = w.open(TabKeys::recent);
             (void)waitForName(feed, u"Water Rescue"_s);
             // Level 4 is enough for this road. The name joins Edit with the incident's type, so
             // this is the edit control of the Water Rescue card and not the first one in the
             // feed.
             press(feed, u"Edit Water Rescue"_s);
             return w.window.get();
         }),
         u"Save"_s},
        {"administrator: Agencies of a county", 5, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<AgenciesAdminPage> page =
                 static_cast<AgenciesAdminPage*>(w.open(TabKeys::agencies));
             const QPointer<QComboBox> county = page->countyBox();
             // The box starts with a single entry and the counties are added when their reply
             // arrives, so more than one entry means that they are in. A page that goes ends the
             // wait too, and the second test then skips the choice.
             if (QTest::qWaitFor([&county] { return !county || county->count() > 1; }, 10000) &&
                 county) {
                 // Index 1 is the first entry after the one the box starts with. The signal is
                 // sent by hand in the next statement, because changing the index from code does
                 // not emit activated.
                 county->setCurrentIndex(1);
                 Q_EMIT county->activated(1);
             }
             return page;
         }),
         u"Station 3 Fire Department"_s},
        {"administrator: approval review", 5, Opener([](SweepWorld& w) -> QWidget* {
             // Parsed from the same fixture that the approvals list serves, so the page gets the
             // incident in the form it would have when opened from that list.
             const auto incident = PendingApprovalIncident::fromJson(approvals()["incidents"][0]);
             auto* page = new ApprovalDetailPage(w.services(), incident, {});
             (void)w.nav->push(page);
             return page;
         }),
         u"Motor Vehicle Accident"_s},
        {"notification preferences", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = new NotificationPreferencesPage(w.services());
             (void)w.nav->push(page);
             return page;
         }),
         u"Quiet"_s},
        {"department preferences", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = new DepartmentPreferencesPage(w.services());
             (void)w.nav->push(page);
             return page;
         }),
         u"Hamilton"_s},
        {"incident type preferences", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = new IncidentTypePreferencesPage(w.services());
             (void)w.nav->push(page);
             return page;
         }),
         u"Water Rescue"_s},
        {"theme", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = new ThemeSettingsPage(w.services());
             (void)w.nav->push(page);
             return page;
         }),
         u"Theme"_s},
        {"tab order", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = new TabOrderSettingsPage(w.services());
             (void)w.nav->push(page);
             return page;
         }),
         u"Recent"_s},
        {"Voxlane attach sheet", 2, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> page = w.open(TabKeys::media);
             // Moves to the section of recent calls first; the call is waited for before the
             // press, since the attach controls come with the calls. The press takes the first one
             // whose name begins with Attach Fire Main.
             click(page, u"Recent"_s);
             (void)waitForName(page, u"Ladder 2 on scene"_s);
             press(page, u"Attach Fire Main"_s);
             return w.window.get();
         }),
         u"Generate New Incident"_s},
        {"dispatcher: Submit for a scanner call", 2,
         Opener::byKey(PageKeys::submitForCall, {},
                       {{u"call"_s, QVariant::fromValue(ScannerCall::fromJson(scannerCall(
                                        103, 1, "Fire Main", "Ladder 2 on scene", 12)))}}),
         u"Submit"_s},
    };
}

// The dialogs and sheets that hold a form the user types and sends (as opposed to a list to
// pick from): the ways out of them are their own (Escape, a tap beside the card). Walked by the
// typed work, accessibility and keyboard order sweeps.
inline QList<Stop> formDialogs()
{
    // Each opener returns the window and not the page, because the form stands over the page it
    // was opened from. The ready name is a caption of the form itself, so it cannot be met by the
    // page beneath.
    return QList<Stop>{
        {"administrator: Add Agency", 5, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<AgenciesAdminPage> page =
                 static_cast<AgenciesAdminPage*>(w.open(TabKeys::agencies));
             // Agencies are added to the county chosen.
             const QPointer<QComboBox> county = page->countyBox();
             // The same steps as in the stop for the agencies of a county: wait for the counties,
             // choose the first and send the signal by hand.
             if (QTest::qWaitFor([&county] { return !county || county->count() > 1; }, 10000) &&
                 county) {
                 county->setCurrentIndex(1);
                 Q_EMIT county->activated(1);
             }
             (void)waitForName(page, u"Station 3 Fire Department"_s);
             // Comes after the agencies have been drawn, which shows that the choice of county has
             // taken effect.
             press(page, u"Add Agency"_s);
             return w.window.get();
         }),
         u"Agency Name"_s},
        {"Submit: quick buttons", 2, Opener([](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> page = w.open(TabKeys::submit);
             if (!waitForName(page, u"Quick Buttons"_s)) {
                 return nullptr;
             }
             // Searched by drawn text and visibility, and the first match is taken. The loop is
             // left right after the click, as the remaining buttons may not outlive it.
             for (QPushButton* edit : page->findChildren<QPushButton*>()) {
                 if (edit->isVisible() && edit->text() == u"Edit"_s) {
                     QTest::mouseClick(edit, Qt::LeftButton);
                     break;
                 }
             }
             return w.window.get();
         }),
         u"Edit Quick Buttons"_s},
        {"administrator: transcription review", 5, Opener([](SweepWorld& w) -> QWidget* {
             // Replaces the two transcriptions the world serves, before the page is opened. With a
             // single entry there is one Review / Edit control, so the press cannot fall on
             // another. The entry has no review field at all, where the other fixture sends null.
             w.backend.onJson(
                 "GET", u"/v2/transcription_review_list.php"_s,
                 json{{"success", true},
                      {"transcriptions",
                       json::array({{{"id", 41},
                                     {"transcript", "Engine 4 respond to a brush fire"},
                                     {"matched_category", "fire"},
                                     {"channel_name", "Fire Main"},
                                     {"county_name", "Hamilton"},
                                     {"started_at", "2026-12-14 09:00:00"}}})}});
             const QPointer<Screen> page = w.open(PageKeys::transcriptionReview);
             (void)waitForName(page, u"Review / Edit"_s);
             press(page, u"Review / Edit"_s);
             // The sheet is looked for from the window, over the page that opened it.
             return w.window.get();
         }),
         u"Corrected transcript"_s},
    };
}

// ---- Questions and typed work -------------------------------------------------------------

// The question open over the window (a dialog), or nullptr.
inline Dialog* question(QWidget* anyWidget)
{
    // An overlay of another type gives null from the cast, as does a window with nothing open, so
    // a sheet is not mistaken for a question.
    return qobject_cast<Dialog*>(ModalOverlay::openOver(anyWidget));
}

// Waits for a question over the window and returns it.
inline Dialog* waitForQuestion(QWidget* anyWidget, int timeoutMs = 10000)
{
    const QPointer<QWidget> near = anyWidget;
    // Set inside the predicate, so that the dialog returned is the very one that ended the wait.
    Dialog* asked = nullptr;
    (void)QTest::qWaitFor([&] { return !near || (asked = question(near)) != nullptr; }, timeoutMs);
    // A widget that went during the wait also ends it; null is returned then, as it is when the
    // time runs out.
    return near ? asked : nullptr;
}

// Every text a question draws (its title, its message, its buttons).
inline QString drawnText(QWidget* layer)
{
    QStringList texts;
    // A missing layer reads as empty text, so a caller can pass the result of question() on
    // without testing it.
    if (!layer) {
        return {};
    }
    for (QLabel* label : layer->findChildren<QLabel*>()) {
        // Asks whether the label would be seen if the layer were, so the text of a layer that is
        // not on screen at this moment still counts, while parts hidden within it do not.
        if (label->isVisibleTo(layer)) {
            texts.append(label->text());
        }
    }
    // The buttons follow all the labels, so the result does not keep the order on the screen. Any
    // mnemonic marks stay in the text, unlike in buttonNamed().
    for (QAbstractButton* button : layer->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(layer)) {
            texts.append(button->text());
        }
    }
    return texts.join(u'\n');
}

// A field that takes a user's words as work (not one that searches or filters what is shown).
inline bool holdsWords(QWidget* field)
{
    // The name and the tooltip are joined and lowered so that one search covers both, whatever the
    // case.
    const QString name = (field->accessibleName() + u' ' + field->toolTip()).toLower();
    const auto* line = qobject_cast<QLineEdit*>(field);
    // Only line edits are asked for a placeholder; for the multi-line fields the name and tooltip
    // alone decide.
    const QString hint = line ? line->placeholderText().toLower() : QString();
    // A part of a word is enough, so a field called Search users and one with the hint Filter by
    // county are both left out. A new field meant for real work must avoid these words to be
    // swept.
    for (const char* search : {"search", "filter", "find"}) {
        if (name.contains(QLatin1String(search)) || hint.contains(QLatin1String(search))) {
            return false;
        }
    }
    if (line) {
        // Password fields have another echo mode and are left out, as are read-only ones.
        return !line->isReadOnly() && line->echoMode() == QLineEdit::Normal;
    }
    if (const auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        return !area->isReadOnly();
    }
    if (const auto* rich = qobject_cast<QTextEdit*>(field)) {
        return !rich->isReadOnly();
    }
    // A widget that is none of the three text types holds no words, so callers can pass anything.
    return false;
}

// The fields of `screen` a user would type work into, shown and enabled, in Tab order.
inline QList<QWidget*> wordFields(QWidget* screen)
{
    QList<QWidget*> fields;
    QWidget* w = screen;
    // The focus chain is a ring through the whole window. The walk starts after the screen and
    // ends when it comes back round to it, so the fields come out in Tab order.
    do {
        w = w->nextInFocusChain();
        // The ring also passes widgets outside the screen, which the ancestor test drops. It is
        // false for the screen itself and for null as well, and stands first so that nothing is
        // asked of a null widget.
        if (screen->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && holdsWords(w) && !fields.contains(w)) {
            fields.append(w);
        }
    } while (w && w != screen);
    return fields;
}

// The text of a field as drawn.
inline QString fieldText(QWidget* field)
{
    // Covers the same three types as holdsWords(); any other widget reads as empty text.
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        return line->text();
    }
    if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        return area->toPlainText();
    }
    if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        return rich->toPlainText();
    }
    return {};
}

// Types `text` at the end of the field, key by key, as the keyboard does.
inline void typeInto(QWidget* field, const QString& text)
{
    // The reason matters: focus given as by Tab would select the text of a line edit, and the
    // typing would then replace it instead of adding to it.
    field->setFocus(Qt::MouseFocusReason);
    // Ctrl+End goes to the end of the whole text in a multi-line field, where End alone would stop
    // at the end of the current line.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// The button of a layer or page drawn with `text`, shown.
inline QAbstractButton* buttonNamed(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // The ampersands that mark mnemonics are taken out first, so a button whose text is &Save
        // is found as Save. The rest must be equal, and hidden buttons are passed over.
        if (button->isVisible() && button->text().remove(u'&') == text) {
            return button;
        }
    }
    return nullptr;
}

// The text of every message shown over the window now (snack bars), one line each.
inline QString toldOver(QWidget* window)
{
    QStringList told;
    // Several bars can be up at once, and each adds its message and then the text of its buttons,
    // as drawnText() gives them. No bar at all gives empty text.
    for (SnackBar* bar : SnackBar::showing(window)) {
        told.append(drawnText(bar));
    }
    return told.join(u'\n');
}

// Clicks a widget where it is drawn, as the pointer does: the press goes to whatever the window
// has at that point.
inline void clickAt(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    // The difference from click() lies here: if a sheet or message covers the widget, that is what
    // gets the press, as it would from a real pointer.
    QWidget* under = window->childAt(at);
    if (!under) {
        // With no child at the point the window takes the click, and the mapping below then leaves
        // the point as it is.
        under = window;
    }
    QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(window, at));
}

// The columns every sweep's table has (level, opener, ready), with a row for each of the program's
// screens whose name passes `wanted` (every one by default); a sweep adds rows of its own after.
inline void addScreenRows(const std::function<bool(const QString&)>& wanted = {})
{
    // To be called from a test's _data function, before any row is added. The columns are filled
    // by position, so the order here has to be the one in which the rows stream their values:
    // level, opener, ready.
    QTest::addColumn<int>("level");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("ready");
    for (const Stop& stop : everyScreen()) {
        // A filter that is not set lets everything through; one that is set gets the stop's full
        // name, role included.
        if (!wanted || wanted(QString::fromLatin1(stop.screen))) {
            QTest::newRow(stop.screen) << stop.level << stop.opener << stop.ready;
        }
    }
}

// A row for each of formDialogs(), after addScreenRows.
inline void addFormDialogRows()
{
    // Adds rows and no columns, so the values have to follow the order set up in addScreenRows().
    for (const Stop& stop : formDialogs()) {
        QTest::newRow(stop.screen) << stop.level << stop.opener << stop.ready;
    }
}

} // namespace ScreenTour

// Needed before an opener or a list of moves can be a column of a test table. The macros
// specialise a Qt template and so have to stand outside the namespace.
Q_DECLARE_METATYPE(ScreenTour::Opener)
Q_DECLARE_METATYPE(ScreenTour::Moves)
