// While the desktop keyring asks its own question (an unlock, a new keyring's password), the
// window goes on: timers fire, the splash and the sign-in screen say what they wait for, and the
// session is opened or stored once the person at the desktop has answered. Against a keyring the
// test scripts on a session bus of its own.
#include "../platform/fake_secret_service.h"
#include "backend/nelvo_session_storage.h"
#include "platform/credential_protector.h"
#include "platform/errors.h"
#include "shell/boot_gate_logic.h"
#include "shell/login.h"
#include "shell/main.h"
#include "shell/splash_screen.h"
#include "shell/tabs.h"
#include "support/await.h"
#include "support/screen_fixture.h"
#include "ui/progress_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Answer = FakeSecretService::Answer;
using ojson = nlohmann::ordered_json;

namespace {
const QString kEntry = u"keyring-wait"_s;
const QString kWaiting = u"Waiting for the desktop keyring…"_s;
// Long enough that nothing ends the prompt before the test has seen the window go on; the test
// answers it itself once it has.
constexpr int kAnswerAfterMs = 30000;

ojson userJson(qint64 id, int level)
{
    return ojson{{"id", id}, {"login", "eve"}, {"userlevel", level}, {"realname", "Eve"}};
}

bool shows(const QWidget* root, const QString& text)
{
    for (QString drawn : WidgetHelpers::labelTexts(root)) {
        if (drawn.replace(u'\n', u' ') == text) {
            return true;
        }
    }
    return false;
}
} // namespace

