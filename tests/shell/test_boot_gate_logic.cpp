// The boot gate's session restore and first-screen decision against the fake backend.
#include "backend/api.h"
#include "backend/app_session.h"
#include "backend/nelvo_session_storage.h"
#include "platform/clock.h"
#include "platform/credential_protector.h"
#include "shell/boot_gate_logic.h"
#include "shell/broken_store.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using Outcome = BootGateLogic::Outcome;
using Destination = BootGateLogic::Destination;

namespace {
// Runs BootGateLogic::restore to its end and checks the four places where its result shows: the
// returned decision, the gate's own state, the process-wide AppSession and the preference store. A
// typical test stores a session, scripts the current-user reply, builds a gate on those stores and
// awaits the restore. The clock reads m_now, so a session can be stored at kEarlier and restored
// at kNow. Taking the sign-out notice empties it, so a test reads it once into a variable or takes
// it again to show that nothing is left. A second gate on the same store plays the next start.
const QString kAuthMe = QStringLiteral("/v2/auth_me.php");
// The two starts lie 900,000 ms, a quarter of an hour, apart. Which of the two values is found
// later tells whether a sign-in time is the old one or has been renewed.
constexpr qint64 kEarlier = 1'700'000'000'000;
constexpr qint64 kNow = 1'700'000'900'000;

// Carries fields that serverDana leaves out (pager address, admin token, media portal right) and
// differs from it in name and level, so a merged user shows which side each value came from.
ZelUser storedDana()
{
    ZelUser u;
    u.id = 12;
    u.login = QStringLiteral("dana");
    u.realname = QStringLiteral("Dana Stored");
    u.pageremail = QStringLiteral("pager@example.net");
    u.adminToken = QStringLiteral("adm-1");
    u.userlevel = 3;
    u.canUseMediaPortal = true;
    return u;
}

// Has the stored user's id, 12, but another name and level and an extra e-mail address.
Json serverDana()
{
    return Json{{"id", 12},
                {"login", "dana"},
                {"realname", "Dana Server"},
                {"email", "dana@example.net"},
                {"userlevel", 4}};
}

// The reply of a successful check: both the success mark and the user are needed, as the row with
// success false shows by ending offline.
Json currentUserReply(const Json& user)
{
    return Json{{"success", true}, {"user", user}};
}
} // namespace

class TestBootGateLogic : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    // Built anew for each test on the shared m_backend. It holds a pointer to the backend and is
    // declared after it, so it is destroyed first.
    std::unique_ptr<TestEnv> m_env;
    // The clock source reads this through the test object, so an assignment moves the time at
    // once.
    qint64 m_now = kEarlier;

    PreferenceStore& prefs() { return m_env->prefs(); }

    // A session saved at an earlier start, then the clock moves on to this start.
    void storeSession(const std::optional<QString>& token, const ZelUser& user)
    {
        // Saving stamps the sign-in time from the clock, so the clock has to stand at kEarlier
        // during the save and move on afterwards. A token of nullopt stores the user without one.
        m_now = kEarlier;
        NelvoSessionStorage::saveAuthenticatedUser(prefs(), token, user);
        m_now = kNow;
    }

    // Waits for the whole restore, so the checks that follow see its final state. The gate is
    // passed by reference and has to outlive the wait.
    static BootGateLogic::Decision restore(BootGateLogic& gate)
    {
        return awaitTask(gate.restore());
    }

