// Protection of stored secrets with the per-user key.
#include "platform/credential_protector.h"
#include "platform/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class TestCredentialProtector : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString keyFile() const { return m_dir->filePath(QStringLiteral("sub/credential.key")); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        CredentialProtector::setKeyFileForTest(keyFile());
    }
    void cleanup()
    {
        CredentialProtector::setKeyFileForTest(QString());
        m_dir.reset();
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("token") << QStringLiteral("tok-6f1c2e9a");
        QTest::newRow("empty") << QString();
        QTest::newRow("unicode and json") << QStringLiteral(R"({"realname":"Zoë 日本 🚒","admin_token":"a+b/c="})");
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

    void keyFileIsPrivateAndKept()
    {
        QVERIFY(!QFile::exists(keyFile()));
        const auto sealed = CredentialProtector::protect(QStringLiteral("secret"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        QFile f(keyFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto key = f.readAll();
        f.close();
        // Later uses read the same key instead of making a new one.
        CredentialProtector::protect(QStringLiteral("again"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), key);
        QCOMPARE(CredentialProtector::unprotect(sealed), QStringLiteral("secret"));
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
            QVERIFY(QFile::remove(keyFile()));
        }
        QCOMPARE(CredentialProtector::unprotect(sealed), std::nullopt);
    }

    void damagedKeyFile()
    {
        QDir().mkpath(QFileInfo(keyFile()).absolutePath());
        QFile f(keyFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("short");
        f.close();
        // Protecting must not silently replace the key (it would orphan every stored secret),
        // and opening reports nothing rather than failing the reader.
        QVERIFY_THROWS_EXCEPTION(StorageError, CredentialProtector::protect(QStringLiteral("x")));
        QCOMPARE(CredentialProtector::unprotect(QStringLiteral("nelvo-protected:v1:") + QString(80, QLatin1Char('A'))),
                 std::nullopt);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("short"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialProtector)
#include "test_credential_protector.moc"
