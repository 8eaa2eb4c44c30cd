// Every screen a dispatcher and an administrator reach, as assistive technology reads it: each
// screen is opened against the fake backend with realistic data (several incidents, users,
// approvals, scanner calls, drafts, agencies, chat messages) and its accessibility tree walked.
// No object a user can focus or act on may be without a name, no icon glyph may be read out as
// a label, and no two actions in one list may share a name, so that a screen reader tells what
// each acts on. The counts per screen are printed for the record.
//
// What the platform's bridge is told as the user moves around (tabs, sections, dialogs opened and
// closed) is recorded by the tests' own bridge: focus is never told for an object that is not
// showing.
#include "account/account.h"
#include "account/department_preferences.h"
#include "account/incident_type_preferences.h"
#include "account/notification_preferences.h"
#include "admin/admin_page.h"
#include "admin/agencies_admin.h"
#include "admin/approval_review.h"
#include "admin/approvals.h"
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
#include "support/accessibility_recording.h"
#include "support/fake_plugins.h"
#include "support/fake_scanner_service.h"
#include "support/screen_fixture.h"
#include "ui/modal_overlay.h"
#include "ui/tile_layer.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <functional>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// ---- What the sweep reads -------------------------------------------------------------------

// A picture drawn as a character: an icon-font glyph (the Material font's private-use code
// points), an emoji, a dingbat, an arrow or a shape. Read out, it is noise ("bell", "satellite
// antenna", "black down-pointing small triangle").
bool isPicture(char32_t c)
{
    return (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0x2190 && QChar::category(c) == QChar::Symbol_Other);
}

// A text made only of pictures: as a name, it names nothing.
bool onlyGlyphs(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    const auto codes = t.toUcs4();
    return std::all_of(codes.cbegin(), codes.cend(),
                       [](char32_t c) { return isPicture(c) || QChar::isSpace(c); });
}

// A text with a picture in it: a screen reader reads the picture out.
bool readsGlyphs(const QString& text)
{
    const auto codes = text.toUcs4();
    return std::any_of(codes.cbegin(), codes.cend(), isPicture);
}

QStringList userActions(QAccessibleInterface* iface)
{
    QStringList out;
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
        for (const QString& a : actions->actionNames()) {
            if (a != QAccessibleActionInterface::setFocusAction()) {
                out.append(a);
            }
        }
    }
    return out;
}

bool isList(QAccessible::Role role)
{
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree;
}

struct Finding {
    int unnamed = 0;
    int repeated = 0;
    int glyphs = 0;
    QStringList details;
    // Every name in the tree, to tell when a screen has drawn what it loaded.
    QStringList names;
};

class Sweep {
public:
    Finding run(QWidget* root)
    {
        m_finding = {};
        m_groups.clear();
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root);
        walk(top, top, u"screen"_s, 0);
        for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it) {
            QHash<QString, int> seen;
            for (const QString& name : it.value()) {
                ++seen[name];
            }
            for (auto n = seen.cbegin(); n != seen.cend(); ++n) {
                if (n.value() > 1) {
                    m_finding.repeated += n.value();
                    m_finding.details.append(
                        u"repeated %1x in %2: \"%3\""_s.arg(n.value()).arg(it.key(), n.key()));
                }
            }
        }
        return m_finding;
    }

