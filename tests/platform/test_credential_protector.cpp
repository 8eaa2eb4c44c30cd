// Protection of stored secrets with the per-user key.
// Runs twice: beside a keyring of its own (tests/platform/with_keyring.sh sets
// NELVO_TEST_KEYRING) and with no keyring reachable, where the key file serves.
#include "platform/credential_protector.h"
#include "platform/errors.h"
#include "platform/keyring.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
const QString kService = QStringLiteral("Nelvo Alerts");
// The test's own look-ups wait on a real keyring on a machine that may be loaded; only the
// program's own deadline is under test.
constexpr auto kLookUpDeadline = 30s;

bool withKeyring()
{
    return qEnvironmentVariableIsSet("NELVO_TEST_KEYRING");
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions perms)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(f.setPermissions(perms));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestCredentialProtector : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Every test asks the keyring first, as the program does, under an entry of its own.
    QString m_entry;
    QString keyFile() const { return m_dir->filePath(QStringLiteral("sub/credential.key")); }
    // The program starting again: the key is read anew. Beside a real keyring the program's
    // requests get the test's patience, as the test's own look-ups do: a keyring slowed by a
    // loaded machine would otherwise send the key to the key file, which is a different test.
    void restart()
    {
        CredentialProtector::setKeyFileForTest(keyFile(), m_entry);
        if (withKeyring()) {
            CredentialProtector::setKeyringDeadlineForTest(kLookUpDeadline);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        qInfo() << (withKeyring() ? "with a keyring" : "without a keyring");
        if (withKeyring()) {
            // A process's first request also sets up its own end (the keyring thread, the client
            // library, its bus connection and session), which a loaded machine can stretch past
            // the program's deadline. That is done here, with time to spare, so that the tests
            // meet a keyring that is ready, as a desktop session's is.
            const auto first =
                Keyring::read(kService, QStringLiteral("readiness-probe"), kLookUpDeadline);
            QVERIFY2(first.status != Keyring::Status::Unavailable, qPrintable(first.detail));
        }
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_entry = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        restart();
    }
    void cleanup()
    {
        CredentialProtector::setKeyringDeadlineForTest(0ms);
        CredentialProtector::setKeyFileForTest(QString());
        m_dir.reset();
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("token") << QStringLiteral("tok-6f1c2e9a");
        QTest::newRow("empty") << QString();
        QTest::newRow("unicode and json")
            << QStringLiteral(R"({"realname":"Zoë 日本 🚒","admin_token":"a+b/c="})");
        QTest::newRow("long") << QString(4000, QLatin1Char('x'));
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        const auto sealed = CredentialProtector::protect(plain);
        QVERIFY(CredentialProtector::isProtected(sealed));
        if (!plain.isEmpty()) {
            QVERIFY(!sealed.contains(plain));
        }
        QCOMPARE(CredentialProtector::unprotect(sealed), plain);
        // A fresh nonce every time: equal secrets must not give equal stored texts.
        QVERIFY(CredentialProtector::protect(plain) != sealed);
    }

    void keyIsKeptWhereItBelongs()
    {
        QVERIFY(!QFile::exists(keyFile()));
        const auto sealed = CredentialProtector::protect(QStringLiteral("secret"));
        QByteArray key;
        if (withKeyring()) {
            // Nothing beside the preference file: the key is in the keyring.
            QVERIFY(!QFile::exists(keyFile()));
            const auto found = Keyring::read(kService, m_entry, kLookUpDeadline);
            QCOMPARE(found.status, Keyring::Status::Done);
            key = found.data;
        } else {
            QCOMPARE(modeOf(keyFile()), mode_t(0600));
            key = readFile(keyFile());
        }
        QCOMPARE(key.size(), 32);
        // A later start reads the same key instead of making a new one.
        restart();
        CredentialProtector::protect(QStringLiteral("again"));
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("secret"));
        if (withKeyring()) {
            QCOMPARE(Keyring::read(kService, m_entry, kLookUpDeadline).data, key);
        } else {
            QCOMPARE(readFile(keyFile()), key);
        }
    }

    void existingKeyFileIsUsed()
    {
        // A key file from a start without a keyring (or from an earlier version).
        const QByteArray key(32, 'k');
        writeFile(keyFile(), key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        CredentialProtector::setKeyFileForTest(keyFile()); // the file alone
        const auto sealed = CredentialProtector::protect(QStringLiteral("kept"));
        QCOMPARE(readFile(keyFile()), key);
        restart();
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("kept"));
        if (withKeyring()) {
            // Moved into the keyring, and no longer lying beside the preference file.
            QCOMPARE(Keyring::read(kService, m_entry, kLookUpDeadline).data, key);
            QVERIFY(!QFile::exists(keyFile()));
        } else {
            QCOMPARE(readFile(keyFile()), key);
        }
    }

    void looseKeyFileIsTightened_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("readable by all") << 0644;
        QTest::newRow("readable by the group") << 0640;
        QTest::newRow("writable by others") << 0602;
    }
    void looseKeyFileIsTightened()
    {
        QFETCH(int, mode);
        CredentialProtector::setKeyFileForTest(keyFile()); // the file alone
        const auto sealed = CredentialProtector::protect(QStringLiteral("secret"));
        const auto key = readFile(keyFile());
        QCOMPARE(::chmod(QFile::encodeName(keyFile()).constData(), mode_t(mode)), 0);
        CredentialProtector::setKeyFileForTest(keyFile());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("readable by others")));
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("secret"));
        QCOMPARE(modeOf(keyFile()), mode_t(0600));
        QCOMPARE(readFile(keyFile()), key);
    }

    void plainValueReadsUnchanged_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("token") << QStringLiteral("abc123");
        QTest::newRow("empty") << QString();
        QTest::newRow("json") << QStringLiteral(R"({"id":1})");
        QTest::newRow("marker cut short") << QStringLiteral("nelvo-protected:v1");
        QTest::newRow("marker not at the start") << QStringLiteral(" nelvo-protected:v1:AAAA");
    }
    void plainValueReadsUnchanged()
    {
        QFETCH(QString, stored);
        QVERIFY(!CredentialProtector::isProtected(stored));
        QCOMPARE(CredentialProtector::unprotect(stored), stored);
    }

    void damagedValueGivesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no payload") << QStringLiteral("empty");
        QTest::newRow("not base64") << QStringLiteral("garbage");
        QTest::newRow("cut short") << QStringLiteral("truncate");
        QTest::newRow("one character changed") << QStringLiteral("flip");
        QTest::newRow("another key") << QStringLiteral("new-key");
    }
    void damagedValueGivesNothing()
    {
        QFETCH(QString, damage);
        const QString marker = QStringLiteral("nelvo-protected:v1:");
        QString sealed = CredentialProtector::protect(QStringLiteral("a secret of some length"));
        if (damage == QStringLiteral("empty")) {
            sealed = marker;
        } else if (damage == QStringLiteral("garbage")) {
            sealed = marker + QStringLiteral("%%% not base64 %%%");
        } else if (damage == QStringLiteral("truncate")) {
            sealed = marker + QStringLiteral("AAAAAAAA");
        } else if (damage == QStringLiteral("flip")) {
            const auto at = marker.size() + 30; // inside the sealed text, past the nonce
            sealed[at] = sealed[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        } else {
            // Another user's key, or one lost with a profile.
            CredentialProtector::setKeyFileForTest(m_dir->filePath(QStringLiteral("other.key")));
        }
        CredentialProtector::takeOpenFailure();
        QCOMPARE(CredentialProtector::unprotect(sealed), std::nullopt);
        QVERIFY(CredentialProtector::takeOpenFailure());
        QCOMPARE(CredentialProtector::takeOpenFailure(), std::nullopt);
    }

    void damagedKeyFileIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("short");
        QTest::newRow("too long") << QByteArray(33, 'k');
    }
    void damagedKeyFileIsReplaced()
    {
        QFETCH(QByteArray, content);
        CredentialProtector::setKeyFileForTest(keyFile()); // the file alone
        const auto sealed = CredentialProtector::protect(QStringLiteral("before"));
        writeFile(keyFile(), content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        restart();
        // A new key is made instead of failing every sign-in until the file is deleted by hand.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged")));
        const auto fresh = CredentialProtector::protect(QStringLiteral("after"));
        QCOMPARE(CredentialProtector::unprotect(fresh), QStringLiteral("after"));
        // What the old key protected is lost, and the reason says so once.
        QCOMPARE(CredentialProtector::unprotect(sealed), std::nullopt);
        const auto reason = CredentialProtector::takeOpenFailure();
        QVERIFY(reason && reason->contains(QStringLiteral("replaced")));
        QCOMPARE(CredentialProtector::unprotect(sealed), std::nullopt);
        restart();
        QCOMPARE(CredentialProtector::unprotect(fresh), QStringLiteral("after"));
        if (!withKeyring()) {
            QCOMPARE(readFile(keyFile()).size(), 32);
            QCOMPARE(modeOf(keyFile()), mode_t(0600));
        }
    }
    // With no session bus no keyring can answer: the key file serves at once, and the keyring's
    // client library is not loaded into the program only to find that out.
    void noSessionBusLeavesTheKeyringLibraryUnloaded()
    {
        if (withKeyring()) {
            QSKIP("runs beside a session bus");
        }
        QElapsedTimer clock;
        clock.start();
        const auto found = Keyring::read(kService, m_entry, 3s);
        QCOMPARE(found.status, Keyring::Status::Unavailable);
        QCOMPARE(found.detail, QStringLiteral("no session bus"));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libsecret"));
        const auto sealed = CredentialProtector::protect(QStringLiteral("y"));
        QCOMPARE(readFile(keyFile()).size(), 32);
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("y"));
    }
    // Last: the keyring job that never ends holds up every later one in this process.
    void hungKeyringDoesNotHoldUpTheStart()
    {
        if (withKeyring()) {
            QSKIP("needs a session bus of its own");
        }
        // A bus that takes the connection into its backlog and never says a word. Left to
        // itself the bus library waits for its greeting without end; the program's deadline,
        // one second here, is what must end the wait, and ten seconds leave a loaded machine
        // room for the rest.
        CredentialProtector::setKeyringDeadlineForTest(1s);
        QLocalServer bus;
        const auto socket = m_dir->filePath(QStringLiteral("bus"));
        QVERIFY(bus.listen(socket));
        const auto before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
        QElapsedTimer clock;
        clock.start();
        const auto sealed = CredentialProtector::protect(QStringLiteral("x"));
        const auto elapsed = clock.elapsed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        // The key file served instead.
        QCOMPARE(readFile(keyFile()).size(), 32);
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialProtector)
#include "test_credential_protector.moc"
