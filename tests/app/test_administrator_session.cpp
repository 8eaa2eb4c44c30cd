// An administrator keeps the administration tools through the work that reads the user again:
// a submission first checks the account with its profile, which carries no administration
// token, and a restart restores the session from the preference file and checks it with the
// server. Each time the Dashboard offers the tools and the Control Panel sends the token.
#include "backend/nelvo_session_storage.h"
#include "platform/errors.h"
#include "screen_tour.h"
#include "shell/boot_gate_logic.h"
#include "support/await.h"
#include "support/widget_helpers.h"
#include "sweep_actions.h"

#include <QPointer>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {
const QString kAdminToken = u"admin-tok"_s;

// The user as the profile and the current-user check describe them: no administration token.
json serverUser()
{
    return json{{"id", 42}, {"login", "jdoe"}, {"realname", "Jane Doe"}, {"userlevel", 5}};
}

// Starts the program again: the session comes back from the preference file, checked with the
// server.
void restart(SweepWorld& w)
{
    AppSession::I().clear();
    const auto restored = awaitTask(BootGateLogic::restoreSession(w.env.prefs(), AppSession::I()));
    QCOMPARE(restored.outcome, BootGateLogic::Outcome::Confirmed);
}

// The administration tools the Dashboard draws now, of the ones an administrator has.
QStringList dashboardTools(SweepWorld& w)
{
    QPointer<Screen> dashboard = w.open(TabKeys::dashboard);
    // The page drawn with its statistics and the notices loaded.
    if (!dashboard || !waitForName(dashboard, u"Top Dispatchers"_s) ||
        !waitForName(dashboard, u"Radio test"_s) || !dashboard) {
        return {u"(no Dashboard)"_s};
    }
    QStringList tools;
    const QStringList drawn = WidgetHelpers::labelTexts(dashboard);
    for (const QString& tool : {u"Manage Users"_s, u"Facebook Invitations"_s}) {
        if (drawn.contains(tool)) {
            tools << tool;
        }
    }
    if (WidgetHelpers::button(dashboard, u"Add notice"_s)) {
        tools << u"Add notice"_s;
    }
    w.nav->pop();
    return tools;
}

// The administration token the Control Panel sends with a search typed there, as the body's
// "admin_token" and the query's "token"; empty when it sends none.
QStringList controlPanelTokens(SweepWorld& w)
{
    const QString list = u"/v2/admin_list_users.php"_s;
    const qsizetype before = w.backend.requestsTo(list).size();
    QPointer<ControlPanelPage> panel = new ControlPanelPage(w.services());
    (void)w.nav->push(panel);
    if (!panel) {
        return {u"(no Control Panel)"_s};
    }
    if (!panel->searchField()) {
        const QStringList drawn = WidgetHelpers::labelTexts(panel);
        w.nav->pop();
        return {u"(no search: %1)"_s.arg(drawn.join(u" | "_s))};
    }
    panel->searchField()->setFocus();
    QTest::keyClicks(panel->searchField(), u"responder"_s);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return w.backend.requestsTo(list).size() > before; }, 10000)) {
        return {u"(nothing sent)"_s};
    }
    const RecordedRequest sent = w.backend.requestsTo(list).last();
    QStringList tokens{QString::fromStdString(sent.json().value("admin_token", std::string())),
                       QUrlQuery(QString::fromLatin1(sent.rawQuery)).queryItemValue(u"token"_s)};
    // The users it found drawn, with their count.
    if (!QTest::qWaitFor(
            [&] {
                return panel && WidgetHelpers::labelTexts(panel).filter(u"Loaded "_s).size() == 1;
            },
            10000)) {
        tokens << u"(no users drawn)"_s;
    }
    w.nav->pop();
    return tokens;
}

// Fills the Submit form and submits it, going on past the question about responding agencies.
void submitAnIncident(SweepWorld& w)
{
    QPointer<SubmitPage> page = new SubmitPage(w.services(), w.signedIn);
    (void)w.nav->push(page);
    QVERIFY(fillSubmitForm()(w));
    QVERIFY(page && click(page, u"Submit"_s));
    QVERIFY(confirmWith(u"Continue"_s)(w));
    QTRY_COMPARE_WITH_TIMEOUT(w.backend.requestsTo(u"/v2/incident_submit.php"_s).size(), 1, 15000);
    QVERIFY(confirmWith(u"OK"_s)(w));
    QVERIFY(!w.backend.requestsTo(u"/v2/account_profile_get.php"_s).isEmpty());
}
} // namespace

class TestAdministratorSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { AppSession::I().clear(); }

    void toolsStayAfterASubmission_data()
    {
        QTest::addColumn<bool>("restoredAtStart");
        QTest::newRow("signed in") << false;
        QTest::newRow("restored from the preference file") << true;
    }
    void toolsStayAfterASubmission()
    {
        QFETCH(bool, restoredAtStart);
        SweepWorld w(5);
        QApplication::setActiveWindow(w.window.get());
        w.backend.onJson("GET", u"/v2/account_profile_get.php"_s,
                         json{{"success", true}, {"user", serverUser()}});
        w.backend.onJson("GET", u"/v2/auth_me.php"_s,
                         json{{"success", true}, {"user", serverUser()}});
        w.backend.onJson("POST", u"/v2/incident_submit.php"_s,
                         json{{"success", true}, {"incident_id", 640}});
        // The sign-in stored the session as the server gave it, with the administration token.
        NelvoSessionStorage::saveAuthenticatedUser(w.env.prefs(), u"tok-sweep"_s, w.signedIn);
        if (restoredAtStart) {
            restart(w);
        }
        const QStringList allTools{u"Manage Users"_s, u"Facebook Invitations"_s, u"Add notice"_s};
        const QStringList tokens{kAdminToken, kAdminToken};
        QCOMPARE(dashboardTools(w), allTools);

        submitAnIncident(w);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(dashboardTools(w), allTools);
        QCOMPARE(controlPanelTokens(w), tokens);
        // Still held as a secret: a failure that names it shows it masked.
        QCOMPARE(displayText(AppError(u"Refused "_s + kAdminToken)), u"Refused [redacted]"_s);

        restart(w);
        QCOMPARE(dashboardTools(w), allTools);
        QCOMPARE(controlPanelTokens(w), tokens);
    }
};

QTEST_MAIN(TestAdministratorSession)
#include "test_administrator_session.moc"
