// The Dashboard tab against the fake backend: what it draws from the stats and notices, who sees
// which panel, its silent reload, and the notice administration.
#include "admin/control_panel.h"
#include "admin/system_config.h"
#include "incident_world.h"
#include "incidents/dashboard.h"
#include "incidents/dashboard_notices.h"
#include "shell/app_services.h"
#include "support/manual_scheduler.h"
#include "ui/banner.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/important_notices_panel.h"
#include "ui/pill.h"
#include "ui/poller.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace IncidentTest;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// The same constants script the replies and look up the recorded requests, so the two cannot drift
// apart.
const QString statsPath = u"/v2/admin_dashboard_stats.php"_s;
const QString noticesPath = u"/v2/important_notices_list.php"_s;
const QString adminPath = u"/v2/important_notices_admin.php"_s;

// A full stats reply that mixes numbers with numbers sent as text ("120", "4"), has a dispatcher
// with a blank name, and offers incident types for each summary bucket. Tests compare against
// these exact figures, so a change here has to be carried into them.
json statsBody()
{
    return {{"generated_at", "2026-03-14 09:20:00"},
            {"today", {{"incident_count", 5}}},
            {"mtd",
             {{"start", "2026-03-01"},
              {"incident_count", "120"},
              {"top_dispatchers",
               json::array({{{"name", "Ann Admin"}, {"incidents", 31}, {"user_level", "4"}},
                            {{"name", "Ben"}, {"incidents", 12}, {"premium_dispatcher", " Yes "}},
                            {{"name", "  "}, {"incidents", 99}}})},
              {"by_type", json::array({{{"type", "Vehicle Fire"}, {"count", 2}},
                                       {{"type", "Structure Fire"}, {"count", 4}},
                                       {{"type", "Brush Fire"}, {"count", 1}},
                                       {{"type", "Cardiac Arrest"}, {"count", 3}},
                                       {{"type", "Water Rescue"}, {"count", 1}}})}}},
            {"compare", {{"today_prev_month_same_time", 3}}}};
}

// Builds notices whose ids count up from "1" in the order of the titles. The id belongs to the
// position and not to the title: "Ice" is "2" after "Road closed" but "1" in a list of its own.
json noticeList(std::initializer_list<const char*> titles)
{
    json list = json::array();
    int id = 1;
    for (const char* title : titles) {
        list.push_back({{"id", std::to_string(id++)},
                        {"title", title},
                        {"message", "m"},
                        {"severity", "info"}});
    }
    return list;
}
} // namespace

