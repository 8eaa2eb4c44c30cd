/*
 * Checks that typed keys read and write a JSON preference file through a PreferenceStore, falling
 * back to each key's own default. The constant keys are shared by the tests, which pass in the
 * store to use. The file path is shared as well, so it is cleared before each test and each data
 * row.
 */
#include "platform/pref_key.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const PrefKey<QString> kName{u"name"_s, u"none"_s};
const PrefKey<qint64> kBig{u"big"_s, -1};
const PrefKey<int> kSmall{u"small"_s, 7};
const PrefKey<bool> kFlag{u"flag"_s, true};
const PrefKey<double> kRatio{u"ratio"_s, 0.5};
const PrefKey<QStringList> kList{u"list"_s, {u"a"_s}};
} // namespace

class TestPrefKey : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file() const { return m_dir.filePath(u"prefs.json"_s); }

private Q_SLOTS:
    // On the first run there is nothing to remove; the false that QFile::remove then returns is
    // ignored.
    void init() { QFile::remove(file()); }

    void defaultsUntilWritten()
    {
        PreferenceStore store(file());
        QCOMPARE(kName.read(store), u"none"_s);
        QCOMPARE(kBig.read(store), -1);
        QCOMPARE(kSmall.read(store), 7);
        QCOMPARE(kFlag.read(store), true);
        QCOMPARE(kRatio.read(store), 0.5);
        QCOMPARE(kList.read(store), QStringList{u"a"_s});
        QVERIFY(!kFlag.isSet(store));
    }

    // Values reach the file and come back with their type, also in a fresh store; a removed
    // key reads its default again.
    void roundTripThroughTheFile()
    {
        {
            PreferenceStore store(file());
            kName.write(u"Ada"_s, store);
            // Needs more than 32 bits: cut to an int it would come back as 705032704.
            kBig.write(5'000'000'000, store);
            kSmall.write(-3, store);
            kFlag.write(false, store);
            kRatio.write(0.25, store);
            kList.write({u"x"_s, u"y"_s}, store);
        }
        // The first store ended with its block, so these values can't come from its memory.
        PreferenceStore store(file());
        QCOMPARE(kName.read(store), u"Ada"_s);
        QCOMPARE(kBig.read(store), 5'000'000'000);
        QCOMPARE(kSmall.read(store), -3);
        QCOMPARE(kFlag.read(store), false); // a stored false is not the default true
        QVERIFY(kFlag.isSet(store));
        QCOMPARE(kRatio.read(store), 0.25);
        QCOMPARE(kList.read(store), (QStringList{u"x"_s, u"y"_s}));
        kFlag.remove(store);
        QCOMPARE(kFlag.read(store), true);
    }

    // A value stored under the name with another type, or out of the key's range, is not the
    // key's value.
    void foreignValueReadsDefault_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("text where a flag belongs") << uR"({"flag":"false"})"_s;
        QTest::newRow("number where a list belongs") << uR"({"list":3})"_s;
        // The int maximum is 2147483647; a plain narrowing would give -1294967296 instead of the
        // default 7.
        QTest::newRow("int beyond int range") << uR"({"small":3000000000})"_s;
        QTest::newRow("list where text belongs") << uR"({"name":["Ada"]})"_s;
    }
    void foreignValueReadsDefault()
    {
        QFETCH(QString, json);
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json.toUtf8());
        // Closing flushes the text to disk before the store opens the same path.
        f.close();
        PreferenceStore store(file());
        // Each row spoils one key; the other three are absent from the file, so all four must read
        // their defaults.
        QCOMPARE(kFlag.read(store), true);
        QCOMPARE(kList.read(store), QStringList{u"a"_s});
        QCOMPARE(kSmall.read(store), 7);
        QCOMPARE(kName.read(store), u"none"_s);
    }
};

QTEST_MAIN(TestPrefKey)
#include "test_pref_key.moc"
