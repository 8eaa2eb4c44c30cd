// The server's system settings: lenient reading, the cache, refresh and save over the fake backend.
#include "backend/app_config.h"
#include "backend/system_settings_store.h"
#include "support/await.h"
#include "support/backend_test_case.h"

#include <QTest>

// Tests how system settings are read from JSON, kept in preferences, refreshed from the server and
// saved to it. Most tests build the expected snapshot as the defaults plus a few changes and
// compare it whole, so a field that changed by accident fails too. Replies are scripted on the
// fake backend before the store is called, and afterwards the store, the cached text and the
// recorded requests are checked. QtTest uses the function below to print snapshots that differ; it
// returns a qstrdup copy because QtTest frees the text with delete[].
char* toString(const SystemSettingsSnapshot& s)
{
    return qstrdup(s.toJson().dump().c_str());
}

Q_DECLARE_METATYPE(SystemSettingsSnapshot)

// How an expected snapshot differs from the defaults; applied in the test body, where the
// deployment that gives the default mail link is in place.
using Change = std::function<void(SystemSettingsSnapshot&)>;
// Lets a function be a data column, which both addColumn<Change> and QFETCH need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Change)

namespace {
const QString kGet = QStringLiteral("/v2/system_settings_get.php");
const QString kSet = QStringLiteral("/v2/system_settings_set.php");

// The defaults with the mail link of the deployment in use.
SystemSettingsSnapshot defaults()
{
    SystemSettingsSnapshot s;
    s.adText = s.adLoginText = s.adSplashText = SystemSettingsSnapshot::defaultAdText;
    s.adUrl = s.adLoginUrl = s.adSplashUrl = AppConfig::ofRunningApp().adInquiryUrl();
    return s;
}

// Works on a fresh copy of the defaults, so changes made for one expectation cannot leak into
// another.
SystemSettingsSnapshot changed(const Change& change)
{
    auto s = defaults();
    change(s);
    return s;
}

// The values the save tests send. The login text and the login and splash links stay at their
// defaults although the general ones change, so a save that wrongly made the slots follow the
// general ad would be noticed.
SystemSettingsSnapshot edited()
{
    return changed([](SystemSettingsSnapshot& s) {
        s.pagerAlertsEnabled = false;
        s.chatEnabled = false;
        s.adEnabled = true;
        s.adText = QStringLiteral("Sponsor text");
        s.adUrl = QStringLiteral("https://sponsor.example.net");
        s.adLoginEnabled = false;
        s.adSplashText = QStringLiteral("Splash sponsor");
    });
}
} // namespace

class TestSystemSettings : public BackendTestCase {
    Q_OBJECT

    std::unique_ptr<SystemSettingsStore> m_store;

    SystemSettingsStore& store() { return *m_store; }
    // The raw cached text, or nothing if the key was never written. Tests use it to show that a
    // failure left the cache exactly as it was.
    std::optional<QString> cache()
    {
        return m_env->prefs().getString(SystemSettingsStore::cacheKey);
    }
    // An unreadable cache gives a plain snapshot with chat on. The tests that use this expect chat
    // off, so a missing or broken cache cannot pass as a match.
    SystemSettingsSnapshot cachedSnapshot()
    {
        const auto v = JsonRead::parse(cache().value_or(QString()));
        return v ? SystemSettingsSnapshot::fromJson(*v) : SystemSettingsSnapshot{};
    }

private Q_SLOTS:
    // QtTest calls this init for each row, so the base class has to be called by name, and first:
    // the store needs the preferences of the environment it sets up. The store is new each time
    // because it reads its cache only once.
    void init()
    {
        BackendTestCase::init();
        m_store = std::make_unique<SystemSettingsStore>(&m_env->prefs());
    }
    void cleanup()
    {
        // The store was given a pointer to the preferences, so it goes before the base class takes
        // the environment down.
        m_store.reset();
        BackendTestCase::cleanup();
    }

    // ---- reading ----