// Runs the real dashboard page in a test window. init() builds a manual clock and a world with
// window, navigator and fake backend, and scripts good replies for stats and notices; a test signs
// in, opens the page and reads the widgets back. Advancing the clock by 45 seconds triggers one
// silent reload, so no test waits for real polling. on() and onJson() set the standing reply of a
// path, while enqueue() scripts a single reply that is used before it.
class TestDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<IncidentWorld> w;
    // The page is handed to the navigator; the guarded pointer turns null if the page is destroyed
    // there.
    QPointer<DashboardPage> page;

    // Puts a user and a token into the shared session, which has to happen before the page is
    // opened. An empty admin token or full name leaves that field unset, which differs from
    // setting it to an empty text.
    void signIn(int level, const QString& adminToken = {}, const QString& realname = {})
    {
        ZelUser user;
        user.id = 40;
        user.login = u"jdoe"_s;
        user.userlevel = level;
        if (!adminToken.isEmpty()) {
            user.adminToken = adminToken;
        }
        if (!realname.isEmpty()) {
            user.realname = realname;
        }
        AppSession::I().setUser(user);
        AppSession::I().setToken(IncidentWorld::token);
    }
    // Returns without waiting for the load, for tests that look at the page before or without any
    // data.
    void open()
    {
        page = new DashboardPage(w->services());
        w->nav->push(page);
    }
    void openLoaded()
    {
        open();
        QTRY_VERIFY(!page->isLoading());
        // Rows added to a shown layout appear on the next turn of the event loop.
        QCoreApplication::processEvents();
    }
    int statsRequests() const { return int(w->backend.requestsTo(statsPath).size()); }
    bool panelShown(const QString& title) const { return card(page, title) != nullptr; }
    // Returns the first visible banner's text, or an empty string when none shows, so comparing
    // with an empty text also means "no banner". Visibility is judged relative to the window.
    QString bannerText() const
    {
        for (Banner* banner : page->findChildren<Banner*>()) {
            if (banner->isVisibleTo(page->window())) {
                return banner->text();
            }
        }
        return {};
    }
    // Gives whichever dialog is found first, or null. Once a second dialog may be open, a test has
    // to keep its own pointer to the one it means.
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }
    QToolButton* appBarRefresh() const
    {
        // The app bar's, which comes before the notices panel's.
        for (QToolButton* b : page->findChildren<QToolButton*>()) {
            if (b->toolTip() == u"Refresh"_s) {
                return b;
            }
        }
        return nullptr;
    }
    // Finds the button by its tool tip whether or not it is visible, so a test can ask about a
    // hidden one.
    QToolButton* appBarAdd() const
    {
        for (QToolButton* b : page->findChildren<QToolButton*>()) {
            if (b->toolTip() == u"Add notice"_s) {
                return b;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    // The dashboard's buttons open pages from other modules, which have to be registered first.
    // This runs once for the whole run, whereas init() would repeat it before each test.
    void initTestCase()
    {
        AppServices::addPageRegistrations(registerUserAndAgencyPages);
        AppServices::addPageRegistrations(registerAdminToolPages);
    }
    void init()
    {
        // The clock is created before the world and released after it in cleanup(), so it exists
        // for as long as anything in the world could use it.
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<IncidentWorld>();
        // These are the good standing replies. A test that needs something else replaces them
        // before it opens the page.
        w->backend.onJson("POST", statsPath, statsBody());
        w->backend.onJson("GET", noticesPath, noticeList({"Road closed"}));
    }
    void cleanup()
    {
        // The pointer is cleared before the world that holds the page is torn down.
        page = nullptr;
        w.reset();
        time.reset();
    }

    void showsTheFigures()
    {
        signIn(2);
        openLoaded();
        const QStringList shown = labelTexts(page);
        // Both counts are expected as plain text, 5 from a JSON number and 120 from a JSON string.
        for (const QString& text :
             {u"Today"_s, u"5"_s, u"Prev month (same time): 3"_s, u"Month to Date"_s, u"120"_s,
              u"Start: 2026-03-01"_s, u"Generated"_s, u"2026-03-14 09:20:00"_s, u"Ann Admin"_s,
              u"Ben"_s, u"31"_s, u"Road closed"_s}) {
            QVERIFY2(shown.contains(text), qPrintable(text));
        }
        // The stats request carries the token in its body and headers.
        const RecordedRequest stats = w->backend.requestsTo(statsPath).value(0);
        QCOMPARE(stats.json().value("token", ""), IncidentWorld::token.toStdString());
        QCOMPARE(stats.header("X-Auth-Token"), IncidentWorld::token.toUtf8());

        // Buckets: Vehicle Fire is MVA; three fires summed; the blank dispatcher is dropped.
        Panel* types = card(page, u"By Type (Summary)"_s);
        QVERIFY(types);
        // Labels are read by their position on screen, because the expected lists below depend on
        // the order; mid(1, 8) skips the card's title and takes four name and count pairs.
        const QStringList bucketTexts = WidgetHelpers::labelTextsInReadingOrder(types);
        // Structure Fire 4 and Brush Fire 1 make Fire 5. Vehicle Fire has the word in its name too
        // but is counted under MVA alone, otherwise Fire would read 7.
        QCOMPARE(bucketTexts.mid(1, 8), (QStringList{u"MVA"_s, u"2"_s, u"Fire"_s, u"5"_s, u"EMS"_s,
                                                     u"3"_s, u"Other"_s, u"1"_s}));
        // "All types" is collapsed until opened, then lists each row as received.
        QVERIFY(!bucketTexts.contains(u"Structure Fire"_s));
        WidgetHelpers::click(button(types, u"All types"_s));
        const QStringList opened = WidgetHelpers::labelTextsInReadingOrder(types);
        // Ten labels are five rows of name and count. They keep the order of the reply and are not
        // sorted by count.
        QCOMPARE(
            opened.mid(opened.indexOf(u"Vehicle Fire"_s), 10),
            (QStringList{u"Vehicle Fire"_s, u"2"_s, u"Structure Fire"_s, u"4"_s, u"Brush Fire"_s,
                         u"1"_s, u"Cardiac Arrest"_s, u"3"_s, u"Water Rescue"_s, u"1"_s}));

        Panel* top = card(page, u"Top Dispatchers (MTD)"_s);
        QVERIFY(top);
        // Everything after the title is compared, so a third row for the blank name would fail
        // here.
        QCOMPARE(WidgetHelpers::labelTextsInReadingOrder(top).mid(1),
                 (QStringList{u"Ann Admin"_s, u"31"_s, u"Ben"_s, u"12"_s}));
        // The tags, top to bottom: Ann is an administrator, Ben a premium dispatcher.
        QList<std::pair<int, QString>> tags;
        // findChildren does not promise screen order, so each visible tag is stored with its
        // height in the card and the pairs are then sorted by it.
        for (Pill* pill : top->findChildren<Pill*>()) {
            if (pill->isVisibleTo(page)) {
                tags.append({pill->mapTo(top, QPoint()).y(), pill->text()});
            }
        }
        std::sort(tags.begin(), tags.end());
        QCOMPARE(tags.size(), 2);
        // Ann's level arrives as the text "4", and Ben's mark as " Yes " with blanks and a
        // capital; both forms have to be understood.
        QCOMPARE(tags[0].second, u"ADMIN"_s);
        QCOMPARE(tags[1].second, u"PREMIUM"_s);
        QVERIFY(!labelTexts(top).contains(u"99"_s));
    }

    // A stats object without any of its parts is a day without incidents: zeros, no banner.
    void emptyRecord()
    {
        // Replaces the reply from init() before the page opens, so the first load already sees the
        // empty object.
        w->backend.on("POST", statsPath, ScriptedReply::text("{}", 200, "application/json"));
        signIn(3);
        openLoaded();
        QVERIFY(bannerText().isEmpty());
        const QStringList shown = labelTexts(page);
        QVERIFY(shown.contains(u"—"_s));
        QCOMPARE(shown.count(u"0"_s), 2);
        QVERIFY(labelsContaining(page, u"Start: "_s).isEmpty());
        QVERIFY(labelsContaining(page, u"Prev month"_s).isEmpty());
        // Cards that would have no rows are not drawn at all.
        QVERIFY(!panelShown(u"By Type (Summary)"_s));
        QVERIFY(!panelShown(u"Top Dispatchers (MTD)"_s));
    }

    // A 200 reply that holds no statistics (an error page, a refusal, some other JSON) is a
    // failed load: it must not read as a day without incidents. The banner says so; after a
    // good load the figures shown stay.
    void unreadableReplyIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("banner");
        QTest::newRow("error page")
            << QByteArray("<html><body><h1>Service Unavailable</h1></body></html>")
            << QByteArray("text/html") << u"The server's answer could not be read."_s;
        // The server's own reason is shown when there is one; the next row shows the fixed text
        // used when there is none.
        QTest::newRow("refused") << QByteArray(R"({"success":false,"error":"Session expired"})")
                                 << QByteArray("application/json") << u"Session expired"_s;
        QTest::newRow("refused without a reason")
            << QByteArray(R"({"success":false})") << QByteArray("application/json")
            << u"Dashboard stats failed."_s;
        // The reply is valid JSON but not an object. An empty object, by contrast, is accepted as
        // a day without incidents.
        QTest::newRow("list") << QByteArray("[]") << QByteArray("application/json")
                              << u"Unexpected dashboard stats response."_s;
        QTest::newRow("null") << QByteArray("null") << QByteArray("application/json")
                              << u"Unexpected dashboard stats response."_s;
    }
    void unreadableReplyIsAFailure()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, banner);
        w->backend.on("POST", statsPath, ScriptedReply::text(body, 200, contentType));
        signIn(3);
        openLoaded();
        // On a first load there are no earlier figures to fall back on, and the banner has to
        // appear all the same.
        QCOMPARE(bannerText(), banner);

        // After a good load, an unreadable reload keeps the figures and shows the banner.
        w->backend.onJson("POST", statsPath, statsBody());
        WidgetHelpers::click(appBarRefresh());
        // The banner has to be gone as well: the end of loading alone would also be true after
        // another failure.
        QTRY_VERIFY(!page->isLoading() && bannerText().isEmpty());
        QTRY_VERIFY(labelTexts(page).contains(u"Prev month (same time): 3"_s));
        w->backend.on("POST", statsPath, ScriptedReply::text(body, 200, contentType));
        // This reload is silent and never sets the loading state, so the test waits for the banner
        // and not for isLoading().
        time->advance(45s);
        QTRY_COMPARE(bannerText(), banner);
        QVERIFY(labelTexts(page).contains(u"Prev month (same time): 3"_s));
        QVERIFY(labelTexts(page).contains(u"120"_s));
    }

    // Administration needs level 4 or above and an admin token that is not blank; the rows take
    // away one of the two at a time.
    void gating_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("adminToken");
        QTest::addColumn<bool>("admin");
        QTest::newRow("level 2") << 2 << QString() << false;
        QTest::newRow("level 3 with a token") << 3 << u"adm"_s << false;
        QTest::newRow("level 4 without a token") << 4 << QString() << false;
        // A token of blanks counts as none, so testing merely for a set value would wrongly open
        // the administration.
        QTest::newRow("level 4 with a blank token") << 4 << u"   "_s << false;
        QTest::newRow("level 4 with a token") << 4 << u"adm"_s << true;
        QTest::newRow("level 5 with a token") << 5 << u"adm"_s << true;
    }
    void gating()
    {
        QFETCH(int, level);
        QFETCH(QString, adminToken);
        QFETCH(bool, admin);
        signIn(level, adminToken);
        openLoaded();
        // Everyone who may dispatch reviews transcriptions.
        QVERIFY(panelShown(u"Transcription Review"_s));
        QVERIFY(button(page, u"Review Transcriptions"_s));
        QCOMPARE(panelShown(u"Manage Users"_s), admin);
        QCOMPARE(panelShown(u"Facebook Invitations"_s), admin);
        // The app bar's button is part of the page in every row and differs in visibility alone,
        // so it can be dereferenced here. The two below are looked up by their text, and bool()
        // turns the pointer into found or not found.
        QCOMPARE(appBarAdd()->isVisibleTo(page), admin);
        QCOMPARE(bool(button(page, u"Add notice"_s)), admin);
        QCOMPARE(bool(button(page, u"Delete"_s)), admin);
        QVERIFY(panelShown(admin ? u"Important Notices (Admin)"_s : u"Important Notices"_s));
    }

    void titles_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("realname");
        QTest::addColumn<QString>("title");
        QTest::newRow("full name") << 2 << u"jd"_s << u"Jane Doe"_s << u"Dashboard • Jane Doe"_s;
        QTest::newRow("login") << 2 << u"jd"_s << QString() << u"Dashboard • jd"_s;
        // With no name the bullet stays, but without a trailing blank behind it.
        QTest::newRow("neither") << 2 << QString() << QString() << u"Dashboard •"_s;
        QTest::newRow("nobody") << 0 << QString() << QString() << u"Dashboard"_s;
    }
    void titles()
    {
        QFETCH(int, level);
        QFETCH(QString, login);
        QFETCH(QString, realname);
        QFETCH(QString, title);
        // Level 0 sets no user at all, which is what drops the bullet from the title.
        if (level > 0) {
            ZelUser user;
            user.login = login;
            user.userlevel = level;
            if (!realname.isEmpty()) {
                user.realname = realname;
            }
            AppSession::I().setUser(user);
        }
        // No token is set and nothing is awaited: the title must be right as soon as the page is
        // pushed, independent of any reply.
        open();
        QCOMPARE(page->title(), title);
        // The title is checked twice, as the page's property and as the label drawn from it, since
        // one could be updated without the other.
        QVERIFY(labelTexts(page).contains(title));
    }

    // A name changed after sign-in (on the account page) reaches the title without a new
    // sign-in: at the next reload, and when the page is shown again.
    void titleFollowsTheUsersName()
    {
        signIn(2, {}, u"Jane Doe"_s);
        openLoaded();
        QVERIFY(labelTexts(page).contains(u"Dashboard • Jane Doe"_s));
        // This is a copy, so changing the name below has no effect on the session until setUser()
        // is called.
        ZelUser renamed = *AppSession::I().user();
        renamed.realname = u"Jane Roe"_s;
        AppSession::I().setUser(renamed);
        time->advance(45s);
        QTRY_VERIFY(labelTexts(page).contains(u"Dashboard • Jane Roe"_s));
        QVERIFY(!labelTexts(page).contains(u"Dashboard • Jane Doe"_s));

        // Without a full name the title falls back to the login that signIn() gave, "jdoe".
        renamed.realname.reset();
        AppSession::I().setUser(renamed);
        auto* above = new Screen;
        w->nav->push(above);
        // The page must really have been hidden, otherwise coming back would not count as being
        // shown again.
        QTRY_VERIFY(!page->isVisible());
        w->nav->pop();
        QTRY_VERIFY(page->isVisible());
        // The clock was not advanced since the name was removed, so this change comes from showing
        // the page and not from a reload.
        QVERIFY(labelTexts(page).contains(u"Dashboard • jdoe"_s));
    }

    void withoutTokenOnlyTheBanner()
    {
        // Sets a user but no token, unlike signIn(), which sets both.
        AppSession::I().setUser(ScreenFixture::user(2));
        open();
        QTRY_COMPARE(bannerText(), u"Missing user token. Please sign in again."_s);
        QVERIFY(!page->isLoading());
        time->advance(45s);
        // The absence of a request cannot be awaited, so real time is given in which a wrongly
        // sent one would reach the backend. The tick before it covers the reload as well as the
        // first load.
        QTest::qWait(50);
        QCOMPARE(statsRequests(), 0);
        QCOMPARE(w->backend.requestsTo(noticesPath).size(), 0);
    }

    void silentReloadKeepsTheCards()
    {
        signIn(2);
        openLoaded();
        QCOMPARE(statsRequests(), 1);
        // A failing reload keeps what was shown and shows the banner over it, without progress.
        w->backend.enqueue("POST", statsPath,
                           ScriptedReply::json(json{{"error", "Stats offline"}}, 503));
        time->advance(45s);
        // Checked straight after the tick, while the reply is still outstanding: a silent reload
        // must not switch to the progress view.
        QVERIFY(!page->isLoading());
        // The text comes from the "error" field of the 503 reply; the notices failure further down
        // is read from "message".
        QTRY_COMPARE(bannerText(), u"Stats offline"_s);
        QVERIFY(labelTexts(page).contains(u"Prev month (same time): 3"_s));
        QVERIFY(panelShown(u"Top Dispatchers (MTD)"_s));
        // A notices failure fails the load too, even with the stats in.
        w->backend.enqueue("GET", noticesPath,
                           ScriptedReply::json(json{{"message", "Notices down"}}, 500));
        time->advance(45s);
        // The three requests are the first load and two ticks. The stats of the third succeeded,
        // so the banner that follows can only be due to the notices.
        QTRY_COMPARE(statsRequests(), 3);
        QTRY_COMPARE(bannerText(), u"Notices down"_s);
        // The next good reload removes the banner.
        time->advance(45s);
        // The single failing replies are used up, so this tick gets the standing good ones from
        // init() again.
        QTRY_COMPARE(statsRequests(), 4);
        QTRY_VERIFY(bannerText().isEmpty());
    }

    void reloadsAreNotSerialised()
    {
        signIn(2);
        openLoaded();
        ScriptedReply slow = ScriptedReply::json(statsBody());
        // A reply that never comes keeps the first tick's request open, which is the situation the
        // second tick has to cope with.
        slow.hang = true;
        w->backend.on("POST", statsPath, slow);
        time->advance(45s);
        time->advance(45s);
        // The second tick went out while the first still waited.
        QTRY_COMPARE(statsRequests(), 3);
        // Three requests are the first load plus both ticks; the unanswered ones must not stop the
        // polling either.
        QVERIFY(page->poller()->isPolling());
    }

    void refreshButtonShowsProgress()
    {
        signIn(2);
        openLoaded();
        ScriptedReply slow = ScriptedReply::json(statsBody());
        // The delay leaves time to look at the page while the reload runs; an immediate reply
        // could end it before the checks.
        slow.delayMs = 400;
        w->backend.on("POST", statsPath, slow);
        // Guarded, because the page redraws during the reload: if the button were destroyed, the
        // wait below would fail and not touch freed memory.
        QPointer<QToolButton> refresh;
        for (QToolButton* b : page->findChildren<QToolButton*>()) {
            // The app bar's, not the notices panel's.
            if (b->toolTip() == u"Refresh"_s && !refresh) {
                refresh = b;
            }
        }
        QVERIFY(refresh);
        refresh->click();
        // Checked without running the event loop, so the click itself has to start the progress
        // state. The polled reload, in contrast, never shows it.
        QVERIFY(page->isLoading());
        QVERIFY(!refresh->isEnabled());
        // Only the progress indicator: no card is drawn meanwhile.
        QVERIFY(!labelTexts(page).contains(u"Today"_s));
        QTRY_VERIFY(refresh && refresh->isEnabled());
        QVERIFY(labelTexts(page).contains(u"Today"_s));
    }

    void opensTheAdministrationPages_data()
    {
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("pageTitle");
        // The button's text and the title of the page it opens differ in two of the rows, so both
        // are given.
        QTest::newRow("users") << u"Manage Users"_s << u"Control Panel"_s;
        QTest::newRow("transcriptions") << u"Review Transcriptions"_s << u"Transcription Review"_s;
        QTest::newRow("facebook") << u"Review by Facebook Page"_s << u"Facebook Invitations"_s;
    }
    void opensTheAdministrationPages()
    {
        QFETCH(QString, buttonText);
        QFETCH(QString, pageTitle);
        // Level 4 with an admin token is needed for the users and Facebook buttons; the
        // transcription button would show without it.
        signIn(4, u"adm"_s);
        openLoaded();
        QAbstractButton* b = nullptr;
        // Only push buttons are searched, since a card title such as "Manage Users" has the same
        // text as its button.
        for (QPushButton* candidate : page->findChildren<QPushButton*>()) {
            if (candidate->text() == buttonText) {
                b = candidate;
            }
        }
        QVERIFY(b);
        b->click();
        // The dashboard is the first page on the navigator, so depth 2 means that exactly one page
        // was opened above it.
        QTRY_COMPARE(w->nav->depth(), 2);
        QCOMPARE(w->nav->top()->title(), pageTitle);
    }

    // ---- notice administration ----

    void addNoticePayloads_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("severityIndex");
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QStringList>("switchAndChips"); // "switch" flips; other items are chips
        QTest::addColumn<QString>("expiresAt");          // empty: no "expires_at"
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("type");
        // A title of blanks is not refused; it is sent as an empty text.
        QTest::newRow("defaults, blank title")
            << u"   "_s << 0 << 0 << QStringList{} << QString() << u"info"_s << u"system"_s;
        // The test clock stands at 09:26:53 UTC on 14 March 2026, so three days end at the same
        // time on the 17th. Index 2 of the severity menu is critical, and index 3 of the type menu
        // is weather.
        QTest::newRow("three days")
            << u"  Water main  "_s << 2 << 3 << QStringList{u"switch"_s, u"3d"_s}
            << u"2026-03-17T09:26:53.000Z"_s << u"critical"_s << u"weather"_s;
        // Turning the switch on without touching a chip uses the preselected six hours: 09:26:53
        // becomes 15:26:53.
        QTest::newRow("default six hours")
            << u"x"_s << 1 << 2 << QStringList{u"switch"_s} << u"2026-03-14T15:26:53.000Z"_s
            << u"warning"_s << u"amber_alert"_s;
        // A second tap on the selected chip must not clear the choice, so the expiry is still one
        // hour on.
        QTest::newRow("selected chip tapped again")
            << u"x"_s << 0 << 4 << QStringList{u"switch"_s, u"1h"_s, u"1h"_s}
            << u"2026-03-14T10:26:53.000Z"_s << u"info"_s << u"misc"_s;
        // The chosen 24 hours count for nothing once the switch is off again, and the field is
        // left out of the request.
        QTest::newRow("on then off")
            << u"x"_s << 0 << 1 << QStringList{u"switch"_s, u"24h"_s, u"switch"_s} << QString()
            << u"info"_s << u"missing_person"_s;
    }
    void addNoticePayloads()
    {
        QFETCH(QString, title);
        QFETCH(int, severityIndex);
        QFETCH(int, typeIndex);
        QFETCH(QStringList, switchAndChips);
        QFETCH(QString, expiresAt);
        QFETCH(QString, severity);
        QFETCH(QString, type);
        w->backend.onJson(
            "POST", adminPath,
            json{{"success", true}, {"notices", noticeList({"Fresh", "Road closed"})}});
        signIn(4, u"adm-SECRET"_s);
        openLoaded();
        appBarAdd()->click();
        QTRY_VERIFY(dialog());
        // Guarded, because the dialog closes after a successful add while the test still holds the
        // pointer.
        const QPointer<Dialog> d = dialog();
        QTest::keyClicks(d->findChild<QLineEdit*>(), title);
        QTest::keyClicks(d->findChild<QPlainTextEdit*>(), u" Use Route 9 "_s);
        const auto menus = d->findChildren<QComboBox*>();
        QCOMPARE(menus.size(), 2);
        // The preselected entries are checked before the menus are changed, as the row with index
        // 0 in both could not reveal a wrong default.
        QCOMPARE(menus[0]->currentText(), u"Info"_s);
        QCOMPARE(menus[1]->currentText(), u"System Notice"_s);
        menus[0]->setCurrentIndex(severityIndex);
        menus[1]->setCurrentIndex(typeIndex);
        auto* expiration = d->findChild<SwitchTile*>();
        auto* chips = d->findChild<ChoiceChipRow*>();
        // The duration chips stay hidden until the expiration switch is on.
        QVERIFY(!chips->isVisibleTo(d));
        for (const QString& step : switchAndChips) {
            if (step == u"switch"_s) {
                WidgetHelpers::click(expiration);
                continue;
            }
            QVERIFY(chips->isVisibleTo(d));
            QAbstractButton* chip = button(chips, step);
            QVERIFY(chip);
            WidgetHelpers::click(chip);
            // Holds after a repeated tap as well, so the chips behave as a choice of one and not
            // as separate toggles.
            QVERIFY(chip->isChecked());
        }
        // The clock moves while the dialog is open: the expiry counts from its close.
        time->advance(0ms);
        QVERIFY(d);
        WidgetHelpers::click(button(d, u"Add"_s));
        QTRY_COMPARE(w->backend.requestsTo(adminPath).size(), 1);
        const RecordedRequest sent = w->backend.requestsTo(adminPath).value(0);
        const json body = sent.json();
        // Administration requests carry the admin token in this header, where the stats request
        // carries the user's token.
        QCOMPARE(sent.header("X-Auth-Token"), QByteArray("adm-SECRET"));
        QCOMPARE(body.value("action", ""), std::string("add"));
        // The fallback "?" tells a missing title from an empty one; with "" as the fallback, the
        // blank title row would pass even if the key were never sent.
        QCOMPARE(QString::fromStdString(body.value("title", "?")), title.trimmed());
        QCOMPARE(body.value("message", ""), std::string("Use Route 9"));
        QCOMPARE(QString::fromStdString(body.value("severity", "")), severity);
        QCOMPARE(QString::fromStdString(body.value("type", "")), type);
        // Presence is compared separately, since the line below reads a missing field and an empty
        // one alike.
        QCOMPARE(body.contains("expires_at"), !expiresAt.isEmpty());
        QCOMPARE(QString::fromStdString(body.value("expires_at", "")), expiresAt);
        // The returned list replaces the panel's.
        QTRY_VERIFY(labelTexts(page).contains(u"Fresh"_s));
    }

    // A failed add keeps the dialog open with everything typed and says why; Add pressed again
    // once the server answers adds the notice and closes the dialog.
    void failedAddKeepsTheDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with an error")
            << 500 << QByteArray("application/json")
            << QByteArray(R"({"error":"Database unavailable"})") << u"Database unavailable"_s;
        // The HTML of an error page is not shown to the user; the status and its phrase take its
        // place.
        QTest::newRow("503 page") << 503 << QByteArray("text/html")
                                  << QByteArray("<html><body><h1>Service Unavailable</h1>"
                                                "</body></html>")
                                  << u"The server answered 503 (Service Unavailable)."_s;
        // A status of 200 is not enough: success set to false is a failure, with the server's
        // reason shown.
        QTest::newRow("refused with 200")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"success":false,"error":"Title is required"})")
            << u"Title is required"_s;
    }
    void failedAddKeepsTheDialog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // The queued failure answers the first add, and the standing reply set next answers the
        // second. That lets one test cover both the refusal and the repeat.
        w->backend.enqueue("POST", adminPath, ScriptedReply::text(body, status, contentType));
        w->backend.onJson(
            "POST", adminPath,
            json{{"success", true}, {"notices", noticeList({"Water main", "Road closed"})}});
        signIn(4, u"adm"_s);
        openLoaded();
        appBarAdd()->click();
        QTRY_VERIFY(dialog());
        QPointer<Dialog> d = dialog();
        QTest::keyClicks(d->findChild<QLineEdit*>(), u"Water main"_s);
        QTest::keyClicks(d->findChild<QPlainTextEdit*>(), u"Use Route 9"_s);
        d->findChildren<QComboBox*>().at(0)->setCurrentIndex(2);
        WidgetHelpers::click(button(d, u"Add"_s));
        QTRY_COMPARE(w->backend.requestsTo(adminPath).size(), 1);
        // The reason has to appear inside the dialog. Testing d first turns a dialog that closed
        // too early into a failed check and not a crash.
        QTRY_VERIFY(d && labelTexts(d).contains(shown));
        QVERIFY(d->isVisible());
        QCOMPARE(d->findChild<QLineEdit*>()->text(), u"Water main"_s);
        QCOMPARE(d->findChild<QPlainTextEdit*>()->toPlainText(), u"Use Route 9"_s);
        QCOMPARE(d->findChildren<QComboBox*>().at(0)->currentText(), u"Critical"_s);
        // The notice must not be listed on the page before the server has accepted it.
        QVERIFY(!labelTexts(page).contains(u"Water main"_s));

        // Nothing is typed again, so the second request can only be built from what the dialog
        // kept.
        WidgetHelpers::click(button(d, u"Add"_s));
        QTRY_COMPARE(w->backend.requestsTo(adminPath).size(), 2);
        const json again = w->backend.requestsTo(adminPath).value(1).json();
        QCOMPARE(again.value("title", ""), std::string("Water main"));
        QCOMPARE(again.value("message", ""), std::string("Use Route 9"));
        QCOMPARE(again.value("severity", ""), std::string("critical"));
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(labelTexts(page).contains(u"Water main"_s));
        // A failure already told in the dialog must not turn up in the page's banner as well.
        QVERIFY(bannerText().isEmpty());
    }

    // While the add runs, Add cannot send it twice; a dialog cancelled meanwhile leaves the
    // outcome to the dashboard: a failure shows in its banner.
    void addInFlight()
    {
        ScriptedReply slow = ScriptedReply::json(json{{"error", "Database unavailable"}}, 500);
        // The delay keeps the request open long enough for the second click and the cancel to
        // happen while it runs.
        slow.delayMs = 300;
        w->backend.on("POST", adminPath, slow);
        signIn(4, u"adm"_s);
        openLoaded();
        appBarAdd()->click();
        QTRY_VERIFY(dialog());
        QTest::keyClicks(dialog()->findChild<QLineEdit*>(), u"Water main"_s);
        QAbstractButton* add = button(dialog(), u"Add"_s);
        WidgetHelpers::click(add);
        // The button is disabled within the click itself, so there is no gap in which a double
        // click could send twice.
        QVERIFY(!add->isEnabled());
        WidgetHelpers::click(add);
        // Cancelling closes the dialog but does not take the request back; its failure still
        // arrives and needs another place to be shown.
        WidgetHelpers::click(button(dialog(), u"Cancel"_s));
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(bannerText(), u"Database unavailable"_s);
        // Counted last, after the outcome has arrived, so a second request would have had time to
        // show.
        QCOMPARE(w->backend.requestsTo(adminPath).size(), 1);
    }

    void expiryCountsFromTheClose()
    {
        NoticeForm form;
        form.expiration = true;
        form.hours = 72;
        // The time is given one hour ahead of UTC, so 23:30:00.250 is 22:30:00.250 in UTC. Adding
        // 72 hours gives 17 March at 22:30:00.250, milliseconds included.
        const QDateTime local(QDate(2026, 3, 14), QTime(23, 30, 0, 250), QTimeZone(3600));
        QCOMPARE(form.expiresAt(local), std::optional<QString>(u"2026-03-17T22:30:00.250Z"_s));
        form.expiration = false;
        // The hours are still 72 here; the switch alone decides whether there is an expiry.
        QVERIFY(!form.expiresAt(local));
        // An empty choice falls back to the defaults, so neither field can be sent blank.
        form.setSeverity(QString());
        form.setType(QString());
        QCOMPARE(form.severity, u"info"_s);
        QCOMPARE(form.type, u"system"_s);
    }

    void cancelOrOutsideSendsNothing_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("cancel") << false;
        QTest::newRow("tap outside") << true;
    }
    void cancelOrOutsideSendsNothing()
    {
        QFETCH(bool, outside);
        signIn(5, u"adm"_s);
        openLoaded();
        button(page, u"Add notice"_s)->click(); // the notices panel's own button
        QTRY_VERIFY(dialog());
        QTest::keyClicks(dialog()->findChild<QLineEdit*>(), u"Draft"_s);
        // The first menu found is the severity. Changing it, like the typed title, leaves
        // something that must not survive into the next dialog.
        dialog()->findChild<QComboBox*>()->setCurrentIndex(2);
        if (outside) {
            // Kept because dialog() may return either dialog once the question is open.
            QPointer<Dialog> notice = dialog();
            // The dialog widget reaches beyond its card, and a point two pixels from its corner
            // falls on the area around the card.
            QTest::mouseClick(notice, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            // A tap beside the card asks before the typed notice goes; it is let go.
            Dialog* ask = nullptr;
            // The search is repeated until the question shows up. It is told from the notice by
            // being another visible dialog with this text.
            QTRY_VERIFY([&] {
                for (Dialog* d : w->window->findChildren<Dialog*>()) {
                    if (d != notice && d->isVisible() &&
                        WidgetHelpers::labelTexts(d).contains(u"Discard what you typed?"_s)) {
                        ask = d;
                    }
                }
                return ask != nullptr;
            }());
            // The notice has to stay open while the question is unanswered, or there would be
            // nothing left to keep.
            QVERIFY(notice && notice->isVisible());
            WidgetHelpers::click(button(ask, u"Discard"_s));
        } else {
            WidgetHelpers::click(button(dialog(), u"Cancel"_s));
        }
        QTRY_VERIFY(!dialog());
        // Opening again starts from the defaults.
        appBarAdd()->click();
        QTRY_VERIFY(dialog());
        QVERIFY(dialog()->findChild<QLineEdit*>()->text().isEmpty());
        QCOMPARE(dialog()->findChild<QComboBox*>()->currentText(), u"Info"_s);
        QVERIFY(!dialog()->findChild<SwitchTile*>()->isChecked());
        // Key "6" is the six hour chip, the same default that the add request uses when no chip is
        // tapped.
        QCOMPARE(dialog()->findChild<ChoiceChipRow*>()->selectedKey(), u"6"_s);
        WidgetHelpers::click(button(dialog(), u"Cancel"_s));
        QTRY_VERIFY(!dialog());
        // As nothing should be sent, the test allows some real time before it counts.
        QTest::qWait(50);
        QCOMPARE(w->backend.requestsTo(adminPath).size(), 0);
    }

    // Escape in a field of the notice being written asks before the text is dropped.
    void escapeAsksBeforeDroppingTheNotice_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("keep editing") << u"Keep Editing"_s;
        QTest::newRow("discard") << u"Discard"_s;
    }
    void escapeAsksBeforeDroppingTheNotice()
    {
        QFETCH(QString, answer);
        signIn(5, u"adm"_s);
        openLoaded();
        appBarAdd()->click();
        QTRY_VERIFY(dialog());
        QPointer<Dialog> notice = dialog();
        const QPointer message = notice->findChild<QPlainTextEdit*>();
        // The field needs the focus so that Escape is pressed while the user is writing in it.
        message->setFocus();
        // Ten thousand characters: most pasted, the last typed.
        message->insertPlainText(QString(9990, u'x'));
        QTest::keyClicks(message, u"0123456789"_s);
        // The key goes to the text field and not to the dialog, so this also shows that the field
        // does not swallow it.
        QTest::keyClick(message, Qt::Key_Escape);
        QPointer<Dialog> ask = nullptr;
        // Searched once without waiting: the question has to be open by the time the key press
        // returns.
        for (Dialog* d : w->window->findChildren<Dialog*>()) {
            if (d != notice && d->isVisible() &&
                WidgetHelpers::labelTexts(d).contains(u"Discard what you typed?"_s)) {
                ask = d;
            }
        }
        QVERIFY(ask);
        QVERIFY(notice && notice->isVisible());
        WidgetHelpers::click(button(ask, answer));
        if (answer == u"Discard"_s) {
            // The guarded pointer turns null, so the notice dialog is destroyed and not merely
            // hidden.
            QTRY_VERIFY(!notice);
        } else {
            QTRY_VERIFY(!ask->isVisible());
            QVERIFY(notice && notice->isVisible());
            // 9990 pasted characters and 10 typed ones make 10000. The size together with the
            // ending shows that neither part was cut or dropped.
            QCOMPARE(message->toPlainText().size(), 10000);
            QVERIFY(message->toPlainText().endsWith(u"0123456789"_s));
        }
        // Neither answer may send the notice.
        QCOMPARE(w->backend.requestsTo(adminPath).size(), 0);
    }

    void deleteNotice_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner");
        QTest::newRow("removed") << 200 << QString();
        QTest::newRow("refused") << 403 << u"Not allowed"_s;
    }
    void deleteNotice()
    {
        QFETCH(int, status);
        QFETCH(QString, banner);
        // The ids are "1" for Road closed and "2" for Ice, which decides the id expected in the
        // request.
        w->backend.onJson("GET", noticesPath, noticeList({"Road closed", "Ice"}));
        // The good reply brings the remaining list along, so the panel can be updated without
        // fetching the notices again; the refusal brings a reason and no list.
        w->backend.on("POST", adminPath,
                      ScriptedReply::json(
                          status == 200 ? json{{"success", true}, {"notices", noticeList({"Ice"})}}
                                        : json{{"error", "Not allowed"}},
                          status));
        signIn(4, u"adm"_s);
        openLoaded();
        // The first Delete button on the page belongs to the first notice. It opens a question,
        // and the request goes out after that is confirmed.
        button(page, u"Delete"_s)->click();
        QTRY_VERIFY(dialog());
        WidgetHelpers::click(button(dialog(), u"Delete"_s));
        QTRY_COMPARE(w->backend.requestsTo(adminPath).size(), 1);
        const json body = w->backend.requestsTo(adminPath).value(0).json();
        QCOMPARE(body.value("action", ""), std::string("delete"));
        // The id is sent as text, in the form in which the list delivered it.
        QCOMPARE(body.value("id", ""), std::string("1"));
        // In the row without a failure the expected text is empty, which means that no banner is
        // visible.
        QTRY_COMPARE(bannerText(), banner);
        // A refused delete leaves the notice in the panel, and an accepted one removes it; Ice has
        // to be there in both cases.
        QTRY_COMPARE(labelTexts(page).contains(u"Road closed"_s), status != 200);
        QTRY_VERIFY(labelTexts(page).contains(u"Ice"_s));
        // The cards stayed visible throughout: no progress for an administration request.
        QVERIFY(!page->isLoading());
    }
};

// Supplies main() with the application object that widgets need; the moc output below belongs to
// the class defined in this source file.
QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