private Q_SLOTS:
    // AppSession is one object for the whole process, so a user, token or notice left by the
    // previous test is removed here before the gate can see it.
    void init()
    {
        m_backend.reset();
        m_env = std::make_unique<TestEnv>(&m_backend);
        AppSession::I().clear();
        (void)AppSession::I().takeSignOutNotice();
        m_now = kNow;
        // Set after storage and session are clean; from here on saves are stamped with m_now.
        Clock::setSource([this] { return QDateTime::fromMSecsSinceEpoch(m_now); });
    }
    // Undoes what is global: the time-out scale that some tests shrink, the clock that refers to
    // this object, and the session. The environment goes last, when the session no longer holds a
    // test's user.
    void cleanup()
    {
        Api::setTimeoutScaleForTest(1.0);
        Clock::setSource({});
        AppSession::I().clear();
        m_env.reset();
    }

    // The plain first start: no request goes out and no notice is left, because without a stored
    // session there is nothing to explain to the user.
    void nothingStored()
    {
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        QSignalSpy finished(&gate, &BootGateLogic::restoreFinished);
        // The gate counts as loading from its construction, before restore is called, so a view
        // built on it starts in the waiting state.
        QVERIFY(gate.isLoading());
        const auto decision = restore(gate);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(decision.destination, Destination::SignIn);
        QVERIFY(!decision.user);
        QVERIFY(!gate.isLoading());
        QCOMPARE(gate.outcome(), Outcome::SignedOut);
        QCOMPARE(gate.destination(), Destination::SignIn);
        QVERIFY(!gate.previousLoginAtMs());
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(!AppSession::I().user());
        QCOMPARE(AppSession::I().takeSignOutNotice(), std::nullopt);
    }

    // Two ways to lose the credential key, each with its own wording: a different key that does
    // not fit what was stored, and a key file whose contents are no key.
    void unreadableStoredCredentialsAreNamed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another key") << "other key"
                                     << "could not be read on this computer";
        QTest::newRow("damaged key file") << "damaged key"
                                          << "was damaged and has been replaced";
    }
    void unreadableStoredCredentialsAreNamed()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        // Stored first, under the key in force; the key is then changed, so what is on disk can no
        // longer be opened.
        storeSession(QStringLiteral("tok-9"), storedDana());
        const auto keyFile = QDir(m_env->dir()).filePath(QStringLiteral("credential.key"));
        if (damage == QStringLiteral("other key")) {
            // Points to a file this test does not write, so the stored token was sealed with
            // another key.
            CredentialProtector::setKeyFileForTest(
                QDir(m_env->dir()).filePath(QStringLiteral("other.key")));
        } else {
            QFile f(keyFile);
            // Truncates the real key file to five characters.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("short");
            f.close();
            CredentialProtector::setKeyFileForTest(keyFile); // the next start reads it anew
            // QTest fails the test if an expected message does not come, so this both hides the
            // warning and demands it. It stands before the restore, during which the key is read.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged")));
        }
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        restore(gate);

        // The token could not be read, so it is not sent; the user is told why.
        QVERIFY(m_backend.requestsTo(kAuthMe).isEmpty());
        QVERIFY(!AppSession::I().token());
        // Taken once into a variable, because taking removes it and two checks follow.
        const auto notice = AppSession::I().takeSignOutNotice();
        QVERIFY(notice);
        QVERIFY2(notice->contains(reason), qPrintable(*notice));
        QVERIFY(notice->endsWith(QStringLiteral("Please sign in again.")));
    }

    // A stored sign-in that cannot be used signs the user out, and the sign-in screen says why,
    // as it does for a preference file kept aside.
    void unusableStoredSessionIsNamed_data()
    {
        // The key's base name; the test scopes it before writing.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("user record empty") << "QUARN_USER"
                                           << "text"
                                           << "";
        // Well-formed JSON is not enough: a list or a bare number is no user record either.
        QTest::newRow("user record a JSON list") << "QUARN_USER"
                                                 << "text"
                                                 << "[1,2]";
        QTest::newRow("user record a number in JSON") << "QUARN_USER"
                                                      << "text"
                                                      << "42";
        QTest::newRow("user record stored as a list") << "QUARN_USER"
                                                      << "list"
                                                      << "a";
        QTest::newRow("user record stored as a number") << "QUARN_USER"
                                                        << "number"
                                                        << "7";
        // The right key with the wrong kind of value. It must count as a damaged sign-in and not
        // as an absent one, which would leave the user without a reason.
        QTest::newRow("token stored as a number") << "QUARN_TOKEN"
                                                  << "number"
                                                  << "7";
        // Blanks alone are no token, though the value is a text of the right kind.
        QTest::newRow("token blank") << "QUARN_TOKEN"
                                     << "text"
                                     << "  ";
        QTest::newRow("user id stored as a text") << "QUARN_USER_ID"
                                                  << "text"
                                                  << "abc";
        QTest::newRow("user level stored as a list") << "QUARN_USERLEVEL"
                                                     << "list"
                                                     << "4";
        QTest::newRow("login stored as a number") << "QUARN_LOGIN"
                                                  << "number"
                                                  << "1";
    }
    // One bad value is the whole stored session here, so that value alone has to bring the notice.
    // The wording is the same for each row.
    void unusableStoredSessionIsNamed()
    {
        QFETCH(QString, base);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        const QString key = NelvoSessionStorage::scoped(base);
        if (kind == QStringLiteral("text")) {
            prefs().setString(key, value);
        } else if (kind == QStringLiteral("list")) {
            prefs().setStringList(key, {value});
        } else {
            // The values of the number rows are plain digits, so "7" is stored as the integer 7.
            prefs().setInt(key, value.toLongLong());
        }
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);
        QCOMPARE(decision.destination, Destination::SignIn);
        QCOMPARE(gate.outcome(), Outcome::SignedOut);
        const auto notice = AppSession::I().takeSignOutNotice();
        QVERIFY(notice);
        QCOMPARE(*notice,
                 QStringLiteral("Your stored sign-in could not be read. Please sign in again."));
    }

    // A stored token or user record whose credentials would go out as headers of someone
    // else's making is refused whole: nothing is sent, the user signs in again and is told why.
    void storedCredentialsThatCouldEndAHeaderAreRefused_data()
    {
        // A row spoils the token or the admin token and leaves the other one well-formed, so the
        // refusal can be traced to a single value.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("adminToken");
        QTest::addColumn<bool>("encodedTwice"); // the record's JSON text as a JSON string
        QTest::newRow("token with CR LF and a header")
            << QStringLiteral("tok-9\r\nX-Evil: 1") << QStringLiteral("adm-1") << false;
        QTest::newRow("token with a bare LF and a header")
            << QStringLiteral("tok-9\nX-Evil: 1") << QStringLiteral("adm-1") << false;
        // The NUL sits inside the text with one more character after it. Code that stopped at the
        // NUL would see a harmless "tok-9"; the check has to look at the whole string.
        QTest::newRow("token with a NUL") << QStringLiteral("tok-9").append(QChar(0)).append(u'x')
                                          << QStringLiteral("adm-1") << false;
        // 1024 * 1024 = 1,048,576 plain letters: nothing but the length can be the reason for
        // refusing it.
        QTest::newRow("token of 1 MB")
            << QString(1024 * 1024, u't') << QStringLiteral("adm-1") << false;
        QTest::newRow("admin token with CR LF and a header")
            << QStringLiteral("tok-9") << QStringLiteral("adm-1\r\nX-Evil: 1") << false;
        QTest::newRow("admin token with CR LF and a header, record encoded twice")
            << QStringLiteral("tok-9") << QStringLiteral("adm-1\r\nX-Evil: 1") << true;
    }
    void storedCredentialsThatCouldEndAHeaderAreRefused()
    {
        QFETCH(QString, token);
        QFETCH(QString, adminToken);
        QFETCH(bool, encodedTwice);
        auto user = storedDana();
        user.adminToken = adminToken;
        // The encoded form is written straight into the unscoped keys, as saveAuthenticatedUser is
        // not used for it. The bad admin token then sits behind two layers of JSON and must still
        // be found.
        if (encodedTwice) {
            // As older versions stored it, unprotected.
            const auto record = JsonRead::dump(user.toJson()).toStdString();
            // Wrapping the record's text in Json makes it a JSON string, with its quotes and
            // backslashes escaped once more.
            prefs().setString(QStringLiteral("QUARN_USER"), JsonRead::dump(Json(record)));
            prefs().setString(QStringLiteral("QUARN_TOKEN"), token);
        } else {
            storeSession(token, user);
        }
        // The server would confirm the session, so ending signed out shows that the refusal was
        // made here, before a request.
        m_backend.onJson("GET", kAuthMe, currentUserReply(serverDana()));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(decision.destination, Destination::SignIn);
        QCOMPARE(gate.outcome(), Outcome::SignedOut);
        QVERIFY(!AppSession::I().user());
        QVERIFY(!AppSession::I().token());
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(AppSession::I().takeSignOutNotice(),
                 QStringLiteral("Your stored sign-in could not be read. Please sign in again."));
        // Gone from the store too: the next start does not meet it again.
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QString());
        // Token and record go together: either one left behind would be half a session at the next
        // start.
        QVERIFY(!NelvoSessionStorage::readUserJson(prefs()));
    }

    // A stored user record whose administration token is a number, as the server sent it,
    // restores: a number cannot end a header line, and the check goes out with the token.
    void storedNumericCredentialsRestore_data()
    {
        // Both answers are tried, because the admin token comes from the server's record when it
        // confirms and from the stored one when it is down.
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("confirmed") << true << Outcome::Confirmed;
        QTest::newRow("offline") << false << Outcome::Offline;
    }
    void storedNumericCredentialsRestore()
    {
        QFETCH(bool, serverAnswers);
        QFETCH(Outcome, outcome);
        auto record = storedDana().toJson();
        // Replaces the text in the record's JSON by the number 5; the user type itself holds this
        // token as text, so the number has to enter here.
        record["admin_token"] = 5;
        prefs().setString(QStringLiteral("QUARN_USER"), JsonRead::dump(record));
        prefs().setString(QStringLiteral("QUARN_TOKEN"), QStringLiteral("4242424242"));
        if (serverAnswers) {
            auto server = serverDana();
            server["admin_token"] = 5;
            m_backend.onJson("GET", kAuthMe, currentUserReply(server));
        } else {
            // A 500 is no verdict on the token, so the restore falls back to the stored record.
            m_backend.on("GET", kAuthMe, ScriptedReply::json(Json{{"error", "down"}}, 500));
        }
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(gate.outcome(), outcome);
        QVERIFY(decision.user);
        // The number 5 arrives as the text "5" on both paths.
        QCOMPARE(decision.user->adminToken, std::optional(QStringLiteral("5")));
        QCOMPARE(AppSession::I().token(), std::optional(QStringLiteral("4242424242")));
        QCOMPARE(m_backend.requestsTo(kAuthMe).size(), 1);
        // The token is all digits but stored as text, and goes out unchanged.
        QCOMPARE(m_backend.requestsTo(kAuthMe).first().header("Authorization"),
                 QByteArray("Bearer 4242424242"));
        QVERIFY(!AppSession::I().takeSignOutNotice());
    }

    // A preference file that cannot be read, or is too large to be read, is kept aside, and
    // the sign-in screen names the kept file once.
    void setAsidePreferencesAreNamedOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut short") << QByteArray(R"({"QUARN_TOKEN":"tok-9",)");
        // Blanks after the object keep it well-formed: only its size turns it away.
        const QByteArray whole = R"({"QUARN_TOKEN":"tok-9"})";
        // Padding of largestFile + 1 - size brings the object to exactly one byte more than the
        // bound.
        QTest::newRow("one byte over the bound")
            << whole + QByteArray(PreferenceStore::largestFile + 1 - whole.size(), ' ');
    }
    void setAsidePreferencesAreNamedOnce()
    {
        QFETCH(QByteArray, content);
        const auto path = QDir(m_env->dir()).filePath(QStringLiteral("damaged.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // A store of its own on the prepared file, apart from the environment's, because the file
        // has to be in place when the store opens it.
        PreferenceStore damaged(path);
        BootGateLogic gate(damaged, AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);
        QCOMPARE(decision.destination, Destination::SignIn);
        // Both rows contain a token, so a request would mean that the refused file had been used
        // after all.
        QVERIFY(m_backend.requestsTo(kAuthMe).isEmpty());
        const auto notice = AppSession::I().takeSignOutNotice();
        QVERIFY(notice);
        // The notice gives the kept file's name without its directory; the test asks the store for
        // the path instead of assuming how the name is formed.
        QCOMPARE(*notice, QStringLiteral("Your settings could not be read and were kept aside "
                                         "as \"%1\". Please sign in again.")
                              .arg(QFileInfo(damaged.setAsideFile()).fileName()));
        // A second restore in the same run does not name it again.
        BootGateLogic again(damaged, AppSession::I(), m_env->deployments());
        // The same store still knows that it set a file aside, so the notice must be held back on
        // purpose the second time.
        restore(again);
        QCOMPARE(AppSession::I().takeSignOutNotice(), std::nullopt);
    }

    // A preference file that is a link is not followed; the sign-in screen says why the session
    // is gone, once.
    void linkedPreferencesAreNamedOnce()
    {
        const QDir dir(m_env->dir());
        const auto target = dir.filePath(QStringLiteral("elsewhere.json"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The target is a well-formed file with a token. If the link were followed, the check
        // would be sent, and the empty request list below would catch it.
        f.write(R"({"QUARN_TOKEN":"tok-9"})");
        f.close();
        const auto path = dir.filePath(QStringLiteral("linked.json"));
        QVERIFY(QFile::link(target, path));
        PreferenceStore linked(path);
        BootGateLogic gate(linked, AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);
        QCOMPARE(decision.destination, Destination::SignIn);
        QVERIFY(m_backend.requestsTo(kAuthMe).isEmpty());
        QCOMPARE(AppSession::I().takeSignOutNotice(),
                 std::optional(QStringLiteral(
                     "Your settings file is a link to another file, which was not followed: "
                     "your settings start afresh. Please sign in again.")));
        BootGateLogic again(linked, AppSession::I(), m_env->deployments());
        restore(again);
        QCOMPARE(AppSession::I().takeSignOutNotice(), std::nullopt);
    }

    // The full good path: the token is checked, the server's record is merged over the stored one,
    // and the result must be the same in the decision, the gate, the session and the store.
    void validTokenMergesAndSaves()
    {
        storeSession(QStringLiteral("tok-9"), storedDana());
        m_backend.onJson("GET", kAuthMe, currentUserReply(serverDana()));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(m_backend.requestsTo(kAuthMe).size(), 1);
        // The token also travels in this header, next to the Authorization header checked above.
        QCOMPARE(m_backend.last().header("X-Auth-Token"), QByteArray("tok-9"));
        QCOMPARE(gate.outcome(), Outcome::Confirmed);
        // The server's fields win; what it left out comes from the stored record.
        auto expected = ZelUser::mergeServerUser(ZelUser::fromJson(serverDana()), storedDana());
        // These literal values guard the comparison: expected is made by the same merge function
        // that the restore may use, so a fault in it would otherwise go unseen on both sides.
        QCOMPARE(expected.realname, QStringLiteral("Dana Server"));
        QCOMPARE(expected.adminToken, QStringLiteral("adm-1"));
        QCOMPARE(expected.pageremail, QStringLiteral("pager@example.net"));
        QCOMPARE(decision.user, expected);
        QCOMPARE(gate.user(), expected);
        QCOMPARE(AppSession::I().user(), expected);
        QCOMPARE(AppSession::I().token(), QStringLiteral("tok-9"));

        const auto saved = JsonRead::parse(*NelvoSessionStorage::readUserJson(prefs()));
        QVERIFY(saved);
        QCOMPARE(ZelUser::fromJson(*saved), expected);
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QStringLiteral("tok-9"));
        // Level 4 is the server's; the stored record had 3. The separately stored level has to
        // follow the merged user.
        QCOMPARE(NelvoSessionStorage::readUserLevel(prefs()), 4);
        // The save renewed the stored sign-in time; the gate still knows the one before it.
        QCOMPARE(NelvoSessionStorage::readLoginAtMs(prefs()), kNow);
        // The gate must read the old time before its own save overwrites it with kNow; read
        // afterwards, the previous sign-in would be the present one.
        QCOMPARE(gate.previousLoginAtMs(), kEarlier);
        QCOMPARE(decision.destination, Destination::WelcomeGate);
    }

    // A 401 is the server's clear refusal, and unlike other failures it ends the session in memory
    // and on disk.
    void rejectedTokenClearsTheSession()
    {
        storeSession(QStringLiteral("tok-old"), storedDana());
        m_backend.onJson("GET", kAuthMe, Json{{"error", "Invalid token"}}, 401);
        // A token already in the session from elsewhere must go too, or later requests would still
        // carry it.
        AppSession::I().setToken(QStringLiteral("stale"));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(gate.outcome(), Outcome::SignedOut);
        QCOMPARE(decision.destination, Destination::SignIn);
        QVERIFY(!decision.user);
        QVERIFY(!AppSession::I().user());
        QVERIFY(!AppSession::I().token());
        QVERIFY(!NelvoSessionStorage::readUserJson(prefs()));
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QString());
        QVERIFY(!NelvoSessionStorage::readUserId(prefs()));
        // The sign-in time goes with the session, so the next user is not shown somebody else's
        // last visit.
        QVERIFY(!NelvoSessionStorage::readLoginAtMs(prefs()));
        QVERIFY(!prefs().contains(QStringLiteral("QUARN_TOKEN")));
    }

    // Failures that say nothing certain about the token. They must not sign the user out: the
    // stored user carries on and the token is kept.
    void failedCheckKeepsTheStoredUser_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("server error") << ScriptedReply::json(Json{{"error", "db down"}}, 500);
        QTest::newRow("not JSON") << ScriptedReply::text("<html>maintenance</html>", 200);
        // Reading the name as text would recurse once per level and overflow the stack.
        QTest::newRow("a user field nested 70,000 deep")
            << ScriptedReply::text(QByteArray(R"({"success":true,"user":{"id":12,"realname":)") +
                                       QByteArray(70000, '[') + QByteArray(70000, ']') + "}}",
                                   200, "application/json");
        // The status is 200, so the body's success mark decides here and not the status.
        QTest::newRow("no success")
            << ScriptedReply::json(Json{{"success", false}, {"error", "nope"}});
        // 401 is a rejection and 403 is not, which keeps a refusal by something other than the
        // sign-in check from wiping the session.
        QTest::newRow("forbidden is not a rejection")
            << ScriptedReply::json(Json{{"error", "x"}}, 403);
        // Accepts the request and gives no answer, so the client's own time limit has to end the
        // check.
        ScriptedReply hang;
        hang.hang = true;
        QTest::newRow("no answer until the time-out") << hang;
    }
    void failedCheckKeepsTheStoredUser()
    {
        QFETCH(ScriptedReply, reply);
        // A hundredth of the usual time limits, so the row without an answer ends quickly. The
        // other rows answer at once.
        Api::setTimeoutScaleForTest(0.01);
        storeSession(QStringLiteral("tok-9"), storedDana());
        m_backend.on("GET", kAuthMe, reply);
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(gate.outcome(), Outcome::Offline);
        QCOMPARE(decision.user, storedDana());
        QCOMPARE(AppSession::I().user(), storedDana());
        QCOMPARE(AppSession::I().token(), QStringLiteral("tok-9"));
        // The token stays for the next start's check.
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QStringLiteral("tok-9"));
        // An offline start also saves the session and renews its time, though the server has
        // confirmed nothing.
        QCOMPARE(NelvoSessionStorage::readLoginAtMs(prefs()), kNow);
        QCOMPARE(gate.previousLoginAtMs(), kEarlier);
        // No welcome flag was stored for this user, so even an offline start passes through the
        // welcome page.
        QCOMPARE(decision.destination, Destination::WelcomeGate);
    }

    // Without a stored level the user counts as level 3; a stored one, 2 here, is taken as it is.
    void olderStoredKeysWithoutToken_data()
    {
        QTest::addColumn<bool>("levelStored");
        QTest::addColumn<int>("level");
        QTest::newRow("level stored") << true << 2;
        QTest::newRow("no level: dispatcher") << false << 3;
    }
    void olderStoredKeysWithoutToken()
    {
        QFETCH(bool, levelStored);
        QFETCH(int, level);
        // What an older version left behind: unscoped keys, the id under dispatcher_id.
        prefs().setString(QStringLiteral("dispatcher_id"), QStringLiteral(" 5 "));
        prefs().setString(QStringLiteral("login"), QStringLiteral("pat"));
        prefs().setString(QStringLiteral("QUARN_REALNAME"), QStringLiteral("Pat Older"));
        if (levelStored) {
            // Left out in the second row, so that the default has to come from the restore and not
            // from the store.
            prefs().setInt(QStringLiteral("QUARN_USERLEVEL"), level);
        }
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        // Without a token there is nothing to check, so the server is not asked.
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(gate.outcome(), Outcome::LegacyKeys);
        QVERIFY(decision.user);
        // The id was stored as the text " 5 ", blanks included, and has to come out as the number
        // 5.
        QCOMPARE(decision.user->id, 5);
        QCOMPARE(decision.user->login, QStringLiteral("pat"));
        QCOMPARE(decision.user->realname, QStringLiteral("Pat Older"));
        QCOMPARE(decision.user->userlevel, level);
        QVERIFY(!decision.user->adminToken);
        // The user is signed in for this run, but without a token.
        QCOMPARE(AppSession::I().user(), decision.user);
        QVERIFY(!AppSession::I().token());
        // Without a token nothing is saved, so the stored sign-in time stays absent.
        QVERIFY(!NelvoSessionStorage::readLoginAtMs(prefs()));
        QCOMPARE(decision.destination, Destination::WelcomeGate);
    }

    // A token, but no usable stored user and a failing check: the older keys carry the user and
    // the session is saved with the token.
    void olderStoredKeysWithTokenAfterFailedCheck()
    {
        // Written under the unscoped names, with the token unprotected, and without a user record.
        // The id and the level are what a user can be built from.
        prefs().setInt(QStringLiteral("QUARN_USER_ID"), 7);
        prefs().setInt(QStringLiteral("QUARN_USERLEVEL"), 2);
        prefs().setString(QStringLiteral("QUARN_TOKEN"), QStringLiteral("plain-token"));
        // The check has to fail: a confirming server would supply the user itself, and the older
        // keys would not be needed.
        m_backend.on("GET", kAuthMe, ScriptedReply::json(Json{{"error", "busy"}}, 503));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(gate.outcome(), Outcome::LegacyKeys);
        QCOMPARE(decision.user->id, 7);
        QCOMPARE(AppSession::I().token(), QStringLiteral("plain-token"));
        // Here the session is saved and gets a sign-in time, unlike in the test above, where there
        // was no token.
        QCOMPARE(NelvoSessionStorage::readLoginAtMs(prefs()), kNow);
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QStringLiteral("plain-token"));
    }

    // A record counts as usable if it is an object with an id other than 0, either directly or as
    // JSON text inside a JSON string. Wrapping does not rescue a list: it is refused in both
    // forms.
    void storedUserJsonForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("usable");
        const auto object = JsonRead::dump(storedDana().toJson());
        QTest::newRow("object") << object << true;
        QTest::newRow("encoded twice") << JsonRead::dump(Json(object.toStdString())) << true;
        QTest::newRow("not JSON") << QStringLiteral("{oops") << false;
        QTest::newRow("a list") << QStringLiteral("[1,2]") << false;
        QTest::newRow("a list encoded twice") << QStringLiteral("\"[1,2]\"") << false;
        // Well-formed and with a login, but 0 is no user's id.
        QTest::newRow("id 0") << QStringLiteral("{\"id\":0,\"login\":\"x\"}") << false;
    }
    // With the check failing, only a usable stored user signs in; an unusable one clears the
    // stored session.
    void storedUserJsonForms()
    {
        QFETCH(QString, stored);
        QFETCH(bool, usable);
        prefs().setString(QStringLiteral("QUARN_USER"), stored);
        prefs().setString(QStringLiteral("QUARN_TOKEN"), QStringLiteral("tok-9"));
        m_backend.on("GET", kAuthMe, ScriptedReply::json(Json{{"error", "down"}}, 500));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);

        QCOMPARE(m_backend.requestsTo(kAuthMe).size(),
                 1); // the token read before the clear still goes
        if (usable) {
            QCOMPARE(gate.outcome(), Outcome::Offline);
            QCOMPARE(decision.user, storedDana());
        } else {
            QCOMPARE(gate.outcome(), Outcome::SignedOut);
            QCOMPARE(decision.destination, Destination::SignIn);
            // The values were written under the unscoped names, so clearing the session has to
            // remove those as well as the scoped ones.
            QVERIFY(!prefs().contains(QStringLiteral("QUARN_USER")));
            QVERIFY(!prefs().contains(QStringLiteral("QUARN_TOKEN")));
        }
    }

    // The counterpart to the unusable rows above: a broken record does not matter once the server
    // confirms the token and sends the user.
    void unusableStoredUserIsReplacedByTheServers()
    {
        prefs().setString(QStringLiteral("QUARN_USER"), QStringLiteral("not json"));
        prefs().setString(QStringLiteral("QUARN_TOKEN"), QStringLiteral("tok-9"));
        m_backend.onJson("GET", kAuthMe, currentUserReply(serverDana()));
        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);
        QCOMPARE(gate.outcome(), Outcome::Confirmed);
        // With no readable stored record there is nothing to merge, so the result is the server's
        // user as sent.
        QCOMPARE(decision.user, ZelUser::fromJson(serverDana()));
        QCOMPARE(NelvoSessionStorage::readToken(prefs()), QStringLiteral("tok-9"));
        // The id was not stored before; the save after the check has put it there.
        QCOMPARE(NelvoSessionStorage::readUserId(prefs()), 12);
    }

    // Level 1 meets the welcome page at each start, whatever the flag says, and passing it stores
    // no flag. Level 3 meets it until it has been passed once.
    void welcomeGate_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("flagStored");
        QTest::addColumn<Destination>("first");
        QTest::addColumn<bool>("flagAfterContinue");
        QTest::newRow("subscriber, at every start")
            << 1 << true << Destination::WelcomeGate << false;
        QTest::newRow("dispatcher, not yet passed")
            << 3 << false << Destination::WelcomeGate << true;
        QTest::newRow("dispatcher, passed before") << 3 << true << Destination::TabShell << true;
    }
    void welcomeGate()
    {
        QFETCH(int, level);
        QFETCH(bool, flagStored);
        QFETCH(Destination, first);
        QFETCH(bool, flagAfterContinue);
        auto user = storedDana();
        user.userlevel = level;
        storeSession(QStringLiteral("tok-9"), user);
        // The key is spelled out in full on purpose. If its form changed, flags already on disk
        // would no longer be found and users would meet the page again.
        const auto flagKey = QStringLiteral("QUARN_WELCOME_GATE_SEEN.12");
        QCOMPARE(BootGateLogic::welcomeGateSeenKeyForUser(12), flagKey);
        if (flagStored) {
            prefs().setBool(flagKey, true);
        }
        // The server returns the same user, level included; serverDana's level 4 would otherwise
        // win the merge and spoil the row.
        auto server = user.toJson();
        m_backend.onJson("GET", kAuthMe, currentUserReply(server));

        BootGateLogic gate(prefs(), AppSession::I(), m_env->deployments());
        QCOMPARE(restore(gate).destination, first);
        // Removes the flag that the row stored, so a flag found afterwards could only have been
        // written by completeWelcomeGate.
        if (level == 1) {
            prefs().remove(flagKey);
        }
        gate.completeWelcomeGate();
        // The gate moves on in this run for both levels, whether or not a flag is stored.
        QCOMPARE(gate.destination(), Destination::TabShell);
        QCOMPARE(prefs().getBool(flagKey).value_or(false), flagAfterContinue);

        // A new gate on the same store stands for the next start: level 1 is back at the welcome
        // page, level 3 goes straight to the tabs.
        BootGateLogic nextStart(prefs(), AppSession::I(), m_env->deployments());
        QCOMPARE(restore(nextStart).destination,
                 level == 1 ? Destination::WelcomeGate : Destination::TabShell);
    }

    // The order of precedence: a missing deployment wins over everything, then a missing user,
    // then the welcome page; the tabs are what remains.
    void decide_data()
    {
        QTest::addColumn<bool>("needsSelection");
        QTest::addColumn<int>("userId"); // -1: no user
        QTest::addColumn<bool>("showWelcome");
        QTest::addColumn<Destination>("expected");
        QTest::newRow("no deployment beats everything")
            << true << 12 << true << Destination::DeploymentChoice;
        QTest::newRow("no deployment, no user")
            << true << -1 << false << Destination::DeploymentChoice;
        QTest::newRow("no user") << false << -1 << true << Destination::SignIn;
        // A user object with id 0 is treated like no user at all.
        QTest::newRow("user id 0") << false << 0 << false << Destination::SignIn;
        QTest::newRow("welcome gate") << false << 12 << true << Destination::WelcomeGate;
        QTest::newRow("tab shell") << false << 12 << false << Destination::TabShell;
    }
    void decide()
    {
        QFETCH(bool, needsSelection);
        QFETCH(int, userId);
        QFETCH(bool, showWelcome);
        QFETCH(Destination, expected);
        std::optional<ZelUser> user;
        // -1 leaves the optional empty while 0 makes a user whose id is 0, so the two cases stay
        // distinct on the way in.
        if (userId >= 0) {
            user = ZelUser{};
            user->id = userId;
        }
        QCOMPARE(BootGateLogic::decide(needsSelection, user, showWelcome), expected);
    }

    // No deployment selected yet: the choice comes first, then the gate goes on with the user
    // it restored, without restoring again.
    void deploymentChoiceFirst()
    {
        // Shares the environment's preferences, where the session lies, but is a store of its own
        // without a selection.
        NelvoDeploymentStore unselected(TestEnv::catalogFor(m_backend.origin()), &prefs());
        auto user = storedDana();
        // Saved without a token, so the restore makes no request and ends with the older keys'
        // outcome.
        storeSession(std::nullopt, user);
        // With the flag set the tabs are the goal, so the choice of deployment is the one thing
        // that can stand in the way.
        prefs().setBool(BootGateLogic::welcomeGateSeenKeyForUser(12), true);

        BootGateLogic gate(prefs(), AppSession::I(), unselected);
        const auto decision = restore(gate);
        QCOMPARE(decision.destination, Destination::DeploymentChoice);
        QCOMPARE(gate.outcome(), Outcome::LegacyKeys);
        // Applied to the very store the gate was given. The next destination() call must work out
        // its answer again and not repeat the decision made by restore.
        unselected.applySelection(QStringLiteral("quarnalerts"), {QStringLiteral("quarnalerts")});
        QVERIFY(!unselected.needsInitialSelection());
        QCOMPARE(gate.destination(), Destination::TabShell);
        QCOMPARE(gate.user()->id, 12);
    }

    // A full disk must not stop the start: the restore still ends and signs the user in, with
    // the server's record when the server answered.
    void failedWritesDoNotStopTheRestore_data()
    {
        // Both rows end with a save that fails: after a confirmed check and after an offline one.
        QTest::addColumn<bool>("serverAnswers");
        QTest::newRow("server down: offline") << false;
        QTest::newRow("server confirms: confirmed") << true;
    }
    void failedWritesDoNotStopTheRestore()
    {
        QFETCH(bool, serverAnswers);
        // Only a refusal may end early: on a loaded machine an answer can take longer than a
        // hundredth of the deadline.
        if (!serverAnswers) {
            Api::setTimeoutScaleForTest(0.01);
        }
        BrokenStore broken;
        // Has to be saved before the writes are broken, or there would be no session to restore.
        NelvoSessionStorage::saveAuthenticatedUser(*broken.store, QStringLiteral("tok-9"),
                                                   storedDana());
        broken.breakWrites();
        if (serverAnswers) {
            m_backend.onJson("GET", kAuthMe, currentUserReply(serverDana()));
        } else {
            m_backend.on("GET", kAuthMe, ScriptedReply::json(Json{{"error", "down"}}, 500));
        }

        BootGateLogic gate(*broken.store, AppSession::I(), m_env->deployments());
        const auto decision = restore(gate);
        // What the user would have been with a working disk: the merged record when the server
        // answers, the stored one when it does not.
        const ZelUser expected =
            serverAnswers ? ZelUser::mergeServerUser(ZelUser::fromJson(serverDana()), storedDana())
                          : storedDana();
        QCOMPARE(gate.outcome(), serverAnswers ? Outcome::Confirmed : Outcome::Offline);
        QCOMPARE(decision.user, expected);
        // The session in memory must be complete although it could not be written down.
        QCOMPARE(AppSession::I().user(), expected);
        QCOMPARE(AppSession::I().token(), QStringLiteral("tok-9"));
    }

    // The gate is closed while the check is running: the session is still restored, and the
    // gate object is not touched.
    void gateGoneDuringTheCheck()
    {
        storeSession(QStringLiteral("tok-9"), storedDana());
        auto slow = ScriptedReply::json(currentUserReply(serverDana()));
        // Long enough for the gate to be deleted while the reply is still on its way.
        slow.delayMs = 150;
        m_backend.on("GET", kAuthMe, slow);
        // On the heap, so that it can be destroyed in the middle of its own restore.
        auto* gate = new BootGateLogic(prefs(), AppSession::I(), m_env->deployments());
        QPointer<BootGateLogic> watch(gate);
        // The restore is started but not awaited, and the gate is deleted before control returns
        // to the event loop, where the reply would be received. From there on the restore has to
        // manage with the store, the session and the deployments, which outlive the gate.
        auto task = gate->restore();
        delete gate;
        const auto decision = awaitTask(std::move(task));
        QVERIFY(!watch);
        // The server's name, not the stored one, proves that the restore used the reply that came
        // after the gate was gone.
        QCOMPARE(decision.user->realname, QStringLiteral("Dana Server"));
        QCOMPARE(AppSession::I().user()->realname, QStringLiteral("Dana Server"));
    }
};

// No widgets are used here, so a QCoreApplication is enough and the tests need no display.
QTEST_GUILESS_MAIN(TestBootGateLogic)
#include "test_boot_gate_logic.moc"
