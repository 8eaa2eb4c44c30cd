// The keyring's own prompts ("Choose password for new keyring" when the desktop has no default
// keyring yet, the unlock prompt of a locked one), against a Secret Service the test scripts on
// a session bus of its own: the program waits for the person answering, goes on at once when
// they cancel, and leaves no prompt on the screen when it stops waiting.
#include "fake_secret_service.h"
#include "platform/credential_protector.h"
#include "platform/keyring.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace std::chrono_literals;
using Answer = FakeSecretService::Answer;

namespace {
const QString kService = QStringLiteral("Nelvo Alerts");
const QString kEntry = QStringLiteral("credential-key");
const QByteArray kKey(32, 'k');

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode of the file a path names itself, a symbolic link not followed.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777)
                                                                  : mode_t(0);
}
// The start's own patience, kept short here; what matters is that an answer coming after it
// is still taken while a prompt is open.
constexpr auto kDeadline = 500ms;
// The start's own deadline in the prompt table: an unlocked keyring answers well within it on a
// loaded machine (its round trips on the bus took more than 500 ms there), and the answers
// that come after it come well after.
constexpr auto kStartDeadline = 1500ms;
} // namespace

class TestKeyringPrompt : public QObject {
    Q_OBJECT

    // The key as the program's client library stores it, taken from a keyring that needed no
    // prompt; the locked keyring of a test starts with it.
    FakeSecretService::Item m_stored;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus of its own (run under dbus-run-session)");
        FakeSecretService keyring({});
        QVERIFY(keyring.isRegistered());
        const auto written = Keyring::write(kService, kEntry, kKey, 20s, 20s);
        QVERIFY2(written.status == Keyring::Status::Done, qPrintable(written.detail));
        QCOMPARE(keyring.items().size(), 1);
        m_stored = keyring.items().first();
        QCOMPARE(m_stored.value.isEmpty(), false);
    }

    // The next case's keyring takes the bus name only once the last one has let go of it, and
    // the client has heard that it went: otherwise it may still address the keyring that left.
    void cleanup()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QTRY_VERIFY(!bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        QCoreApplication::processEvents();
    }

    void promptsAreAnsweredOrClosed_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("answer"); // Answer
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<int>("promptDeadlineMs");
        QTest::addColumn<bool>("done");     // stored, or found
        QTest::addColumn<int>("dismissed"); // prompts the program closed itself

        QTest::newRow("no keyring yet: a password chosen after the start's deadline")
            << true << false << false << int(Answer::Accept) << 3000 << 20000 << true << 0;
        QTest::newRow("no keyring yet: the prompt cancelled")
            << true << false << false << int(Answer::Cancel) << 200 << 20000 << false << 0;
        QTest::newRow("no keyring yet: nobody answers")
            << true << false << false << int(Answer::Never) << 0 << 3000 << false << 1;
        QTest::newRow("locked keyring: unlocked after the start's deadline")
            << false << true << true << int(Answer::Accept) << 3000 << 20000 << true << 0;
        QTest::newRow("locked keyring: the prompt cancelled")
            << false << true << true << int(Answer::Cancel) << 200 << 20000 << false << 0;
        QTest::newRow("locked keyring: nobody answers")
            << false << true << true << int(Answer::Never) << 0 << 3000 << false << 1;
        QTest::newRow("unlocked keyring: no prompt")
            << false << true << false << int(Answer::Never) << 0 << 3000 << true << 0;
    }
    void promptsAreAnsweredOrClosed()
    {
        QFETCH(bool, writing);
        QFETCH(bool, hasDefault);
        QFETCH(bool, locked);
        QFETCH(int, answer);
        QFETCH(int, answerAfterMs);
        QFETCH(int, promptDeadlineMs);
        QFETCH(bool, done);
        QFETCH(int, dismissed);
        FakeSecretService keyring({hasDefault, locked, static_cast<Answer>(answer), answerAfterMs});
        QVERIFY(keyring.isRegistered());
        if (!writing) {
            keyring.addItem(m_stored.attributes, m_stored.value);
        }

        QElapsedTimer clock;
        clock.start();
        const std::chrono::milliseconds promptDeadline(promptDeadlineMs);
        const Keyring::Result result =
            writing ? Keyring::write(kService, kEntry, kKey, kStartDeadline, promptDeadline)
                    : Keyring::read(kService, kEntry, kStartDeadline, promptDeadline);
        const qint64 elapsed = clock.elapsed();
        qInfo() << "after" << elapsed << "ms:" << result.detail << keyring.calls();

        QCOMPARE(result.status, done ? Keyring::Status::Done : Keyring::Status::Unavailable);
        if (done && !writing) {
            QCOMPARE(result.data, kKey);
        }
        if (writing) {
            QCOMPARE(keyring.items().size(), done ? 1 : 0);
        }
        // No prompt is left on the screen: answered, cancelled, or closed by the program when
        // it stopped waiting; and nothing is stored once it has gone on without the keyring.
        QTRY_COMPARE(keyring.dismissals(), dismissed);
        QCOMPARE(keyring.openPrompts(), 0);
        if (!done && writing) {
            QCOMPARE(keyring.items().size(), 0);
            QVERIFY(!keyring.calls().contains(QStringLiteral("Collection.CreateItem")));
        }
        if (answer == int(Answer::Accept)) {
            // The answer came after the start's own deadline, and was waited for.
            QVERIFY2(elapsed > kStartDeadline.count(), qPrintable(QString::number(elapsed)));
        } else if (answer == int(Answer::Cancel)) {
            // A cancelled prompt ends the wait at once, well before the prompt's deadline.
            QVERIFY2(elapsed < promptDeadlineMs / 2, qPrintable(QString::number(elapsed)));
        }
    }

    // A keyring that stores the key only after the caller stopped waiting for it: what was
    // sealed meanwhile is opened at the next start, from the key the keyring then holds, and
    // one key is kept.
    void aLateKeyringWriteLeavesOneKey()
    {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("credential.key"));
        const QString entry = QStringLiteral("late-write");
        FakeSecretService keyring({true, false, Answer::Accept, 0, 1500});
        QVERIFY(keyring.isRegistered());
        const auto restore = qScopeGuard([] {
            CredentialProtector::setKeyringDeadlineForTest(0ms);
            CredentialProtector::setKeyFileForTest(QString());
        });
        CredentialProtector::setKeyFileForTest(keyFile, entry);
        CredentialProtector::setKeyringDeadlineForTest(kDeadline);
        const QString sealed = CredentialProtector::protect(QStringLiteral("tok-late"));
        QVERIFY(keyring.items().isEmpty()); // the caller went on without the keyring
        QTRY_COMPARE_WITH_TIMEOUT(keyring.items().size(), 1, 20000);

        // The next start: nothing in memory.
        CredentialProtector::setKeyFileForTest(keyFile, entry);
        CredentialProtector::setKeyringDeadlineForTest(20s);
        QCOMPARE(CredentialProtector::unprotect(sealed), std::optional(QStringLiteral("tok-late")));
        QCOMPARE(keyring.items().size(), 1);
        QVERIFY2(!QFile::exists(keyFile), "a second copy of the key is left in the file");
    }

    // A cancelled prompt is noted beside the key file so that the next start does not ask
    // again. The note is a file of the profile's own, readable by its owner only: whatever
    // stood at its name (a symbolic link to another file) is replaced, never written through.
    void theDeclinedNoteIsAFileOfItsOwn_data()
    {
        QTest::addColumn<bool>("linkFirst");
        QTest::addColumn<bool>("keyFileFirst");
        QTest::newRow("nothing at its name") << false << false;
        QTest::newRow("a symbolic link at its name") << true << false;
        // A link is not a note of this profile's: the keyring is still asked.
        QTest::newRow("a symbolic link at its name, a key file beside it") << true << true;
    }
    void theDeclinedNoteIsAFileOfItsOwn()
    {
        QFETCH(bool, linkFirst);
        QFETCH(bool, keyFileFirst);
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("credential.key"));
        const QString note = keyFile + QStringLiteral(".keyring-declined");
        const QString other = dir.filePath(QStringLiteral("other.conf"));
        const QByteArray otherText = "another program's settings\n";
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(otherText);
        }
        QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ReadGroup | QFile::ReadOther));
        if (linkFirst) {
            QVERIFY(QFile::link(other, note));
        }
        if (keyFileFirst) {
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kKey);
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        FakeSecretService keyring({false, false, Answer::Cancel, 100});
        QVERIFY(keyring.isRegistered());
        const auto restore = qScopeGuard([] {
            CredentialProtector::setKeyringDeadlineForTest(0ms);
            CredentialProtector::setKeyFileForTest(QString());
        });
        const QString entry = QStringLiteral("declined-note");
        CredentialProtector::setKeyFileForTest(keyFile, entry);
        CredentialProtector::setKeyringDeadlineForTest(kDeadline);
        const QString sealed = CredentialProtector::protect(QStringLiteral("tok-declined"));
        QVERIFY(keyring.items().isEmpty());
        QVERIFY2(keyring.calls().contains(QStringLiteral("Prompt.Prompt")),
                 qPrintable(keyring.calls().join(u' ')));

        QCOMPARE(readAll(other), otherText);
        QCOMPARE(modeOf(other), mode_t(0644));
        const QFileInfo written(note);
        QVERIFY2(!written.isSymLink(), "the note was written through a symbolic link");
        QVERIFY(written.isFile());
        QCOMPARE(modeOf(note), mode_t(0600));
        QVERIFY(!readAll(note).isEmpty());
        QVERIFY(!QFile::exists(note + QStringLiteral(".new")));

        // The next start reads the key from the file without putting the question again.
        const auto asked = keyring.calls().size();
        CredentialProtector::setKeyFileForTest(keyFile, entry);
        QCOMPARE(CredentialProtector::unprotect(sealed),
                 std::optional(QStringLiteral("tok-declined")));
        QCOMPARE(keyring.calls().size(), asked);
    }
};

QTEST_GUILESS_MAIN(TestKeyringPrompt)
#include "test_keyring_prompt.moc"
