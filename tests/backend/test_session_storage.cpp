// The stored sign-in, scoped by deployment, and the in-memory session's role checks.
#include "backend/app_session.h"
#include "backend/nelvo_session_storage.h"
#include "backend/system_settings_store.h"
#include "platform/clock.h"
#include "platform/credential_protector.h"
#include "support/test_env.h"

#include <QTest>

namespace {
// Checks how a sign-in is written to preferences under keys scoped by deployment and read back,
// and how the in-memory session answers questions about roles. The storage tests save a user or
// plant raw values, then compare the keys left behind and what the readers return. The session
// tests set a token or user on the one AppSession and look at its answers. Environment, clock
// source, store instances and that session are state shared by the tests, so init and cleanup run
// around each data row. The fixed time ends in 123 ms, so a login time cut to whole seconds would
// show.
const qint64 kNow = 1718000000123;

// The values make a lost or altered field visible. The real name is padded because the reader is
// expected to trim it, level 4 differs from the reader's default of 3, and the admin token holds
// the word SECRET, which the protection test searches for in stored text.
ZelUser sampleUser()
{
    ZelUser u;
    u.id = 314;
    u.login = QStringLiteral("dispatch7");
    u.realname = QStringLiteral("  Zoë Example ");
    u.userlevel = 4;
    u.canUseMediaPortal = true;
    u.canUseChat = false;
    u.adminToken = QStringLiteral("adm-SECRET-99");
    return u;
}

// The deployment store is given the same preferences, so keys with the "nelvo.deployments." prefix
// are left out to keep them from upsetting the key comparisons. Returning a set makes key order
// irrelevant and lets one state be subtracted from another.
QSet<QString> sessionKeys(const PreferenceStore& prefs)
{
    QSet<QString> out;
    for (const auto& k : prefs.keys()) {
        if (!k.startsWith(QStringLiteral("nelvo.deployments."))) {
            out << k;
        }
    }
    return out;
}

// The keys that one save is expected to write. The suffix "__east" gives "QUARN_USER__east" and so
// on, while an empty suffix gives the unscoped names. A key added to the save must be added here
// too, or the comparison in scopedAndLegacyKeys fails.
QSet<QString> keysOf(const QString& suffix)
{
    QSet<QString> out;
    for (const char* base : {"QUARN_USER", "QUARN_LOGIN_AT", "QUARN_LOGIN", "QUARN_USER_ID",
                             "QUARN_USERLEVEL", "QUARN_REALNAME", "dispatcher_id", "QUARN_TOKEN"}) {
        out << QString::fromLatin1(base) + suffix;
    }
    return out;
}

// Puts a value of the JSON type given (text or integer) under a key.
void put(PreferenceStore& prefs, const QString& key, const Json& value)
{
    // Whatever is not an integer is taken as text, so a row holding a boolean, a fraction or null
    // throws in get<std::string>() and does not store something unintended.
    if (value.is_number_integer()) {
        prefs.setInt(key, value.get<qint64>());
    } else {
        prefs.setString(key, QString::fromStdString(value.get<std::string>()));
    }
}

// Lets a data row name its reader and compare the result as text. For the user, id and login time
// a missing value becomes "<absent>", which stays distinct from an empty string; token, login and
// real name are plain strings, so nothing stored shows as "".
QString readBy(const QString& reader, const PreferenceStore& prefs)
{
    auto num = [](std::optional<qint64> v) {
        return v ? QString::number(*v) : QStringLiteral("<absent>");
    };
    if (reader == QStringLiteral("token"))
        return NelvoSessionStorage::readToken(prefs);
    if (reader == QStringLiteral("login"))
        return NelvoSessionStorage::readLogin(prefs);
    if (reader == QStringLiteral("realname"))
        return NelvoSessionStorage::readRealName(prefs);
    if (reader == QStringLiteral("user"))
        return NelvoSessionStorage::readUserJson(prefs).value_or(QStringLiteral("<absent>"));
    if (reader == QStringLiteral("id"))
        return num(NelvoSessionStorage::readUserId(prefs));
    if (reader == QStringLiteral("level"))
        return QString::number(NelvoSessionStorage::readUserLevel(prefs));
    if (reader == QStringLiteral("loginAt"))
        return num(NelvoSessionStorage::readLoginAtMs(prefs));
    // A misspelt reader name in a row aborts the run here. qFatal does not return, so no value has
    // to follow it.
    qFatal("unknown reader");
}
} // namespace

