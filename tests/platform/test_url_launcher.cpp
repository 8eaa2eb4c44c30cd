// The link opener: only web, mail, phone and text-message addresses leave the program.
#include "platform/url_launcher.h"

#include <QTest>
#include <stdexcept>

namespace {
// Stands in for the system's opener and keeps each URL handed to it, so a test can tell an address
// that was refused beforehand from one the opener itself turned down.
class RecordingLauncher final : public UrlLauncher {
public:
    QList<QUrl> launched;
    bool answer = true;
    bool fail = false;
    // Says yes to everything, so a refusal seen in these tests cannot come from here.
    bool canLaunch(const QUrl&) override { return true; }
    bool launch(const QUrl& url) override
    {
        // Noted before the throw, so a launch that fails still counts as attempted.
        launched << url;
        if (fail) {
            throw std::runtime_error("opener broke");
        }
        return answer;
    }
};
} // namespace

class TestUrlLauncher : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingLauncher> m_launcher;

private Q_SLOTS:
    // Runs before every data row, so `launched` starts empty and `answer` and `fail` are back at
    // their defaults.
    void init() { m_launcher = std::make_shared<RecordingLauncher>(); }

    void onlyWebMailPhoneAndTextAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://www.example.net/v2/support.php") << true;
        QTest::newRow("http") << QStringLiteral("http://example.net") << true;
        // QUrl lowercases the scheme when it parses, so this arrives as "https".
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://example.net/a") << true;
        QTest::newRow("mailto with subject")
            << QStringLiteral("mailto:admin@example.net?subject=QUARN%20App%20Feedback") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("custom scheme") << QStringLiteral("nelvo-helper://run?cmd=x") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.net/x") << false;
        QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << false;
        QTest::newRow("tel") << QStringLiteral("tel:+15550100") << true;
        QTest::newRow("tel with separators") << QStringLiteral("TEL:+1-555-0100") << true;
        QTest::newRow("sms") << QStringLiteral("sms:+15550100") << true;
        QTest::newRow("sms with body") << QStringLiteral("sms:+15550100?body=Unit%2012") << true;
        QTest::newRow("file on a share") << QStringLiteral("file://server/share/run.exe") << false;
        QTest::newRow("UNC path") << QStringLiteral("\\\\server\\share\\run.exe") << false;
        QTest::newRow("javascript in capitals") << QStringLiteral("JavaScript:alert(1)") << false;
        QTest::newRow("callto") << QStringLiteral("callto:+15550100") << false;
        // Begins with "sms" yet must be refused: the scheme has to match whole, not by its prefix.
        QTest::newRow("smsto") << QStringLiteral("smsto:+15550100") << false;
        // Without a scheme QUrl takes this as a relative path, not as a host.
        QTest::newRow("no scheme") << QStringLiteral("www.example.net") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void onlyWebMailPhoneAndTextAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        const QUrl url(address);
        QCOMPARE(launchUrl(m_launcher.get(), url), opened);
        // The result alone would not do, since false is also what an opener that declines returns;
        // the list shows whether the address got that far.
        QCOMPARE(m_launcher->launched, opened ? QList<QUrl>{url} : QList<QUrl>{});
    }

    void openersAnswerAndErrorReachTheCaller()
    {
        const QUrl url(QStringLiteral("https://example.net"));
        m_launcher->answer = false;
        QCOMPARE(launchUrl(m_launcher.get(), url), false);
        // One entry shows that the false above was the opener's answer, not a refusal of the
        // address.
        QCOMPARE(m_launcher->launched.size(), 1);
        m_launcher->fail = true;
        // The exception must pass through launchUrl, not turn into false.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, launchUrl(m_launcher.get(), url));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestUrlLauncher)
#include "test_url_launcher.moc"
