/*
 * Checks which addresses the launcher plug-in and the application's own launchUrl will open, and
 * that the two give the same answers. Handlers registered for a list of schemes catch whatever Qt
 * would pass to the desktop, and their list is emptied before each row. Every row builds an
 * engine, registers the plug-in with it, then compares return values and recorded addresses.
 */
#include "engine/engine.h"
#include "platform/url_launcher.h"
#include "support/fake_plugins.h"
#include "url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QTest>

namespace {
// Refused schemes are listed too: if one were launched by mistake, the recorder would show it
// instead of the desktop starting a program. A new row needs its scheme here as well.
const QStringList kSchemesSeen = {
    QStringLiteral("http"),        QStringLiteral("https"),      QStringLiteral("mailto"),
    QStringLiteral("file"),        QStringLiteral("javascript"), QStringLiteral("nelvo-run"),
    QStringLiteral("ms-settings"), QStringLiteral("ftp"),        QStringLiteral("tel"),
    QStringLiteral("sms"),         QStringLiteral("callto")};
}

// Stands in for the desktop's handlers, so nothing is really opened and every hand-over is seen.
class HandlerRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Qt invokes this by the name "open" given to setUrlHandler, so it must stay a slot taking one
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

class TestUrlLauncherPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        for (const auto& scheme : kSchemesSeen) {
            QDesktopServices::setUrlHandler(scheme, &m_handlers, "open");
        }
    }
    void cleanupTestCase()
    {
        // URL handlers are process-wide, so each registration is undone here.
        for (const auto& scheme : kSchemesSeen) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        UrlLauncher::setInstance(nullptr);
    }
    // Qt Test runs this before every data row, so the recorded list holds only that row's
    // addresses.
    void init() { m_handlers.opened.clear(); }

    void refusesWhatTheApplicationRefuses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://example.net/a?b=1") << true;
        QTest::newRow("http") << QStringLiteral("http://example.net/") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:alerts@example.net") << true;
        // QUrl lower-cases the scheme while parsing, so this row reaches the "https" handler.
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://example.net/") << true;
        QTest::newRow("tel") << QStringLiteral("tel:+15550100") << true;
        QTest::newRow("sms") << QStringLiteral("sms:+15550100?body=Unit%2012") << true;
        QTest::newRow("callto") << QStringLiteral("callto:+15550100") << false;
        QTest::newRow("file on a share") << QStringLiteral("file://server/share/run.exe") << false;
        QTest::newRow("UNC path") << QStringLiteral("\\\\server\\share\\run.exe") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("custom program scheme") << QStringLiteral("nelvo-run:calc") << false;
        QTest::newRow("settings scheme") << QStringLiteral("ms-settings:privacy") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.net/x") << false;
        // QUrl reads this as a relative path with an empty scheme, not as a host.
        QTest::newRow("no scheme") << QStringLiteral("example.net/page") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void refusesWhatTheApplicationRefuses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        const QUrl url(address);

        // The plug-in's opener, as registered with an engine.
        nelvo::ViewController controller(
            100, 100, nelvo::EngineProject::fromBaseFolder(QStringLiteral("engine_test_data")));
        QVERIFY(controller.engine());
        registerUrlLauncherPlugin(controller.engine()->registrarForPlugin(kUrlLauncherPluginKey));
        const auto opener = controller.engine()->plugin<UrlLauncher>();
        QVERIFY(opener);

        QCOMPARE(opener->canLaunch(url), allowed);
        QCOMPARE(opener->launch(url), allowed);
        // Comparing whole lists also catches an address handed over twice; canLaunch must add
        // nothing.
        QCOMPARE(m_handlers.opened, allowed ? QList<QUrl>{url} : QList<QUrl>{});

        // The application's one entry point agrees, and never hands a refused address on.
        auto recording = std::make_shared<FakeUrlLauncher>();
        QCOMPARE(launchUrl(recording.get(), url), allowed);
        QCOMPARE(recording->launched, allowed ? QList<QUrl>{url} : QList<QUrl>{});
    }

    void applicationEntryReportsOpenerFailure()
    {
        auto recording = std::make_shared<FakeUrlLauncher>();
        recording->launchAnswer = false;
        // An allowed address, so the false result can come only from the opener. The address is
        // still recorded once, which shows that it was tried and not retried.
        const QUrl url(QStringLiteral("https://example.net/"));
        QVERIFY(!launchUrl(recording.get(), url));
        QCOMPARE(recording->launched, QList<QUrl>{url});
    }

private:
    HandlerRecorder m_handlers;
};

// The .moc include below supplies the meta-object code for Q_OBJECT classes declared in a .cpp.
QTEST_MAIN(TestUrlLauncherPlugin)
#include "tst_url_launcher_plugin.moc"