private:
    static QString describe(QAccessibleInterface* iface)
    {
        QString what = QString::number(int(iface->role()), 16);
        if (QObject* o = iface->object()) {
            what = QString::fromLatin1(o->metaObject()->className());
            if (!o->objectName().isEmpty()) {
                what += u"#"_s + o->objectName();
            }
            for (QObject* p = o->parent(); p; p = p->parent()) {
                if (p->inherits("Screen")) {
                    what += u" in "_s + QString::fromLatin1(p->metaObject()->className());
                    break;
                }
            }
        }
        return what;
    }

    // A name that says what the object is: not empty, not glyphs, and for a text field not
    // only the hint shown while it is empty (it goes away as soon as the user types).
    static bool named(QAccessibleInterface* iface, const QString& name)
    {
        if (name.trimmed().isEmpty() || onlyGlyphs(name)) {
            return false;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(iface->object())) {
            return !edit->accessibleName().isEmpty() || name != edit->placeholderText();
        }
        return true;
    }

    void walk(QAccessibleInterface* iface, QAccessibleInterface* parent, const QString& group,
              int depth, bool inList = false)
    {
        if (!iface || !iface->isValid() || depth > 64) {
            return;
        }
        const QAccessible::State state = iface->state();
        if (state.invisible) {
            return;
        }
        const QString name = iface->text(QAccessible::Name);
        m_finding.names.append(name);
        const QAccessible::Role role = iface->role();
        const QStringList actions = userActions(iface);
        const bool actionable = !actions.isEmpty() && !state.disabled;
        const bool focusable = state.focusable && !state.disabled;
        if ((actionable || focusable) && !named(iface, name)) {
            ++m_finding.unnamed;
            m_finding.details.append(u"unnamed %1 (role 0x%2, name \"%3\", actions %4)"_s.arg(
                describe(iface), QString::number(int(role), 16), name, actions.join(u',')));
        } else if (readsGlyphs(name) || onlyGlyphs(iface->text(QAccessible::Value))) {
            ++m_finding.glyphs;
            m_finding.details.append(u"glyph read as text: %1 under \"%2\""_s.arg(
                describe(iface), parent ? parent->text(QAccessible::Name) : QString()));
        }
        // Actions in one list must tell apart what they act on; the rows themselves differ by
        // their place even when two read alike.
        if (actionable && role != QAccessible::ListItem && named(iface, name)) {
            m_groups[group].append(name.trimmed());
            // Nor may two actions on one screen outside its lists (an app bar's and a panel's)
            // read alike.
            if (!inList) {
                m_groups[u"the screen"_s].append(name.trimmed());
            }
        }
        QString inner = group;
        const bool scrollPane = qobject_cast<QAbstractScrollArea*>(iface->object()) != nullptr;
        if (isList(role) || scrollPane) {
            inner = u"%1 \"%2\" (%3)"_s.arg(describe(iface), name).arg(quintptr(iface), 0, 16);
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            walk(iface->child(i), iface, inner, depth + 1, inList || isList(role));
        }
    }

    Finding m_finding;
    QHash<QString, QStringList> m_groups;
};

// A parent that takes the keys its child lets go, so that a probe of the child runs nothing else.
class KeysLetGo : public QObject {
public:
    bool reached = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            reached = reached || event->type() == QEvent::KeyPress;
            return true;
        }
        return false;
    }
};

// The objects a keyboard user presses with Space (the key takes effect: the object keeps it from
// its parent) that offer a screen reader's user nothing to press. Fields, lists and panes take
// keys as what they are; an object with an action of its own is what the sweep above reads.
// Probing a faulty object runs its press, which the failure then reports.
QStringList pressedByKeysOnly(QWidget* root)
{
    QList<QPointer<QWidget>> stops;
    std::function<void(QAccessibleInterface*, int)> gather = [&](QAccessibleInterface* iface,
                                                                 int depth) {
        if (!iface || !iface->isValid() || depth > 64 || iface->state().invisible) {
            return;
        }
        const QAccessible::State state = iface->state();
        auto* widget = qobject_cast<QWidget*>(iface->object());
        if (widget && state.focusable && !state.disabled && !state.editable &&
            userActions(iface).isEmpty() && !isList(iface->role()) &&
            !qobject_cast<QAbstractScrollArea*>(widget) && widget->parentWidget()) {
            stops.append(widget);
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            gather(iface->child(i), depth + 1);
        }
    };
    gather(QAccessible::queryAccessibleInterface(root), 0);
    QStringList out;
    for (const QPointer<QWidget>& stop : std::as_const(stops)) {
        if (!stop || !stop->isVisible()) {
            continue;
        }
        KeysLetGo parent;
        QPointer<QWidget> above = stop->parentWidget();
        above->installEventFilter(&parent);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
        QCoreApplication::sendEvent(stop, &press);
        if (stop) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
            QCoreApplication::sendEvent(stop, &release);
        }
        if (above) {
            above->removeEventFilter(&parent);
        }
        if (!parent.reached) {
            out.append(u"%1 \"%2\""_s.arg(
                stop ? QString::fromLatin1(stop->metaObject()->className()) : u"(gone)"_s,
                stop ? QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name)
                     : QString()));
        }
    }
    return out;
}

// ---- The world ----------------------------------------------------------------------------