// Tests that do not call useDeployment run with the environment's own deployment. Their
// expectations rely on it having the scope "quarnalerts" and on the unscoped keys being in use as
// well.
class TestSessionStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Registered by raw pointer in useDeployment, so this member has to keep the store alive for
    // as long as a test may reach it.
    std::unique_ptr<NelvoDeploymentStore> m_deployment;
    std::unique_ptr<SystemSettingsStore> m_settings;

    PreferenceStore& prefs() { return m_env->prefs(); }
    // Makes a single deployment the one in use.
    void useDeployment(const QString& id, bool autoSelect)
    {
        NelvoDeployment d;
        d.id = id;
        d.autoSelectByDefault = autoSelect;
        d.apiBaseURLString = QStringLiteral("https://api.example.net/v2");
        // The assignment destroys any store from an earlier call, so the new pointer must be
        // registered straight after it.
        m_deployment = std::make_unique<NelvoDeploymentStore>(QList<NelvoDeployment>{d}, &prefs());
        NelvoDeploymentStore::setInstanceForTest(m_deployment.get());
    }

private Q_SLOTS:
    void init()
    {
        // Comes first because prefs() goes through it. The key comparisons count on each row
        // starting with its own environment.
        m_env = std::make_unique<TestEnv>();
        Clock::setSource([] { return QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC); });
    }
    // Undoes what outlives a single test. The settings instance is unset before m_settings is
    // destroyed, so no pointer to a dead store stays registered, and AppSession is cleared because
    // the same object serves the following rows, some of which expect nobody to be signed in.
    void cleanup()
    {
        Clock::setSource({});
        SystemSettingsStore::setInstanceForTest(nullptr);
        AppSession::I().clear();
        m_env.reset();
        m_deployment.reset();
        m_settings.reset();
    }

    // ---- NelvoSessionStorage ----

    void scopedAndLegacyKeys_data()
    {
        // The scope is the suffix expected on the keys; legacy says whether the unscoped keys are
        // written and read too. The two are separate: the production id or selection by default
        // turns legacy on, whatever scope results.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("autoSelect");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("production") << "quarnalerts" << false << "quarnalerts" << true;
        QTest::newRow("selected by default") << "east" << true << "east" << true;
        QTest::newRow("other deployment") << "east" << false << "east" << false;
        // The id is compared with case, so "QuarnAlerts" is an ordinary deployment with its own
        // suffix and no unscoped keys.
        QTest::newRow("production id differs in case")
            << "QuarnAlerts" << false << "QuarnAlerts" << false;
        // A blank id falls back to the scope "quarnalerts", but that alone does not bring the
        // unscoped keys with it. Of these two rows only the one selected by default is legacy.
        QTest::newRow("blank id selected by default") << "  " << true << "quarnalerts" << true;
        QTest::newRow("blank id") << "" << false << "quarnalerts" << false;
    }
    // Follows one sign-in through its life: save, read back, read again without the scoped copies,
    // save again and clear. Each step starts from the keys the previous one left, so the order
    // matters.
    void scopedAndLegacyKeys()
    {
        QFETCH(QString, id);
        QFETCH(bool, autoSelect);
        QFETCH(QString, scope);
        QFETCH(bool, legacy);
        useDeployment(id, autoSelect);
        QCOMPARE(NelvoSessionStorage::usesLegacyFallback(), legacy);
        // These two are planted before the snapshot of keys is taken. They belong to neither the
        // save nor the clear, so they must still be there at the end.
        prefs().setString(QStringLiteral("QUARN_TOKEN__elsewhere"),
                          QStringLiteral("other deployment"));
        prefs().setString(QStringLiteral("login"), QStringLiteral("old-login"));
        const auto before = sessionKeys(prefs());

        const auto user = sampleUser();
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), QStringLiteral("  tok-SECRET-1 "),
                                                   user);
        // A legacy deployment should gain both sets, 16 keys, and any other just the 8 scoped
        // ones. Subtracting the earlier keys leaves only what the save added.
        auto expected = keysOf(QStringLiteral("__") + scope);
        if (legacy) {
            expected += keysOf(QString());
        }
        QCOMPARE(sessionKeys(prefs()) - before, expected);

        // A lambda, so the same readers can run again once the scoped keys are gone. A missing id
        // or login time becomes -1, which cannot match the saved 314 or kNow.
        auto readAll = [&] {
            return QStringList{
                NelvoSessionStorage::readToken(prefs()),
                NelvoSessionStorage::readLogin(prefs()),
                NelvoSessionStorage::readRealName(prefs()),
                QString::number(NelvoSessionStorage::readUserId(prefs()).value_or(-1)),
                QString::number(NelvoSessionStorage::readUserLevel(prefs())),
                QString::number(NelvoSessionStorage::readLoginAtMs(prefs()).value_or(-1))};
        };
        const QStringList saved{QStringLiteral("tok-SECRET-1"),
                                QStringLiteral("dispatch7"),
                                QStringLiteral("Zoë Example"),
                                QStringLiteral("314"),
                                QStringLiteral("4"),
                                QString::number(kNow)};
        QCOMPARE(readAll(), saved);
        // Both sides pass through fromJson, so the test compares what survives the JSON form and
        // not the exact text that was stored.
        const auto json =
            JsonRead::parse(NelvoSessionStorage::readUserJson(prefs()).value_or(QString()));
        QVERIFY(json && ZelUser::fromJson(*json) == ZelUser::fromJson(user.toJson()));

        // With the scoped copies gone, only a legacy deployment still finds the unscoped ones.
        for (const auto& k : keysOf(QStringLiteral("__") + scope)) {
            prefs().remove(k);
        }
        // For a non-legacy deployment it is enough that one value differs; the level, for example,
        // drops from 4 to the default 3. For a legacy one all six must still match, so the login
        // has to come from QUARN_LOGIN and not from the planted "old-login".
        QCOMPARE(readAll() == saved, legacy);
        QCOMPARE(NelvoSessionStorage::readUserJson(prefs()).has_value(), legacy);

        // Saved again because the scoped keys were just removed; the clear should face a complete
        // session. The push token and "user_json" are not written by the save, so they are added
        // by hand.
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), QStringLiteral("tok"), user);
        prefs().setString(QStringLiteral("QUARN_PUSH_TOKEN__") + scope, QStringLiteral("push"));
        prefs().setString(QStringLiteral("user_json"), QStringLiteral("{}"));
        NelvoSessionStorage::clearCurrentSession(prefs());
        // The scoped push token is expected to go in every case. "user_json" is unscoped, so it
        // goes with a legacy deployment's session and stays when another deployment clears its
        // own.
        auto left = before;
        if (!legacy) {
            left << QStringLiteral("user_json");
        }
        QCOMPARE(sessionKeys(prefs()), left); // other deployments and the unscoped "login" stay
    }

    // Looks at the raw stored values, not through the readers, which would hide whether a value is
    // protected. Both the token and the user's admin token contain SECRET, so one search covers
    // token and user entries.
    void credentialsAreStoredProtected()
    {
        const auto user = sampleUser();
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), QStringLiteral("tok-SECRET-1"), user);
        for (const auto& key :
             {QStringLiteral("QUARN_TOKEN__quarnalerts"), QStringLiteral("QUARN_TOKEN"),
              QStringLiteral("QUARN_USER__quarnalerts"), QStringLiteral("QUARN_USER")}) {
            const auto stored = prefs().getString(key).value_or(QString());
            QVERIFY2(CredentialProtector::isProtected(stored), qPrintable(key));
            QVERIFY(!stored.contains(QStringLiteral("SECRET")));
        }
        // Written out first, since the next lines read the file itself. Searching all of its bytes
        // also catches a readable copy under a key the loop above does not name.
        prefs().flush();
        QFile file(prefs().filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("SECRET"));
    }

    // Values put in the store without protection must still be readable. Each row plants a single
    // key, so the result can only come from that key, and the padded rows show that surrounding
    // spaces are dropped.
    void plainValuesAreReadUnchanged_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scoped token") << "QUARN_TOKEN__quarnalerts"
                                      << " tok-plain "
                                      << "token"
                                      << "tok-plain";
        QTest::newRow("unscoped token") << "QUARN_TOKEN"
                                        << "tok-plain"
                                        << "token"
                                        << "tok-plain";
        QTest::newRow("scoped user") << "QUARN_USER__quarnalerts"
                                     << R"({"id":5})"
                                     << "user"
                                     << R"({"id":5})";
        QTest::newRow("older user key") << "QUARN_USER_JSON"
                                        << R"( {"id":6} )"
                                        << "user"
                                        << R"({"id":6})";
        QTest::newRow("oldest user key") << "user_json"
                                         << R"({"id":7})"
                                         << "user"
                                         << R"({"id":7})";
    }
    void plainValuesAreReadUnchanged()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        prefs().setString(key, stored);
        QCOMPARE(readBy(reader, prefs()), expected);
        // The next save stores them protected.
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), QStringLiteral("tok"), sampleUser());
        // The environment's deployment uses the unscoped keys too, so the save has to replace a
        // plain value there as well.
        QVERIFY(CredentialProtector::isProtected(
            prefs().getString(QStringLiteral("QUARN_TOKEN")).value_or(QString())));
        QVERIFY(CredentialProtector::isProtected(
            prefs().getString(QStringLiteral("QUARN_USER")).value_or(QString())));
    }

    // Each row lists the whole stored state, and the expected text shows which key wins. In
    // general the scoped key goes before the unscoped one, and an unusable value counts as
    // missing.
    void readers_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("stored"); // JSON object: key -> text or integer
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        QTest::newRow("level default") << true << "{}"
                                       << "level"
                                       << "3";
        QTest::newRow("token default") << true << "{}"
                                       << "token"
                                       << "";
        QTest::newRow("login default") << true << "{}"
                                       << "login"
                                       << "";
        QTest::newRow("real name default") << true << "{}"
                                           << "realname"
                                           << "";
        QTest::newRow("user default") << true << "{}"
                                      << "user"
                                      << "<absent>";
        QTest::newRow("id default") << true << "{}"
                                    << "id"
                                    << "<absent>";
        QTest::newRow("login time default") << true << "{}"
                                            << "loginAt"
                                            << "<absent>";
        QTest::newRow("dispatcher id") << true << R"({"dispatcher_id":42})"
                                       << "id"
                                       << "42";
        // Numbers may be stored as text with spaces around them: " 17 " reads as 17 and wins over
        // the dispatcher id. In the next row "abc" is no number, so the reader moves on to "5".
        QTest::newRow("user id as text") << true << R"({"QUARN_USER_ID":" 17 ","dispatcher_id":42})"
                                         << "id"
                                         << "17";
        QTest::newRow("user id not a number")
            << true << R"({"QUARN_USER_ID":"abc","dispatcher_id":"5"})"
            << "id"
            << "5";
        QTest::newRow("scoped id first")
            << true << R"({"QUARN_USER_ID__quarnalerts":9,"QUARN_USER_ID":17})"
            << "id"
            << "9";
        QTest::newRow("level as text") << true << R"({"QUARN_USERLEVEL":"4"})"
                                       << "level"
                                       << "4";
        // A blank scoped token does not hide the unscoped one: three spaces are skipped and "t2"
        // is returned.
        QTest::newRow("blank scoped token")
            << true << R"({"QUARN_TOKEN__quarnalerts":"   ","QUARN_TOKEN":"t2"})"
            << "token"
            << "t2";
        QTest::newRow("old login key") << true << R"({"login":" bob "})"
                                       << "login"
                                       << "bob";
        QTest::newRow("current login key first") << true << R"({"QUARN_LOGIN":"amy","login":"bob"})"
                                                 << "login"
                                                 << "amy";
        QTest::newRow("other deployment: no dispatcher id") << false << R"({"dispatcher_id":42})"
                                                            << "id"
                                                            << "<absent>";
        // The same kind of blank token, but without fallback. "t2" may belong to another
        // deployment's sign-in, so the result must be empty.
        QTest::newRow("other deployment: blank scoped token")
            << false << R"({"QUARN_TOKEN__east":" ","QUARN_TOKEN":"t2"})"
            << "token"
            << "";
        // 2 is neither the unscoped 5 nor the default 3, so only the scoped key can give it.
        QTest::newRow("other deployment: scoped level")
            << false << R"({"QUARN_USERLEVEL__east":2,"QUARN_USERLEVEL":5})"
            << "level"
            << "2";
    }
    // Legacy rows keep the environment's deployment, and the others switch to "east" before
    // anything is read, because the deployment in use decides which keys count.
    void readers()
    {
        QFETCH(bool, legacy);
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        if (!legacy) {
            useDeployment(QStringLiteral("east"), false);
        }
        const auto values = Json::parse(stored.toStdString());
        for (const auto& [k, v] : values.items()) {
            put(prefs(), QString::fromStdString(k), v);
        }
        QCOMPARE(readBy(reader, prefs()), expected);
    }

    void saveWithoutTokenRemovesTheStoredOne_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   "));
    }
    // The first save puts a token under both keys so that the second has something to remove. The
    // user must remain, which shows that an absent or blank token drops just the token.
    void saveWithoutTokenRemovesTheStoredOne()
    {
        QFETCH(std::optional<QString>, token);
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), QStringLiteral("tok"), sampleUser());
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), token, sampleUser());
        QVERIFY(!prefs().contains(QStringLiteral("QUARN_TOKEN__quarnalerts")));
        QVERIFY(!prefs().contains(QStringLiteral("QUARN_TOKEN")));
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QString());
        QVERIFY(NelvoSessionStorage::readUserJson(prefs()).has_value());
    }

    // ---- AppSession ----

    void sessionHolder()
    {
        // A blank token counts as none and a padded one is trimmed, here including the line break.
        // Without a user the dispatcher id is 0, not an absent value.
        auto& s = AppSession::I();
        s.setToken(QStringLiteral("  "));
        QCOMPARE(s.token(), std::nullopt);
        s.setToken(QStringLiteral(" tok \n"));
        QCOMPARE(s.token(), QStringLiteral("tok"));
        s.setToken(std::nullopt);
        QCOMPARE(s.token(), std::nullopt);
        s.setUser(sampleUser());
        QCOMPARE(s.dispatcherId(), 314);
        s.setUser(std::nullopt);
        QCOMPARE(s.dispatcherId(), 0);
        QCOMPARE(s.user(), std::nullopt);
        // User and token are both set again so that clear() has to drop the two together.
        s.setUser(sampleUser());
        s.setToken(QStringLiteral("tok"));
        s.clear();
        QCOMPARE(s.dispatcherId(), 0);
        QCOMPARE(s.user(), std::nullopt);
        QCOMPARE(s.token(), std::nullopt);
    }

    // The five digits are the answers in the order given beside the column: "10011" means
    // dispatch, chat and media, but neither admin nor subscriber. Nobody signed in is expected to
    // look like a plain subscriber.
    void roleChecks_data()
    {
        QTest::addColumn<int>("level"); // 0: nobody signed in
        QTest::addColumn<std::optional<bool>>("chatRight");
        QTest::addColumn<bool>("mediaRight");
        QTest::addColumn<bool>("chatSwitch");
        QTest::addColumn<QString>("expected"); // dispatch admin subscriber chat media, as 0/1
        const std::optional<bool> unset;
        QTest::newRow("nobody") << 0 << unset << false << true << "00100";
        QTest::newRow("subscriber") << 1 << unset << false << true << "00100";
        QTest::newRow("subscriber with chat right")
            << 1 << std::optional<bool>(true) << false << true << "00110";
        QTest::newRow("subscriber with chat right, switch off")
            << 1 << std::optional<bool>(true) << false << false << "00100";
        QTest::newRow("subscriber with media right") << 1 << unset << true << true << "00101";
        // From level 2 up an unset chat right means allowed, while for a subscriber it means
        // refused. The media portal is open here although the media right is false; only the
        // subscriber rows depend on that right.
        QTest::newRow("trainee") << 2 << unset << false << true << "10011";
        QTest::newRow("trainee without chat right")
            << 2 << std::optional<bool>(false) << false << true << "10001";
        QTest::newRow("dispatcher") << 3 << unset << false << true << "10011";
        QTest::newRow("admin") << 4 << unset << false << true << "11011";
        // The system-wide chat switch wins over both the level and an explicit chat right, so the
        // fourth digit is 0 even at level 5.
        QTest::newRow("super admin, switch off")
            << 5 << std::optional<bool>(true) << false << false << "11001";
    }
    void roleChecks()
    {
        QFETCH(int, level);
        QFETCH(std::optional<bool>, chatRight);
        QFETCH(bool, mediaRight);
        QFETCH(bool, chatSwitch);
        QFETCH(QString, expected);
        m_settings = std::make_unique<SystemSettingsStore>(&prefs());
        m_settings->chatEnabled = chatSwitch;
        SystemSettingsStore::setInstanceForTest(m_settings.get());
        auto& s = AppSession::I();
        // Level 0 sets no user at all and relies on cleanup having cleared the session after the
        // previous row.
        if (level > 0) {
            ZelUser u;
            u.id = 1;
            u.userlevel = level;
            u.canUseChat = chatRight;
            u.canUseMediaPortal = mediaRight;
            s.setUser(u);
        }
        QString actual;
        // The order of this list has to match the digits in the "expected" column; swapping two
        // calls would make rows fail for the wrong reason.
        for (bool b : {s.canDispatch(), s.canAdmin(), s.isSubscriber(), s.canUseChat(*m_settings),
                       s.canUseMediaPortal()}) {
            actual += b ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(actual, expected);
    }
};

// Starts a plain QCoreApplication, as nothing here needs a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSessionStorage)
#include "test_session_storage.moc"
