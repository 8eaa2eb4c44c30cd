// The applications report: which hosts receive the session token, what the button opens, and
// that a browser that does not open leaves the page as it was; the invitation review's text.
#include "admin/applications.h"
#include "admin/applications_link.h"
#include "support/screen_fixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

// Each data row gets a new fixture from init(). Tests that depend on exact host names call
// useHosts() first and pass m_store on; the button test works with the fixture's own deployment
// instead.
class TestApplications : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;

    // Site, portal and scanner addresses of the deployment in use.
    void useHosts()
    {
        // This is a copy, so changing its addresses leaves the fixture's current deployment alone.
        // The id is kept and used again for the selection below.
        auto deployment = w->env.deployments().current();
        deployment.apiBaseURLString = u"https://api.nelvo.test/v2"_s;
        deployment.scannerBaseURLString = u"https://scan.example.org"_s;
        deployment.siteWWWURLString = u"https://www.Alerts.test"_s;
        deployment.portalURLString = u"https://portal.alerts.test"_s;
        // The store keeps a single deployment and is given a pointer to the fixture's preferences,
        // so the fixture has to outlive it.
        m_store = std::make_unique<NelvoDeploymentStore>(QList<NelvoDeployment>{deployment},
                                                         &w->env.prefs());
        m_store->applySelection(deployment.id, {deployment.id});
    }
    std::unique_ptr<NelvoDeploymentStore> m_store;

private Q_SLOTS:
    void init() { w = std::make_unique<ScreenFixture>(); }
    void cleanup()
    {
        // The store goes first because it was built with a pointer into the fixture; the other
        // order would leave that pointer dangling while the store is destroyed.
        m_store.reset();
        w.reset();
    }

    void roots()
    {
        useHosts();
        QCOMPARE(ApplicationsLink::trustedAuthHostRoots(*m_store),
                 (QStringList{u"api.nelvo.test"_s, u"scan.example.org"_s, u"alerts.test"_s,
                              u"portal.alerts.test"_s}));
    }

    void authenticatedUri_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        const auto report = u"https://api.nelvo.test/v2/dispatcher_applications_report.php"_s;
        // The token is trimmed to "s+1" and its plus sign written as %2B, since a bare + in a
        // query is commonly read as a blank. It is appended after the existing parameters.
        QTest::newRow("trusted root")
            << u" s+1 "_s << report + u"?status=all"_s << report + u"?status=all&token=s%2B1"_s;
        QTest::newRow("sub-domain of a www root")
            << u"s1"_s << u"https://deep.x.alerts.test/a?b=c"_s
            << u"https://deep.x.alerts.test/a?b=c&token=s1"_s;
        QTest::newRow("www in front of a root, capitals")
            << u"s1"_s << u"https://WWW.API.NELVO.TEST/r"_s
            << u"https://www.api.nelvo.test/r?token=s1"_s;
        // The host ends in "alerts.test" but has no dot before it. A plain suffix comparison would
        // hand the session token to this host.
        QTest::newRow("look-alike host")
            << u"s1"_s << u"https://evilalerts.test/r?x=1"_s << u"https://evilalerts.test/r?x=1"_s;
        // Here the root stands at the front, so a prefix or substring comparison would be the one
        // to give the token away.
        QTest::newRow("root as a prefix of another host")
            << u"s1"_s << u"https://alerts.test.evil.net/r"_s
            << u"https://alerts.test.evil.net/r"_s;
        // The host is trusted, yet an address that already has a token is left unchanged: it is
        // neither replaced nor doubled.
        QTest::newRow("token already present")
            << u"s1"_s << u"https://alerts.test/r?token=mine&a=1"_s
            << u"https://alerts.test/r?token=mine&a=1"_s;
        QTest::newRow("signed out")
            << QString() << report + u"?status=all"_s << report + u"?status=all"_s;
    }
    void authenticatedUri()
    {
        QFETCH(QString, token);
        QFETCH(QString, address);
        QFETCH(QString, opened);
        useHosts();
        QCOMPARE(ApplicationsLink::authenticatedUri(address, token, *m_store)
                     .toString(QUrl::FullyEncoded),
                 opened);
    }

    void openButton_data()
    {
        QTest::addColumn<bool>("browserOpens");
        QTest::newRow("opens") << true;
        QTest::newRow("browser refuses") << false;
    }
    void openButton()
    {
        QFETCH(bool, browserOpens);
        w->signIn(ScreenFixture::user(4), u"sess-4"_s);
        w->links->launchAnswer = browserOpens;
        // A QPointer turns null if the page is destroyed, so the check after the wait catches a
        // page that did not survive being pushed.
        const QPointer page = new ApplicationsPage(w->services());
        w->nav->push(page);
        QTRY_COMPARE(w->nav->top(), page);
        QVERIFY(page);
        const auto before = labelTexts(page);
        if (!browserOpens) {
            // This has to be registered before the click. It also makes the warning compulsory:
            // the test fails if the message does not appear.
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(u"applications.*Unable to open applications page"_s));
        }
        button(page, u"Open Applications"_s)->click();
        // The launch is recorded in both rows, so even a refusing browser is asked exactly once
        // and the page does not try again.
        QCOMPARE(w->links->launched.size(), 1);
        const QUrl url = w->links->launched.first();
        QCOMPARE(url.path(), u"/v2/dispatcher_applications_report.php"_s);
        QCOMPARE(QUrlQuery(url).toString(), u"status=all&token=sess-4"_s);
        // Unchanged labels and the same top page show that a refusal adds no error text and does
        // not navigate away.
        QCOMPARE(labelTexts(page), before);
        QCOMPARE(w->nav->top(), page);
    }

    void invitationReview_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("subscriber") << 1;
        QTest::newRow("super admin") << 5;
    }
    void invitationReview()
    {
        QFETCH(int, level);
        w->signIn(ScreenFixture::user(level), u"t"_s);
        const QPointer page = new FacebookInviteReviewPage;
        w->nav->push(page);
        QTRY_COMPARE(w->nav->top(), page);
        QVERIFY(page);
        QCOMPARE(page->title(), u"Facebook Invitations"_s);
        QCOMPARE(labelTexts(page->body()),
                 QStringList{u"Invitation review is unavailable on this platform."_s});
        // The search covers nested children and every kind of button, so a check box or tool
        // button would fail this too.
        QVERIFY(page->body()->findChildren<QAbstractButton*>().isEmpty());
    }
};

QTEST_MAIN(TestApplications)
#include "test_applications.moc"