json incidents()
{
    const char* types[] = {"Structure Fire", "Motor Vehicle Accident", "Brush Fire",
                           "Gas Leak",       "Water Rescue",           "Wires Down"};
    const char* streets[] = {"12 Elm St",  "40 Route 9", "3 Mill Rd",
                             "88 Oak Ave", "1 River Rd", "7 Pine Ct"};
    json list = json::array();
    const QDateTime now = QDateTime::currentDateTime();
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
json detail()
{
    json incident = incidents()[0];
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

json chatRoom()
{
    json list = json::array();
    const char* texts[] = {"Engine 4 on scene", "Copy that", "Ladder 2 responding",
                           "Water supply established", "All clear"};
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

json users()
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

json approvals()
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

json photoApprovals()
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

json audioApprovals()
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

json drafts()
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

json agencies()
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

json changeLog()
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

json scannerCall(qint64 id, qint64 channel, const char* name, const char* summary, int minutesAgo)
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

// A screen world with every area's pages registered as the program registers them, the fake
// backend answering every list the screens read, and the scanner service beside it.
struct SweepWorld : ScreenFixture {
    std::shared_ptr<FakeAudioPlayerFactory> audio = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    FakeScannerService scanner;
    ScannerTestDeployment deployment{env.prefs(), backend.origin() + u"/v2"_s, scanner.baseUrl(0)};
    ZelUser signedIn;

    explicit SweepWorld(int level)
    {
        world.audio = audio;
        world.files = picker;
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
        TileLayer::setDefaultBaseUrl(QUrl(backend.origin() + u"/tiles"_s));

        signedIn = user(level, 42);
        signedIn.login = u"jdoe"_s;
        signedIn.realname = u"Jane Doe"_s;
        signedIn.email = u"jdoe@example.net"_s;
        signedIn.canUseMediaPortal = true;
        signedIn.canNavigate = true;
        if (level >= 5) {
            signedIn.adminToken = u"admin-tok"_s;
        }
        signIn(signedIn, u"tok-sweep"_s);
        ScannerEngine::bootstrappedQueueUserIds().clear();
        ScannerEngine::bootstrappedQueueUserIds().insert(42);
        script();
    }
    ~SweepWorld() { ScannerEngine::bootstrappedQueueUserIds().clear(); }

    void script()
    {
        const auto ok = [](json body) {
            body["success"] = true;
            return body;
        };
        const auto v2 = [](const char* file) { return u"/v2/"_s + QString::fromLatin1(file); };
        backend.onJson("POST", v2("nelvo_app_event.php"), json{{"ok", true}});
        backend.onJson("GET", v2("incidents_last24_filtered.php"), incidents());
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
        backend.onJson("GET", v2("prefs_delivery_get.php"),
                       ok({{"send_email", 1},
                           {"send_pager", 0},
                           {"quiet_hours_enabled", 1},
                           {"quiet_start", "22:00:00"},
                           {"quiet_end", "06:30:00"}}));
        backend.onJson("GET", v2("prefs_departments_get.php"),
                       ok({{"county_departments", {{"Hamilton", {"E10", "E9"}}}}}));
        backend.onJson("GET", v2("departments.php"),
                       json{{"departments",
                             {{{"dept_code", "E9"}, {"dept_name", "Engine 9"}},
                              {{"dept_code", "E10"}, {"dept_name", "Engine 10"}},
                              {{"dept_code", "L4"}, {"dept_name", "Ladder 4"}}}}});
        backend.onJson("GET", v2("prefs_incident_types_get.php"), ok({{"incident_type_ids", {2}}}));
        backend.onJson("POST", v2("incident_approval_lock.php"),
                       json{{"success", true}, {"lock_exists", true}, {"lock_mine", true}});
        backend.onJson("GET", v2("transcription_review_list.php"),
                       json{{"success", true}, {"transcriptions", json::array()}});

        // The scanner's first base is the backend's own host; there the connection drops, so
        // every scanner request moves on to the fake scanner service.
        ScriptedReply dropped;
        dropped.body = "{";
        dropped.announcedLength = 4096;
        for (const char* file :
             {"channels.php", "recent_calls.php", "queue_state.php", "main_channel_fallbacks.php",
              "queue_clear.php", "queue_reset.php", "queue_skip.php", "queue_hold.php",
              "queue_playback_mode.php", "channel_monitor_set.php", "channel_avoid_set.php",
              "main_channel_report_down.php"}) {
            for (const char* method : {"GET", "POST"}) {
                backend.on(method, u"/scanner/"_s + QString::fromLatin1(file), dropped);
            }
        }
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
        scanner.setMonitored(42, {1, 3});
        scanner.setRecentCalls(
            json::array({scannerCall(100, 1, "Fire Main", "Engine 4 responding to 12 Elm St", 2),
                         scannerCall(101, 3, "Metro Police", "Traffic stop on Route 9", 5),
                         scannerCall(102, 4, "Butler Works", "Road closed at the bridge", 9),
                         scannerCall(103, 1, "Fire Main", "Ladder 2 on scene", 12)}));
        backend.onJson("POST", v2("scanner_listener.php"), json{{"allowed", true}});
    }

    PageContext context() const { return PageContext{world, signedIn, {}}; }
    Screen* open(const QString& key)
    {
        Screen* page = world.pages->build(key, context());
        if (page) {
            (void)nav->push(page);
        }
        return page;
    }
};

// Waits until the screen's tree holds a name containing `ready` (what the screen shows once
// its data is in), then walks it.
Finding sweepWhenShown(QWidget* root, const QString& ready)
{
    Sweep sweep;
    Finding found;
    const bool shown = QTest::qWaitFor(
        [&] {
            found = sweep.run(root);
            return std::any_of(found.names.cbegin(), found.names.cend(),
                               [&ready](const QString& n) { return n.contains(ready); });
        },
        15000);
    if (!shown) {
        qWarning().noquote() << "never shown:" << ready << "among" << found.names.join(u" | ");
    }
    // Another turn or two for what arrives with the same reply (a second list, a count).
    QTest::qWait(0);
    return sweep.run(root);
}

// Presses the first object whose name starts with `name` through its accessible action.
bool press(QWidget* root, const QString& name)
{
    std::function<bool(QAccessibleInterface*)> find = [&](QAccessibleInterface* iface) {
        if (!iface || iface->state().invisible) {
            return false;
        }
        if (iface->text(QAccessible::Name).startsWith(name) && !userActions(iface).isEmpty()) {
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
    return QTest::qWaitFor([&] { return find(QAccessible::queryAccessibleInterface(root)); },
                           10000);
}

// Clicks the widget whose accessible name is `name`, as the pointer does.
bool click(QWidget* root, const QString& name)
{
    return QTest::qWaitFor(
        [&] {
            for (QWidget* w : root->findChildren<QWidget*>()) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
                if (w->isVisible() && iface && iface->text(QAccessible::Name) == name) {
                    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
                    return true;
                }
            }
            return false;
        },
        10000);
}

using Opener = std::function<QWidget*(SweepWorld&)>;

// The keys a user presses, sent to whatever has the focus, each given time to take effect.
void keys(const QList<QKeyCombination>& combos)
{
    for (const QKeyCombination combo : combos) {
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            target = QApplication::activeWindow();
        }
        if (target) {
            QTest::keyClick(target, combo.key(), combo.keyboardModifiers());
        }
        QTest::qWait(50);
    }
}

// The focus on the Tab stop whose accessible name is `name`, as Tab gives it.
bool focusOn(QWidget* root, const QString& name)
{
    return QTest::qWaitFor(
        [&] {
            for (QWidget* w : root->findChildren<QWidget*>()) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
                if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && iface &&
                    iface->text(QAccessible::Name) == name) {
                    w->setFocus(Qt::TabFocusReason);
                    return true;
                }
            }
            return false;
        },
        10000);
}

using Moves = std::function<bool(SweepWorld&)>;

} // namespace

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Moves)

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestAccessibilitySweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyScreenNamesWhatItActsOn_data();
    void everyScreenNamesWhatItActsOn();
    void aPaneAnswersOnlyForPartsItStillHas();
    void focusIsToldOnlyForShownObjects_data();
    void focusIsToldOnlyForShownObjects();
};

