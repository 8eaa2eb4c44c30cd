/*
 * Checks how the theme store loads, switches and saves the chosen theme, and which texts and
 * colours belong to each theme. load reads the stored key and falls back to Fire Night;
 * setSelected switches, notifies its listeners and only then writes. Both are coroutines that the
 * tests run to their end with QCoro::waitFor, so the lines after it see the finished result. Each
 * test starts with a new store and no prefs.json.
 */
#include "backend/nelvo_deployments.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "shell/theme_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

class TestThemeStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<ThemeStore> m_store;
    // Stays null until useShortCode fills it, so a test must call that before it reads current().
    std::unique_ptr<NelvoDeploymentStore> m_deployments;

    // Builds a deployment store with a single entry, so that current() yields the given short code
    // for the subtitle. It uses m_prefs and so needs init to have run.
    void useShortCode(const QString& shortCode)
    {
        NelvoDeployment d;
        d.id = QStringLiteral("test");
        d.shortCode = shortCode;
        m_deployments =
            std::make_unique<NelvoDeploymentStore>(QList<NelvoDeployment>{d}, m_prefs.get());
    }

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("prefs.json")));
        PreferenceStore::setInstanceForTest(m_prefs.get());
        // Not loaded here: the store starts out on Fire Night, and a test that wants the stored
        // key calls load itself.
        m_store = std::make_unique<ThemeStore>(m_prefs.get());
    }
    void cleanup()
    {
        PreferenceStore::setInstanceForTest(nullptr);
        // Both stores were built on m_prefs.get(), so they go before the preference store does.
        m_store.reset();
        m_deployments.reset();
        m_prefs.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("prefs.json")));
    }

    void storedKeyIsParsed_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing stored") << QString() << int(AppThemeOption::fireNight);
        QTest::newRow("empty") << "" << int(AppThemeOption::fireNight);
        QTest::newRow("exact") << "emberDay" << int(AppThemeOption::emberDay);
        // Spaces and tabs around the key are dropped before it is matched.
        QTest::newRow("blanks around") << "  slateNight \t" << int(AppThemeOption::slateNight);
        // Matching is case sensitive, so the capital S makes this an unknown key, and unknown keys
        // give Fire Night.
        QTest::newRow("capital first letter") << "SlateNight" << int(AppThemeOption::fireNight);
        QTest::newRow("unknown") << "neon" << int(AppThemeOption::fireNight);
        QTest::newRow("label is not a key") << "Smoke Day" << int(AppThemeOption::fireNight);
        QTest::newRow("last option") << "smokeDay" << int(AppThemeOption::smokeDay);
    }
    void storedKeyIsParsed()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        // Starting on Smoke Day exposes a load that merely keeps the current theme: it would fail
        // each row except the last, which expects Smoke Day.
        QCoro::waitFor(m_store->setSelected(AppThemeOption::smokeDay)); // something else first
        // The setSelected above has just written a key, so "nothing stored" has to be produced by
        // removing it.
        if (!stored.isNull()) {
            m_prefs->setString(ThemeStore::storageKey, stored);
        } else {
            m_prefs->remove(ThemeStore::storageKey);
        }
        // Created after setSelected so that it counts load's signal alone. The last row expects
        // one signal too, although its theme stays the same.
        QSignalSpy changed(m_store.get(), &ThemeStore::changed);
        QCoro::waitFor(m_store->load());
        QCOMPARE(int(m_store->selected()), expected);
        QCOMPARE(changed.size(), 1);
    }

    // Unlike setSelected, load does not compare with the current theme before it signals: both
    // calls here end on Fire Night and the count is still 2.
    void loadNotifiesEvenWithoutChange()
    {
        QSignalSpy changed(m_store.get(), &ThemeStore::changed);
        QCoro::waitFor(m_store->load());
        QCoro::waitFor(m_store->load());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(m_store->selected(), AppThemeOption::fireNight);
    }

    void sameThemeNeitherNotifiesNorWrites()
    {
        QSignalSpy changed(m_store.get(), &ThemeStore::changed);
        QCoro::waitFor(m_store->setSelected(AppThemeOption::fireNight));
        QCOMPARE(changed.size(), 0);
        // Choosing the default while it is in use leaves no key behind. A later load gives Fire
        // Night all the same, because that is the fallback.
        QVERIFY(!m_prefs->contains(ThemeStore::storageKey));
    }

    void listenersSeeTheNewThemeBeforeTheWrite()
    {
        QList<std::pair<AppThemeOption, std::optional<QString>>> seen;
        // The slot runs directly inside the signal, so each entry records the theme and the stored
        // key as they stood at that moment.
        connect(m_store.get(), &ThemeStore::changed, this, [&]() {
            seen.append({m_store->selected(), m_prefs->getString(ThemeStore::storageKey)});
        });
        QCoro::waitFor(m_store->setSelected(AppThemeOption::slateNight));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().first, AppThemeOption::slateNight);
        QVERIFY(!seen.first().second.has_value()); // not yet written
        QCOMPARE(m_prefs->getString(ThemeStore::storageKey),
                 std::optional(QStringLiteral("slateNight")));
        // Stored in the file, so a new process reads it.
        PreferenceStore reread(m_prefs->filePath());
        ThemeStore next(&reread);
        QCoro::waitFor(next.load());
        QCOMPARE(next.selected(), AppThemeOption::slateNight);
    }

    void failedWriteStillSwitchesTheTheme()
    {
        // A preference file whose folder is a plain file cannot be written.
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore broken(m_dir.filePath(QStringLiteral("blocker/prefs.json")));
        ThemeStore store(&broken);
        QSignalSpy changed(&store, &ThemeStore::changed);
        // Turns the outcome into a bool: true when awaiting setSelected throws StorageError, false
        // when it finishes normally. The capture lives in the lambda object and not in the
        // coroutine, so the lambda is a named local that outlasts waitFor; a temporary could be
        // gone before the coroutine resumes.
        auto attempt = [&store]() -> QCoro::Task<bool> {
            try {
                co_await store.setSelected(AppThemeOption::emberDay);
            } catch (const StorageError&) {
                co_return true;
            }
            co_return false;
        };
        QVERIFY(QCoro::waitFor(attempt()));
        // The switch and its signal come before the write and are not rolled back when it fails,
        // so the running store stays on Ember Day with nothing saved.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store.selected(), AppThemeOption::emberDay);
    }

    void optionTable_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subtitle");
        // QRgb is packed as 0xAARRGGBB, so the leading FF means fully opaque, and the rgba()
        // comparisons cover alpha as well.
        QTest::addColumn<QRgb>("accent");
        QTest::addColumn<QRgb>("top");
        QTest::addColumn<QRgb>("bottom");
        QTest::newRow("fireNight")
            << int(AppThemeOption::fireNight) << "fireNight"
            << "Fire Night"
            << "Classic dark QA look" << 0xFFFF9800u << 0xFF000000u << 0xFF260805u;
        QTest::newRow("slateNight")
            << int(AppThemeOption::slateNight) << "slateNight"
            << "Slate Night"
            << "Cooler dark mode contrast" << 0xFFFAA83Du << 0xFF12171Fu << 0xFF080A0Du;
        QTest::newRow("emberDay") << int(AppThemeOption::emberDay) << "emberDay"
                                  << "Ember Day"
                                  << "Warm light mode for daylight" << 0xFFDB5C29u << 0xFF522E1Fu
                                  << 0xFF331C14u;
        QTest::newRow("smokeDay") << int(AppThemeOption::smokeDay) << "smokeDay"
                                  << "Smoke Day"
                                  << "Neutral light mode" << 0xFF545E6Bu << 0xFF3D4047u
                                  << 0xFF26292Eu;
    }
    void optionTable()
    {
        QFETCH(int, option);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, subtitle);
        QFETCH(QRgb, accent);
        QFETCH(QRgb, top);
        QFETCH(QRgb, bottom);
        // Only the Fire Night subtitle contains the short code, giving "Classic dark QA look"; the
        // other rows expect fixed texts.
        useShortCode(QStringLiteral("QA"));
        const auto o = AppThemeOption(option);
        QCOMPARE(AppThemeOptionX::key(o), key);
        // The mapping must hold both ways, since setSelected writes the key and load has to find
        // the same theme from it.
        QCOMPARE(AppThemeOptionX::fromKey(key), o);
        QCOMPARE(AppThemeOptionX::label(o), label);
        QCOMPARE(AppThemeOptionX::subtitle(o, m_deployments->current().shortCode), subtitle);
        // For the fireNight row this theme is already in use, so the call changes nothing and the
        // colours checked are the store's starting ones.
        QCoro::waitFor(m_store->setSelected(o));
        QCOMPARE(m_store->accent().rgba(), accent);
        QCOMPARE(m_store->backgroundTop().rgba(), top);
        QCOMPARE(m_store->backgroundBottom().rgba(), bottom);
        const ThemeData data = m_store->themeData();
        // The palette draws on the same colours: the window takes the top of the gradient and the
        // highlight takes the accent.
        QCOMPARE(data.palette.color(QPalette::Window).rgba(), top);
        QCOMPARE(data.palette.color(QPalette::Highlight).rgba(), accent);
        // The gradient runs from corner to corner, not straight down: a 50 by 80 rectangle at the
        // origin gives (0, 0) to (50, 80).
        const QLinearGradient g = m_store->backgroundGradient(QRectF(0, 0, 50, 80));
        QCOMPARE(g.start(), QPointF(0, 0));
        QCOMPARE(g.finalStop(), QPointF(50, 80));
        QCOMPARE(g.stops().first().second.rgba(), top);
        QCOMPARE(g.stops().last().second.rgba(), bottom);
    }

    void fireNightSubtitleWithoutShortCode()
    {
        useShortCode(QString());
        // The code is put between two spaces that stay when there is no code, hence the double
        // space in the expected text.
        QCOMPARE(AppThemeOptionX::subtitle(AppThemeOption::fireNight,
                                           m_deployments->current().shortCode),
                 QStringLiteral("Classic dark  look"));
    }
};

QTEST_MAIN(TestThemeStore)
#include "test_theme_store.moc"
