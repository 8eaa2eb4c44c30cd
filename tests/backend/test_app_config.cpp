// Values derived from the deployment in use: links, mail links, splash lines, the demo flag.
#include "backend/app_config.h"
#include "backend/nelvo_deployment_catalog.h"
#include "support/test_env.h"

#include <QTest>

// Checks the texts and addresses that AppConfig derives from the current deployment. A test shapes
// a deployment with base(), installs it through use(), and reads the values back through
// AppConfig::ofRunningApp(), which looks at the store that use() put in place. The store works on
// the preferences of m_env, so init() has to run before use(). Nothing here talks to a server: the
// values follow from the deployment record and from which entry is selected.
class TestAppConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NelvoDeploymentStore> m_store;

    // The rows rely on these values: site-relative links expect the www address, and the owner
    // line expects the organisation name. A test that needs something else changes the returned
    // copy before calling use().
    static NelvoDeployment base(const QString& id)
    {
        NelvoDeployment d;
        d.id = id;
        d.organizationName = QStringLiteral("East County Alerts");
        d.shortCode = QStringLiteral("EAST");
        d.supportEmail = QStringLiteral("admin@example.net");
        d.siteWWWURLString = QStringLiteral("https://www.example.net");
        d.apiBaseURLString = QStringLiteral("https://api.example.net/v2");
        return d;
    }
    void use(const QList<NelvoDeployment>& list)
    {
        // m_store keeps ownership and the application-wide instance gets a bare pointer, so the
        // store has to stay alive while AppConfig is being read.
        m_store = std::make_unique<NelvoDeploymentStore>(list, &m_env->prefs());
        NelvoDeploymentStore::setInstanceForTest(m_store.get());
    }
    // The list type is written out so that the call goes to the overload above and not back to
    // this one.
    void use(const NelvoDeployment& d) { use(QList<NelvoDeployment>{d}); }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        m_env.reset();
        m_store.reset();
    }

    void normalizeSiteUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << " \t "
                               << "";
        // Three steps show in one row: the blanks go, the hyphen in the page name becomes an
        // underscore, and the scheme is put in front.
        QTest::newRow("hyphenated application page")
            << " example.net/dispatcher-application.php "
            << "https://example.net/dispatcher_application.php";
        QTest::newRow("scheme in capitals") << "HTTPS://Example.net/x"
                                            << "HTTPS://Example.net/x";
        QTest::newRow("any scheme") << "ftp://files.example.net"
                                    << "ftp://files.example.net";
        // The marker `://` anywhere in the text is enough to leave it alone, even behind other
        // words.
        QTest::newRow("scheme marker inside") << "see nelvo://x"
                                              << "see nelvo://x";
        QTest::newRow("mailto in capitals") << "MailTo:a@example.net"
                                            << "MailTo:a@example.net";
        QTest::newRow("tel") << "TEL:+15550100"
                             << "TEL:+15550100";
        QTest::newRow("sms") << "sms:5550100"
                             << "sms:5550100";
        // An address with neither slash nor blank becomes a mail link. The two rows after the next
        // show that a slash or an inner blank makes the same kind of text a web address.
        QTest::newRow("bare mail address") << " ads@example.net "
                                           << "mailto:ads@example.net";
        QTest::newRow("at-sign and slash") << "ads@example.net/x"
                                           << "https://ads@example.net/x";
        QTest::newRow("at-sign and space") << "ads team@example.net"
                                           << "https://ads team@example.net";
        // A leading slash means a path on the deployment's own site, so the www address goes in
        // front instead of a bare scheme.
        QTest::newRow("site-relative") << "/promo?id=1"
                                       << "https://www.example.net/promo?id=1";
        QTest::newRow("site-relative application page")
            << "/dispatcher-application.php"
            << "https://www.example.net/dispatcher_application.php";
        QTest::newRow("www in capitals") << "WWW.example.net"
                                         << "https://WWW.example.net";
        QTest::newRow("plain host") << "example.net"
                                    << "https://example.net";
    }
    void normalizeSiteUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // A deployment is needed even for rows with complete addresses, because the test does not
        // know which rows will consult the site address.
        use(base(QStringLiteral("east")));
        QCOMPARE(AppConfig::ofRunningApp().normalizeSiteUrl(text), expected);
    }

    void mailLinks()
    {
        auto d = base(QStringLiteral("east"));
        d.shortCode = QStringLiteral("Q&R #1");
        d.supportEmail = QStringLiteral("ads+x&y#z@example.net");
        use(d);
        QCOMPARE(AppConfig::ofRunningApp().adInquirySubject(),
                 QStringLiteral("Q&R #1 Advertising Inquiry"));
        // The link is the support address followed by the subject checked just above, with its
        // blanks written as %20.
        QCOMPARE(AppConfig::ofRunningApp().adInquiryUrl(),
                 QStringLiteral(
                     "mailto:ads+x&y#z@example.net?subject=Q&R%20#1%20Advertising%20Inquiry"));
        QCOMPARE(AppConfig::ofRunningApp().reviewFeedbackSubject(),
                 QStringLiteral("Q&R #1 App Feedback"));
        QCOMPARE(AppConfig::ofRunningApp().reviewFeedbackUrl(),
                 QStringLiteral("mailto:ads+x&y#z@example.net?subject=Q&R%20#1%20App%20Feedback"));
    }

    void sitePages_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("shop");
        QTest::newRow("site") << "https://www.example.net"
                              << "https://www.example.net/v2/support.php"
                              << "https://www.example.net/v2/shop.php";
        // Scheme, host and port are what is kept of the site address; the page paths replace the
        // rest.
        QTest::newRow("path, query and fragment dropped")
            << "https://www.example.net/some/page.php?q=1#top"
            << "https://www.example.net/v2/support.php"
            << "https://www.example.net/v2/shop.php";
        QTest::newRow("port kept") << "http://www.example.net:8443/"
                                   << "http://www.example.net:8443/v2/support.php"
                                   << "http://www.example.net:8443/v2/shop.php";
        // Without a site address there is no host to put in front, and the result is the path
        // alone rather than an empty text.
        QTest::newRow("empty site: the bare path") << ""
                                                   << "/v2/support.php"
                                                   << "/v2/shop.php";
    }
    void sitePages()
    {
        QFETCH(QString, site);
        QFETCH(QString, support);
        QFETCH(QString, shop);
        auto d = base(QStringLiteral("east"));
        d.siteWWWURLString = site;
        use(d);
        QCOMPARE(AppConfig::ofRunningApp().supportUrl(), support);
        QCOMPARE(AppConfig::ofRunningApp().shopUrl(), shop);
    }

    void applicationsUrlIsPlainConcatenation()
    {
        auto d = base(QStringLiteral("east"));
        // The base ends in a slash and the appended path starts with one. Nothing merges them, so
        // the expected address has both.
        d.apiBaseURLString = QStringLiteral("https://api.example.net/v2/");
        use(d);
        QCOMPARE(AppConfig::ofRunningApp().applicationsUrl(),
                 QStringLiteral(
                     "https://api.example.net/v2//dispatcher_applications_report.php?status=all"));
    }

    void deploymentIdentity_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QString>("owner");
        const auto credit = QStringLiteral("Digital Patches Courtesy of ONDREL");
        // The id has to match exactly. Capitals or surrounding blanks, as in the next two rows,
        // make it an ordinary deployment with the credit line and the organisation's name.
        QTest::newRow("demo") << "nelvo-demo" << true << ""
                              << "Built exclusively for Demo Purposes Only";
        QTest::newRow("demo in capitals")
            << "NELVO-DEMO" << false << credit << "Built Exclusively for East County Alerts";
        QTest::newRow("demo with blanks")
            << " nelvo-demo " << false << credit << "Built Exclusively for East County Alerts";
        // For this id the owner line takes the company's full name and not the record's
        // organisation name, which base() sets to the same text for every id.
        QTest::newRow("production")
            << "quarnalerts" << false << credit
            << QStringLiteral("Built Exclusively for ") + nelvoCompanyFullName();
        QTest::newRow("other") << "east" << false << credit
                               << "Built Exclusively for East County Alerts";
    }
    void deploymentIdentity()
    {
        QFETCH(QString, id);
        QFETCH(bool, demo);
        QFETCH(QString, credit);
        QFETCH(QString, owner);
        use(base(id));
        QCOMPARE(AppConfig::ofRunningApp().isDemoDeployment(), demo);
        QCOMPARE(AppConfig::ofRunningApp().supportsStoreFeatures(), !demo);
        QCOMPARE(AppConfig::ofRunningApp().usesCustomSplashPhotos(), !demo);
        QCOMPARE(AppConfig::ofRunningApp().splashCreditLine(), credit);
        QCOMPARE(AppConfig::ofRunningApp().splashOwnerLine(), owner);
    }

    void valuesFollowTheSelection()
    {
        auto a = base(QStringLiteral("a"));
        auto b = base(QStringLiteral("b"));
        b.apiBaseURLString = QStringLiteral("https://b.example.net/v2");
        b.shortCode = QStringLiteral("BEE");
        use({a, b});
        // Nothing has been selected yet, so the first entry of the list is the current one.
        QCOMPARE(AppConfig::ofRunningApp().apiBase(), a.apiBaseURLString);
        // The store changes its selection in place without use() being called again, so the
        // comparisons below fail if AppConfig holds on to values from the earlier read.
        m_store->applySelection(QStringLiteral("b"), {QStringLiteral("b")});
        QCOMPARE(AppConfig::ofRunningApp().apiBase(), b.apiBaseURLString);
        QCOMPARE(AppConfig::ofRunningApp().adInquirySubject(),
                 QStringLiteral("BEE Advertising Inquiry"));
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "test_app_config.moc"