void TestAccessibilitySweep::everyScreenNamesWhatItActsOn_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("ready");

    const auto tab = [](const QString& key) {
        return Opener([key](SweepWorld& w) -> QWidget* { return w.open(key); });
    };
    const auto more = Opener([](SweepWorld& w) -> QWidget* {
        auto* shell = new TabsRoot(w.signedIn, w.services());
        (void)w.nav->push(shell);
        shell->chooseTab(shell->tabBar()->count() - 1);
        return shell;
    });
    const auto scannerSection = [](const QString& chip) {
        return Opener([chip](SweepWorld& w) -> QWidget* {
            Screen* page = w.open(TabKeys::media);
            if (!chip.isEmpty()) {
                click(page, chip);
            }
            return page;
        });
    };
    struct Row {
        const char* screen;
        int level;
        Opener opener;
        QString ready;
    };
    const QList<Row> rows{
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
        {"incident detail", 2, Opener([](SweepWorld& w) -> QWidget* {
             Screen* feed = w.open(TabKeys::recent);
             (void)sweepWhenShown(feed, u"Water Rescue"_s);
             // The first incident's card, pressed as assistive technology presses it.
             QAccessibleInterface* list =
                 QAccessible::queryAccessibleInterface(feed->findChild<PaintedList*>());
             for (int i = 0; list && i < list->childCount(); ++i) {
                 if (list->child(i)->role() == QAccessible::ListItem) {
                     list->child(i)->actionInterface()->doAction(
                         QAccessibleActionInterface::pressAction());
                     break;
                 }
             }
             return w.window.get();
         }),
         u"Recommended Dispatch Audio"_s},
        {"navigate sheet", 2, Opener([](SweepWorld& w) -> QWidget* {
             Screen* feed = w.open(TabKeys::recent);
             (void)sweepWhenShown(feed, u"Water Rescue"_s);
             press(feed, u"Navigate"_s);
             return w.window.get();
         }),
         u"Google Maps"_s},
        {"chat room", 2, Opener([](SweepWorld& w) -> QWidget* {
             auto* room = new ChatPage(w.services(), 0);
             (void)w.nav->push(room);
             return room;
         }),
         u"Water supply established"_s},
        {"Control Panel", 5, Opener([](SweepWorld& w) -> QWidget* {
             auto* panel = new AdminPage(w.services());
             (void)w.nav->push(panel);
             panel->searchField()->setText(u"responder"_s);
             (void)panel->runSearch();
             // The editor of a dispatcher trainee, its filters loaded.
             if (QTest::qWaitFor([panel] { return panel->users().size() > 1; }, 10000)) {
                 panel->bindEditor(panel->users().at(1));
             }
             return panel;
         }),
         u"Notification Departments"_s},
        {"incident edit", 4, Opener([](SweepWorld& w) -> QWidget* {
             auto* feed = static_cast<RecentPage*>(w.open(TabKeys::recent));
             (void)sweepWhenShown(feed, u"Water Rescue"_s);
             press(feed, u"Edit Water Rescue"_s);
             return w.window.get();
         }),
         u"Save"_s},
        {"administrator: Agencies of a county", 5, Opener([](SweepWorld& w) -> QWidget* {
             auto* page = static_cast<AgenciesAdminPage*>(w.open(TabKeys::agencies));
             QComboBox* county = page->countyBox();
             if (QTest::qWaitFor([county] { return county->count() > 1; }, 10000)) {
                 county->setCurrentIndex(1);
                 Q_EMIT county->activated(1);
             }
             return page;
         }),
         u"Station 3 Fire Department"_s},
        {"administrator: approval review", 5, Opener([](SweepWorld& w) -> QWidget* {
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
             Screen* page = w.open(TabKeys::media);
             click(page, u"Recent"_s);
             (void)sweepWhenShown(page, u"Ladder 2 on scene"_s);
             press(page, u"Attach Fire Main"_s);
             return w.window.get();
         }),
         u"Generate New Incident"_s},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.screen) << row.level << row.opener << row.ready;
    }
}