    void flagReading_data()
    {
        // Both flags are on by default, so a value that cannot be read gives true, as null, a list
        // and "maybe" do. Numbers behave as if the fraction were dropped and only 1 meant on: 0.99
        // becomes 0 and is off, 1.7 becomes 1 and is on, 2 is off. Text is trimmed and read
        // without regard to case, so " NO " is off, yet the text "2" gives true.
        QTest::addColumn<QByteArray>("value"); // JSON, empty for a missing key
        QTest::addColumn<bool>("expected");
        const std::pair<const char*, bool> rows[] = {
            {"false", false}, {"0", false},      {"2", false},       {"-1", false},
            {"0.99", false},  {"\"0\"", false},  {"\"off\"", false}, {"\" NO \"", false},
            {"true", true},   {"1", true},       {"1.7", true},      {"\"1\"", true},
            {"\"on\"", true}, {"\"Yes\"", true}, {"\"2\"", true},    {"\"maybe\"", true},
            {"null", true},   {"", true},        {"[]", true}};
        for (const auto& [value, expected] : rows) {
            // The value doubles as the row name. The empty one, which stands for a missing key,
            // needs a name of its own.
            QTest::newRow(*value ? value : "missing") << QByteArray(value) << expected;
        }
    }
    void flagReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        Json settings = Json::object();
        // An empty value leaves both keys out, so "settings" is an empty object; parsing the empty
        // text would throw.
        if (!value.isEmpty()) {
            settings["chat_enabled"] = Json::parse(value.toStdString());
            settings["pager_alerts_enabled"] = Json::parse(value.toStdString());
        }
        const Json reply{{"settings", settings}};
        const auto s = SystemSettingsSnapshot::fromJson(reply);
        QCOMPARE(s.chatEnabled, expected);
        QCOMPARE(s.pagerAlertsEnabled, expected);
    }

    void readingAReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Change>("change");
        QTest::newRow("no settings object")
            << QByteArray(R"({"success":true})") << Change([](SystemSettingsSnapshot&) {});
        QTest::newRow("settings not an object")
            << QByteArray(R"({"settings":[1,2]})") << Change([](SystemSettingsSnapshot&) {});
        // Slots without a flag of their own take the general one, so a single false switches off
        // all three.
        QTest::newRow("general slot off turns the others off")
            << QByteArray(R"({"settings":{"ad_enabled":false}})")
            << Change([](SystemSettingsSnapshot& s) {
                   s.adEnabled = s.adLoginEnabled = s.adSplashEnabled = false;
               });
        // "maybe" is no usable flag, so the login slot takes the general 0, while the splash slot
        // says "on" and stays on even though the general ad is off.
        QTest::newRow("an unreadable slot flag follows the general one")
            << QByteArray(
                   R"({"settings":{"ad_enabled":0,"ad_login_enabled":"maybe","ad_splash_enabled":"on"}})")
            << Change([](SystemSettingsSnapshot& s) { s.adEnabled = s.adLoginEnabled = false; });
        // The general text is trimmed to "Buy local". The login text is only spaces and the splash
        // text is missing, and both end up with the general one; the links follow in the same way.
        QTest::newRow("blank slot texts follow the general text")
            << QByteArray("{\"settings\":{\"ad_text\":\" Buy local \",\"ad_login_text\":\"  "
                          "\",\"ad_url\":\"https://x.example\"}}")
            << Change([](SystemSettingsSnapshot& s) {
                   s.adText = s.adLoginText = s.adSplashText = QStringLiteral("Buy local");
                   s.adUrl = s.adLoginUrl = s.adSplashUrl = QStringLiteral("https://x.example");
               });
        QTest::newRow("slot values of their own")
            << QByteArray("{\"settings\":{\"ad_splash_text\":\"S\",\"ad_login_url\":\"https://"
                          "l.example\"}}")
            << Change([](SystemSettingsSnapshot& s) {
                   s.adSplashText = QStringLiteral("S");
                   s.adLoginUrl = QStringLiteral("https://l.example");
               });
        // The right to edit is read beside "settings", never from within it. In the next row the
        // text "yes" counts as true.
        QTest::newRow("editable inside settings is not read")
            << QByteArray(R"({"settings":{"editable":true}})")
            << Change([](SystemSettingsSnapshot&) {});
        QTest::newRow("editable beside settings")
            << QByteArray(R"({"editable":"yes","settings":{}})")
            << Change([](SystemSettingsSnapshot& s) { s.editable = true; });
    }
    // The change is applied here and not in the data function, and whole snapshots are compared,
    // so each field a row does not mention must hold its default.
    void readingAReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Change, change);
        QCOMPARE(SystemSettingsSnapshot::fromJson(Json::parse(reply.toStdString())),
                 changed(change));
    }

    void jsonForm()
    {
        const auto s = changed([](SystemSettingsSnapshot& v) { v.editable = true; });
        const auto j = s.toJson();
        // Compares the dumped text, so the order of the keys counts as well as their values. The
        // arg() call with two arguments fills each %1 and %2 in one pass, so a percent sign inside
        // an inserted value is not taken for a placeholder.
        QCOMPARE(
            QString::fromStdString(j.dump()),
            QStringLiteral(
                R"({"settings":{"pager_alerts_enabled":true,"chat_enabled":true,"ad_enabled":true,)"
                R"("ad_text":"%1","ad_url":"%2","ad_login_enabled":true,"ad_login_text":"%1",)"
                R"("ad_login_url":"%2","ad_splash_enabled":true,"ad_splash_text":"%1",)"
                R"("ad_splash_url":"%2"},"editable":true})")
                .arg(SystemSettingsSnapshot::defaultAdText,
                     AppConfig::ofRunningApp().adInquiryUrl()));
        QCOMPARE(SystemSettingsSnapshot::fromJson(j), s);
    }

    // ---- the cache ----

    void loadingTheCache_data()
    {
        // Only an object with a "settings" object inside can switch chat off. The list and the
        // plain text are valid JSON but not snapshots, so they leave the default, as blank or
        // broken text does.
        QTest::addColumn<QString>("cached"); // "<none>" for no value
        QTest::addColumn<bool>("chat");
        QTest::newRow("nothing cached") << "<none>" << true;
        QTest::newRow("blank") << "   " << true;
        QTest::newRow("a list") << R"([{"settings":{"chat_enabled":false}}])" << true;
        QTest::newRow("garbage") << "{settings" << true;
        QTest::newRow("a text") << R"("chat_enabled")" << true;
        QTest::newRow("a snapshot") << R"( {"settings":{"chat_enabled":false}} )" << false;
    }
    void loadingTheCache()
    {
        QFETCH(QString, cached);
        QFETCH(bool, chat);
        if (cached != QStringLiteral("<none>")) {
            m_env->prefs().setString(SystemSettingsStore::cacheKey, cached);
        }
        QVERIFY(!store().loaded);
        awaitTask(store().loadCached());
        // Loading counts as done even when the cache was missing or unreadable.
        QVERIFY(store().loaded);
        QCOMPARE(store().chatEnabled, chat);
        // Read once per process: a cache written later is not taken.
        m_env->prefs().setString(
            SystemSettingsStore::cacheKey,
            QStringLiteral(R"({"settings":{"chat_enabled":"off","pager_alerts_enabled":0}})"));
        awaitTask(store().loadCached());
        QCOMPARE(store().chatEnabled, chat);
        // Needed for the "a snapshot" row, where chat is off already and could not reveal a second
        // read. The later cache also turns pager alerts off, so finding them on shows it was not
        // taken.
        QVERIFY(store().pagerAlertsEnabled);
    }

    // ---- refresh ----

    void refreshWithBlankTokenSendsNothing()
    {
        // Chat is off only in this cache, so finding it off below shows that refresh loads the
        // cache even when it has no token to send.
        m_env->prefs().setString(SystemSettingsStore::cacheKey,
                                 QStringLiteral(R"({"settings":{"chat_enabled":false}})"));
        QVERIFY(!awaitTask(store().refreshIfPossible(QStringLiteral(" \t "))));
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(store().loaded);
        QVERIFY(!store().chatEnabled);
    }

    void refreshAppliesAndCaches()
    {
        // Just two settings are sent, so the rest must come from the defaults, and the login and
        // splash texts follow "From server".
        m_backend.onJson("GET", kGet,
                         Json{{"success", true},
                              {"editable", true},
                              {"settings", {{"chat_enabled", 0}, {"ad_text", "From server"}}}});
        QVERIFY(awaitTask(store().refreshIfPossible(QStringLiteral(" tok "))));
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.last().header("X-Auth-Token"), QByteArray("tok"));
        QVERIFY(m_backend.last().rawQuery.isEmpty());
        const auto expected = changed([](SystemSettingsSnapshot& s) {
            s.chatEnabled = false;
            s.editable = true;
            s.adText = s.adLoginText = s.adSplashText = QStringLiteral("From server");
        });
        QCOMPARE(store().snapshot(), expected);
        // The cache must hold the same snapshot as the store, the right to edit included, so that
        // the next start finds it.
        QCOMPARE(cachedSnapshot(), expected);
    }

    void refreshSwallowsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A refusal can come with status 200 and even carry settings. Its "chat_enabled":false
        // must not reach the store.
        QTest::newRow("refused")
            << 200
            << QByteArray(R"({"success":false,"error":"nope","settings":{"chat_enabled":false}})");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"down"})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    }
    void refreshSwallowsFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The cached value differs from the defaults, so the test can tell keeping the cache from
        // falling back to defaults.
        m_env->prefs().setString(SystemSettingsStore::cacheKey,
                                 QStringLiteral(R"({"settings":{"pager_alerts_enabled":false}})"));
        m_backend.on("GET", kGet, ScriptedReply::text(body, status, "application/json"));
        // The caller learns that what the store holds is not the server's.
        QVERIFY(!awaitTask(store().refreshIfPossible(QStringLiteral("tok"))));
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(store().snapshot(),
                 changed([](SystemSettingsSnapshot& s) { s.pagerAlertsEnabled = false; }));
        // Compared as text: had the store written its snapshot again, all the settings would
        // appear here and not just one.
        QCOMPARE(cache(), QStringLiteral(R"({"settings":{"pager_alerts_enabled":false}})"));
    }

    // ---- save ----

    void saveWithBlankTokenFails()
    {
        // Unlike refresh, which reports false, a save without a token fails with an error the
        // caller can show. Nothing is sent and the store stays as it was.
        QCOMPARE(failureOf(store().save(edited(), QStringLiteral("  "))),
                 QStringLiteral("Exception: Missing token."));
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(store().snapshot(), defaults());
    }

    void saveSendsTheElevenSettingsInOrder()
    {
        m_backend.onJson("POST", kSet,
                         Json{{"success", true}, {"settings", edited().settingsJson()}});
        auto values = edited();
        // Set only in the values passed to save; the expected body below has no "editable" key.
        values.editable = true; // not sent
        awaitTask(store().save(values, QStringLiteral(" tok ")));
        const auto& r = m_backend.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/v2/system_settings_set.php"));
        // Saving sends the trimmed token as a bearer token, whereas the refresh test expects it in
        // X-Auth-Token.
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
        // The login text is expected as the default although the general text is "Sponsor text":
        // slot values go out as they are in the snapshot. Keys are checked in order.
        QCOMPARE(
            QString::fromUtf8(r.body),
            QStringLiteral(
                R"({"pager_alerts_enabled":false,"chat_enabled":false,"ad_enabled":true,)"
                "\"ad_text\":\"Sponsor text\",\"ad_url\":\"https://sponsor.example.net\","
                R"("ad_login_enabled":false,"ad_login_text":"%1","ad_login_url":"%2",)"
                R"("ad_splash_enabled":true,"ad_splash_text":"Splash sponsor","ad_splash_url":"%2"})")
                .arg(SystemSettingsSnapshot::defaultAdText,
                     AppConfig::ofRunningApp().adInquiryUrl()));
    }

    void saveAppliesTheServersAnswer()
    {
        auto answer = edited().settingsJson();
        // The answer differs from what was sent, so the test shows which of the two is kept. The
        // emptied splash text takes the general text of the answer, not the "Splash sponsor" that
        // was sent, while the login text has its own value and stays.
        answer["ad_text"] = "Trimmed by the server";
        answer["ad_splash_text"] = "";
        m_backend.onJson("POST", kSet,
                         Json{{"success", true}, {"editable", true}, {"settings", answer}});
        awaitTask(store().save(edited(), QStringLiteral("tok")));
        auto expected = edited();
        expected.adText = QStringLiteral("Trimmed by the server");
        expected.adSplashText = QStringLiteral("Trimmed by the server");
        expected.editable = true;
        QCOMPARE(store().snapshot(), expected);
        QCOMPARE(cachedSnapshot(), expected);
    }

    void replyWithoutSettingsKeepsWhatWasSent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // These replies all count as success, the last one through "ok" instead of "success". Read
        // as a snapshot they would give the defaults and undo the user's edit, so the values sent
        // are kept and cached.
        QTest::newRow("no settings") << QByteArray(R"({"success":true})");
        QTest::newRow("null settings") << QByteArray(R"({"success":true,"settings":null})");
        QTest::newRow("settings not an object") << QByteArray(R"({"ok":"yes","settings":"saved"})");
    }
    void replyWithoutSettingsKeepsWhatWasSent()
    {
        QFETCH(QByteArray, reply);
        m_backend.on("POST", kSet, ScriptedReply::text(reply, 200, "application/json"));
        awaitTask(store().save(edited(), QStringLiteral("tok")));
        QCOMPARE(store().snapshot(), edited());
        QCOMPARE(cachedSnapshot(), edited());
    }

    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // All three arrive with status 200, so the body alone decides. The server's own error text
        // is used if there is one, a fixed sentence if not, and a body that is not JSON is quoted
        // in the message.
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"error":"Not allowed"})")
                                 << "Exception: Not allowed";
        QTest::newRow("refused without text")
            << 200 << QByteArray(R"({"success":0})") << "Exception: System settings save failed.";
        QTest::newRow("not JSON") << 200 << QByteArray("oops")
                                  << "Exception: System settings save returned non-JSON: oops";
    }
    void failedSaveChangesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_backend.on("POST", kSet, ScriptedReply::text(body, status, "application/json"));
        QCOMPARE(failureOf(store().save(edited(), QStringLiteral("tok"))), error);
        // The values sent must not stay in the store after a failure, and the cache, never written
        // in this test, must still be absent.
        QCOMPARE(store().snapshot(), defaults());
        QCOMPARE(cache(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "test_system_settings.moc"