class TestKeyringWait : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;
    QString m_keyFile;
    // The key as the keyring stores it, after a first run stored a session sealed with it.
    FakeSecretService::Item m_stored;

    // A first run: the keyring takes the key without asking, and a session is stored sealed.
    void storeASealedSession()
    {
        FakeSecretService first({});
        QVERIFY(first.isRegistered());
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
        // As the sign-in does, the key is fetched before the session is sealed with it.
        CredentialProtector::loadKey().waitForFinished();
        const ZelUser eve = ZelUser::fromJson(userJson(7, 3));
        NelvoSessionStorage::saveAuthenticatedUser(m_f->env.prefs(), u"tok-7"_s, eve);
        m_f->env.prefs().setBool(BootGateLogic::welcomeGateSeenKeyForUser(7), true);
        QCOMPARE(first.items().size(), 1);
        m_stored = first.items().first();
        // This start has nothing in memory.
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus of its own (run under dbus-run-session)");
    }
    void init()
    {
        m_f = std::make_unique<ScreenFixture>();
        m_keyFile = QDir(m_f->env.dir()).filePath(u"credential.key"_s);
        m_f->backend.onJson("GET", u"/v2/auth_me.php"_s,
                            ojson{{"success", true}, {"user", userJson(7, 3)}});
        m_f->backend.onJson("GET", u"/v2/important_notices_list.php"_s, ojson::array());
        m_f->backend.onJson("POST", u"/v2/nelvo_app_event.php"_s, ojson{{"ok", true}});
    }
    void cleanup()
    {
        m_f.reset();
        CredentialProtector::setKeyringDeadlineForTest(0ms);
        CredentialProtector::setKeyFileForTest(QString());
    }

    // The stored session is opened with the key of a locked keyring: the window's timers fire
    // while the unlock prompt is open, and the session is restored once it is answered.
    void restoreGoesOnWhileTheKeyringAsks()
    {
        storeASealedSession();
        FakeSecretService keyring({true, true, Answer::Accept, kAnswerAfterMs});
        QVERIFY(keyring.isRegistered());
        keyring.addItem(m_stored.attributes, m_stored.value);

        bool tickedWhileAsked = false;
        QTimer tick;
        tick.setInterval(20);
        connect(&tick, &QTimer::timeout, this,
                [&] { tickedWhileAsked = tickedWhileAsked || keyring.openPrompts() == 1; });
        tick.start();
        BootGateLogic gate(m_f->env.prefs(), AppSession::I(), m_f->env.deployments());
        auto restore = gate.restore();
        QTRY_VERIFY_WITH_TIMEOUT(tickedWhileAsked, 10000);
        QVERIFY(gate.isLoading());
        keyring.answerOpenPrompts(Answer::Accept);
        awaitTask(std::move(restore));

        QCOMPARE(gate.outcome(), BootGateLogic::Outcome::Confirmed);
        const auto checks = m_f->backend.requestsTo(u"/v2/auth_me.php"_s);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().header("Authorization"), QByteArray("Bearer tok-7"));
        QCOMPARE(keyring.openPrompts(), 0);
    }

    // The start says that it waits for the keyring while its prompt is open, and goes on to the
    // restored session once it is answered.
    void startSaysItWaitsForTheKeyring()
    {
        storeASealedSession();
        FakeSecretService keyring({true, true, Answer::Accept, kAnswerAfterMs});
        QVERIFY(keyring.isRegistered());
        keyring.addItem(m_stored.attributes, m_stored.value);

        const QPointer gate = new BootGate(m_f->services());
        m_f->nav->push(gate);
        QTRY_VERIFY_WITH_TIMEOUT(shows(gate, kWaiting) && keyring.openPrompts() == 1, 10000);
        // Past the splash's time, the page that follows it says the same.
        auto* splash = qobject_cast<SplashScreen*>(gate->content());
        QVERIFY(splash);
        splash->timer()->setInterval(1ms);
        splash->timer()->start();
        QTRY_COMPARE(gate->shown(), BootGate::Shown::Loading);
        QTRY_VERIFY(shows(gate, kWaiting));

        keyring.answerOpenPrompts(Answer::Accept);
        QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), BootGate::Shown::TabShell, 10000);
        QVERIFY(!shows(gate, kWaiting));
        QCOMPARE(gate->logic().outcome(), BootGateLogic::Outcome::Confirmed);
    }

    // A first sign-in on a desktop without a keyring yet: the keyring asks for the new keyring's
    // password, the sign-in screen says that it waits for it, and the session is stored once it
    // is answered, sealed with the key the keyring keeps.
    void signInSaysItWaitsForTheKeyring()
    {
        FakeSecretService keyring({false, false, Answer::Accept, kAnswerAfterMs});
        QVERIFY(keyring.isRegistered());
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
        m_f->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                            ojson{{"success", true}, {"token", "tok-7"}, {"user", userJson(7, 3)}});
        const QPointer screen = new LoginScreen(m_f->services());
        m_f->nav->push(screen);
        screen->loginField()->setText(u"eve"_s);
        screen->passwordField()->setText(u"pw"_s);
        screen->signInButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(shows(screen, kWaiting) && keyring.openPrompts() == 1, 10000);
        QVERIFY(screen);
        QCOMPARE(m_f->nav->top(), screen);

        keyring.answerOpenPrompts(Answer::Accept);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TabsRoot*>(m_f->nav->top()), 10000);
        QCOMPARE(keyring.items().size(), 1);
        // The next start opens it with the keyring's key, fetched as a start does.
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
        CredentialProtector::loadKey().waitForFinished();
        QCOMPARE(NelvoSessionStorage::readToken(m_f->env.prefs()), u"tok-7"_s);
        QVERIFY(!QFile::exists(m_keyFile));
    }

    // While the keyring's prompt is open for the key's fetch, the window's thread neither waits
    // behind it nor puts a question of its own: what needs the key there fails at once, the
    // prompt stays as it was, and once answered the key serves from memory.
    void theWindowNeverWaitsBehindTheKeyring()
    {
        FakeSecretService keyring({false, false, Answer::Accept, kAnswerAfterMs});
        QVERIFY(keyring.isRegistered());
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
        QFuture<void> fetch = CredentialProtector::loadKey();
        QTRY_COMPARE_WITH_TIMEOUT(keyring.openPrompts(), 1, 10000);
        const QStringList asked = keyring.calls();
        QVERIFY_THROWS_EXCEPTION(StorageError, CredentialProtector::protect(u"tok-7"_s));
        // A value sealed by an earlier start, long enough to be opened with the key.
        const QString stored = u"nelvo-protected:v1:"_s + QString(64, u'A');
        QCOMPARE(CredentialProtector::unprotect(stored), std::nullopt);
        QCOMPARE(keyring.openPrompts(), 1);
        QCOMPARE(keyring.calls(), asked);

        keyring.answerOpenPrompts(Answer::Accept);
        QTRY_VERIFY_WITH_TIMEOUT(fetch.isFinished(), 10000);
        const QString sealed = CredentialProtector::protect(u"tok-7"_s);
        QCOMPARE(CredentialProtector::unprotect(sealed), std::optional(u"tok-7"_s));
        QCOMPARE(keyring.items().size(), 1);
    }

    // A fetch that failed (the keyring declined, and no key file can be written) is not tried
    // again on the window's thread: no second question, no wait.
    void aFailedFetchIsNotAskedAgainByTheWindow()
    {
        FakeSecretService keyring({false, false, Answer::Cancel, 0});
        QVERIFY(keyring.isRegistered());
        // A file where the key file's folder would be: nothing can be written under it.
        const QString blocked = QDir(m_f->env.dir()).filePath(u"blocked"_s);
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CredentialProtector::setKeyFileForTest(blocked + u"/credential.key"_s, kEntry);
        CredentialProtector::loadKey().waitForFinished();
        QVERIFY(!CredentialProtector::hasKey());
        QVERIFY(!keyring.calls().isEmpty());
        const QStringList asked = keyring.calls();

        QVERIFY_THROWS_EXCEPTION(StorageError, CredentialProtector::protect(u"tok-7"_s));
        QCOMPARE(keyring.calls(), asked);
        QCOMPARE(keyring.openPrompts(), 0);
    }

    // Where nobody gives the keyring (its prompt cancelled, or left unanswered), the key goes to
    // the key file, and the next start of this profile takes it from there without asking the
    // keyring again or waiting on it: what the first start sealed opens at once.
    void aDeclinedKeyringIsNotAskedAtEveryStart_data()
    {
        QTest::addColumn<int>("answer"); // Answer
        QTest::newRow("the prompt cancelled") << int(Answer::Cancel);
        QTest::newRow("nobody answers") << int(Answer::Never);
    }
    void aDeclinedKeyringIsNotAskedAtEveryStart()
    {
        QFETCH(int, answer);
        FakeSecretService keyring({false, false, static_cast<Answer>(answer), 0});
        QVERIFY(keyring.isRegistered());
        // A prompt nobody answers is given up on after a second here, not two minutes.
        CredentialProtector::setKeyringDeadlineForTest(500ms, 1s);
        CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
        CredentialProtector::loadKey().waitForFinished();
        QVERIFY(CredentialProtector::hasKey());
        QTRY_COMPARE(keyring.openPrompts(), 0);
        QVERIFY(keyring.items().isEmpty());
        const QString sealed = CredentialProtector::protect(u"tok-7"_s);
        QVERIFY(!sealed.contains(u"tok-7"_s));
        QFile key(m_keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll().size(), 32);
        key.close();
        QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        for (int start = 0; start < 2; ++start) {
            CredentialProtector::setKeyFileForTest(m_keyFile, kEntry);
            const QStringList asked = keyring.calls();
            CredentialProtector::loadKey().waitForFinished();
            QCOMPARE(CredentialProtector::unprotect(sealed), std::optional(u"tok-7"_s));
            QCOMPARE(keyring.calls(), asked);
        }
    }
};

QTEST_MAIN(TestKeyringWait)
#include "test_keyring_wait.moc"