void TestAccessibilitySweep::everyScreenNamesWhatItActsOn()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    QWidget* root = opener(w);
    QVERIFY(root);
    const Finding found = sweepWhenShown(w.window.get(), ready);
    qInfo().noquote() << u"sweep %1: unnamed %2, repeated names %3, glyphs read %4"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(found.unnamed)
                             .arg(found.repeated)
                             .arg(found.glyphs);
    QVERIFY2(found.unnamed == 0 && found.repeated == 0 && found.glyphs == 0,
             qPrintable(found.details.join(u"\n"_s)));
    const QStringList keysOnly = pressedByKeysOnly(w.window.get());
    QVERIFY2(keysOnly.isEmpty(),
             qPrintable(u"pressed by Space, nothing to press for a screen reader: "_s +
                        keysOnly.join(u", "_s)));
}

void TestAccessibilitySweep::focusIsToldOnlyForShownObjects_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Moves>("moves");
    using K = QKeyCombination;
    const K next(Qt::ControlModifier, Qt::Key_Tab);
    const K previous(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Backtab);
    QTest::newRow("tabs switched by the keyboard") << 5 << Moves([=](SweepWorld& w) {
        auto* shell = new TabsRoot(w.signedIn, w.services());
        (void)w.nav->push(shell);
        shell->chooseTab(0);
        QTest::qWait(300);
        keys({K(Qt::Key_Tab), K(Qt::Key_Tab)});
        keys({next, next, next, next, next, previous, previous, next});
        return true;
    });
    QTest::newRow("scanner sections switched by the keyboard") << 2 << Moves([=](SweepWorld& w) {
        Screen* page = w.open(TabKeys::media);
        if (!focusOn(page, u"Report Down"_s)) {
            return false;
        }
        // To the section chips' Tab stop, and along them to every section and back.
        if (!focusOn(page, u"Setup"_s)) {
            return false;
        }
        for (Qt::Key arrow : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left,
                              Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}) {
            keys({K(arrow), K(Qt::Key_Space)});
            QTest::qWait(200);
        }
        return true;
    });
    QTest::newRow("scanner section chosen by a screen reader, Report Down focused")
        << 2 << Moves([=](SweepWorld& w) {
               Screen* page = w.open(TabKeys::media);
               if (!focusOn(page, u"Report Down"_s) || !press(page, u"Recent"_s)) {
                   return false;
               }
               QTest::qWait(300);
               keys({K(Qt::Key_Tab)});
               if (!press(page, u"Live"_s)) {
                   return false;
               }
               QTest::qWait(300);
               keys({K(Qt::Key_Tab)});
               return true;
           });
    QTest::newRow("a notice dialog closed from its switch") << 5 << Moves([=](SweepWorld& w) {
        Screen* page = w.open(TabKeys::dashboard);
        if (!focusOn(page, u"Add notice"_s)) {
            return false;
        }
        keys({K(Qt::Key_Space)});
        QTest::qWait(300);
        if (!focusOn(w.window.get(), u"Expiration"_s)) {
            return false;
        }
        keys({K(Qt::Key_Space), K(Qt::Key_Escape)});
        QTest::qWait(300);
        return true;
    });
}

// Moving between tabs and sections and closing dialogs never tells a screen reader that an object
// it cannot see has the focus (it would read out a control that is not there).
void TestAccessibilitySweep::focusIsToldOnlyForShownObjects()
{
    QFETCH(int, level);
    QFETCH(Moves, moves);
    SweepWorld w(level);
    QApplication::setActiveWindow(w.window.get());
    QList<Heard> told;
    {
        HeardEvents recording;
        const bool done = moves(w);
        told = recording.all();
        QVERIFY(done);
    }
    told.removeIf([](const Heard& h) { return h.type != QAccessible::Focus; });
    QStringList hidden;
    for (const Heard& focus : std::as_const(told)) {
        if (focus.hidden || focus.invisible) {
            hidden.append(u"%1 (%2)"_s.arg(focus.name, focus.className));
        }
    }
    QVERIFY2(!told.isEmpty(), "no focus was told at all");
    QVERIFY2(hidden.isEmpty(),
             qPrintable(u"told as focused while hidden: "_s + hidden.join(u", "_s)));
}

// A screen reader counts a pane's parts, one of them (a scroll bar) goes as the page changes, and
// the reader then asks for the last part it counted: it gets nothing, and the program goes on.
void TestAccessibilitySweep::aPaneAnswersOnlyForPartsItStillHas()
{
    std::unique_ptr<QWidget> window(WidgetHelpers::makeWindow(400, 300));
    auto* screen = new Screen(window.get());
    screen->resize(window->size());
    auto* pane = new QScrollArea(screen);
    pane->resize(300, 200);
    auto* tall = new QWidget;
    tall->setMinimumSize(600, 2000);
    pane->setWidget(tall);
    screen->show();
    pane->show();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(pane);
    QVERIFY(read);
    QTRY_VERIFY(pane->verticalScrollBar()->isVisible());
    const int counted = read->childCount();
    QVERIFY(counted >= 2);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTRY_VERIFY(!pane->verticalScrollBar()->isVisible());
    for (int i = 0; i < counted + 2; ++i) {
        QAccessibleInterface* part = read->child(i);
        if (part) {
            QVERIFY(part->isValid());
            QCOMPARE(part->object()->parent(), pane);
        }
    }
    QVERIFY(!read->child(counted + 1));
}

QTEST_MAIN(TestAccessibilitySweep)
#include "test_accessibility_sweep.moc"
