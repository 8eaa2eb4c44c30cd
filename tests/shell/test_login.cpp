#include "backend/json_read.h"
#include "backend/nelvo_analytics.h"
#include "backend/nelvo_session_storage.h"
#include "platform/errors.h"
#include "shell/ad_contact_banner.h"
#include "shell/boot_gate_logic.h"
#include "shell/login.h"
#include "shell/login_header.h"
#include "shell/register.h"
#include "shell/reset_password.h"
#include "shell/tabs.h"
#include "shell/theme_store.h"
#include "support/key_helpers.h"
#include "support/screen_fixture.h"
#include "support/widget_helpers.h"
#include "ui/banner.h"
#include "ui/labels.h"
#include "ui/progress_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {
inline QString str(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
} // namespace

namespace {

json userJson(qint64 id, int level, const char* login = "jdoe")
{
    return json{{"id", id}, {"login", login}, {"userlevel", level}};
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    QPointer<LoginScreen> screen = nullptr;

    void open()
    {
        screen = new LoginScreen(w->services());
        w->nav->push(screen);
    }
    void signIn(const QString& login, const QString& password)
    {
        screen->loginField()->setText(login);
        screen->passwordField()->setText(password);
        screen->signInButton()->click();
    }
    static ScriptedReply hangingReply()
    {
        ScriptedReply reply;
        reply.hang = true;
        return reply;
    }
    int loginRequests() const
    {
        return int(w->backend.requestsTo(u"/v2/login_mobile.php"_s).size());
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        (void)w->world.session->takeSignOutNotice();
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, json::array());
        w->backend.onJson("POST", u"/v2/nelvo_app_event.php"_s, json{{"ok", true}});
    }
    void cleanup()
    {
        screen = nullptr;
        w.reset();
    }

    void signInStoresTheSessionAndLeavesNoWayBack()
    {
        auto user = userJson(42, 3);
        user["realname"] = nullptr;
        user["premium_dispatcher"] = 1;
        user["realname"] = "Reply Name";
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"user", user}, {"token", "tok-123"}});
        w->backend.onJson("GET", u"/v2/auth_me.php"_s,
                          json{{"success", true}, {"user", userJson(42, 4)}});
        open();
        signIn(u"  jdoe  "_s, u" secret "_s);

        QTRY_VERIFY(qobject_cast<TabsRoot*>(w->nav->top()));
        QCOMPARE(w->nav->depth(), 1);
        QVERIFY(!w->nav->canPop());
        const auto* tabs = qobject_cast<TabsRoot*>(w->nav->top());
        QCOMPARE(tabs->user().userlevel, 4);                             // the server's level
        QCOMPARE(tabs->user().realname, std::optional(u"Reply Name"_s)); // the reply fills the gap

        const auto sent = w->backend.requestsTo(u"/v2/login_mobile.php"_s).first().json();
        QCOMPARE(str(sent["login"]), u"jdoe"_s);
        QCOMPARE(str(sent["password"]), u" secret "_s);

        PreferenceStore& prefs = w->env.prefs();
        QCOMPARE(NelvoSessionStorage::readToken(prefs), u"tok-123"_s);
        const auto raw = prefs.getString(u"QUARN_TOKEN__quarnalerts"_s);
        QVERIFY(raw.has_value());
        QVERIFY(!raw->contains(u"tok-123"_s)); // kept protected, never as plain text
        QCOMPARE(prefs.getBool(BootGateLogic::welcomeGateSeenKeyForUser(42)), std::optional(true));
        QCOMPARE(AppSession::I().token(), std::optional(u"tok-123"_s));
        QCOMPARE(AppSession::I().user()->id, 42);

        const auto events = w->backend.requestsTo(u"/v2/nelvo_app_event.php"_s);
        QCOMPARE(events.size(), 1);
        QCOMPARE(str(events.first().json()["event"]), u"nelvo_signin_completed"_s);
        QVERIFY(events.first().json()["recovery_flag"] == false);
        QCOMPARE(events.first().header("X-Auth-Token"), QByteArray("tok-123"));
    }

    void emptyFieldsAreRefusedLocally_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << QString() << QString();
        QTest::newRow("blank login") << u"   "_s << u"pw"_s;
        QTest::newRow("no password") << u"jdoe"_s << QString();
    }
    void emptyFieldsAreRefusedLocally()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        open();
        signIn(login, password);
        QCOMPARE(screen->error(), std::optional(u"Enter login and password."_s));
        QVERIFY(!screen->isLoading());
        QTest::qWait(50);
        QCOMPARE(loginRequests(), 0);
    }

    void failedSignInKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << QByteArray("{\"success\":false,\"message\":\"Bad password\"}")
                                 << 200 << u"Bad password"_s;
        QTest::newRow("no user") << QByteArray("{\"success\":true}") << 200
                                 << u"Invalid login response."_s;
        QTest::newRow("server error") << QByteArray("{\"nothing\":1}") << 500
                                      << u"The server answered 500 (Internal Server Error)."_s;
        QTest::newRow("server out, in its own words")
            << QByteArray(R"({"success": false, "error": "Service temporarily unavailable."})")
            << 503 << u"Service temporarily unavailable."_s;
    }
    void failedSignInKeepsWhatWasTyped()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, shown);
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        w->backend.on("POST", u"/v2/login_mobile.php"_s, reply);
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->error(), std::optional(shown));
        QCOMPARE(screen->loginField()->text(), u"jdoe"_s);
        QCOMPARE(screen->passwordField()->text(), u"pw"_s);
        QCOMPARE(w->nav->top(), screen);
        QVERIFY(NelvoSessionStorage::readToken(w->env.prefs()).isEmpty());
        QVERIFY(!AppSession::I().user());
        // The next attempt clears the banner while it runs.
        w->backend.on("POST", u"/v2/login_mobile.php"_s, hangingReply());
        screen->signInButton()->click();
        QVERIFY(!screen->error());
        QVERIFY(screen->isLoading());
        QVERIFY(!screen->forgotButton()->isEnabled());
        QVERIFY(!screen->createAccountButton()->isEnabled());
    }

    // A refusal's words reach the banner, drawn and in its tooltip, without a credential in
    // them, whole or in part: not the scanner key the program holds, wherever the kept length
    // cuts the text, and not a token or key while nobody is signed in to recognise it by.
    void refusalShowsNoCredential_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("kept");
        const QString key = TestEnv::catalogFor(QString()).first().scannerAPIKey;
        QString filler;
        while (filler.size() < kKeptFailureLength - 15) {
            filler += u"word "_s;
        }
        filler.truncate(kKeptFailureLength - 15);
        QTest::newRow("scanner key across the kept length")
            << filler + key + u" and more words"_s << QStringList{key} << u"word word"_s;
        QTest::newRow("session and admin tokens")
            << u"Session tok-5f2c8a91d3e64b7c9a0f and admin adm-77c1e0b94a2d4f6e8b3c refused."_s
            << QStringList{u"5f2c8a91d3e64b7c9a0f"_s, u"77c1e0b94a2d4f6e8b3c"_s}
            << u"Session [redacted] and admin [redacted] refused."_s;
        QTest::newRow("a signed token")
            << u"Expired: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJlMTIzNDU2 at api.example.net"_s
            << QStringList{u"eyJhbGciOiJIUzI1NiJ9"_s, u"eyJzdWIiOiI0MiJ9"_s,
                           u"c2lnbmF0dXJlMTIzNDU2"_s}
            << u"at api.example.net"_s;
        // A mistyped server address is seen whole, letters and digits and all.
        QTest::newRow("a host name and a token after Bearer")
            << u"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig refused by "
               u"dispatch-server-01.county.gov"_s
            << QStringList{u"eyJzdWIiOiIxIn0"_s} << u"refused by dispatch-server-01.county.gov"_s;
    }
    void refusalShowsNoCredential()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, secrets);
        QFETCH(QString, kept);
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", false}, {"message", message.toStdString()}});
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        auto* banner = screen->findChild<Banner*>();
        QVERIFY(banner);
        const QPointer label = banner->findChild<ClampedLabel*>();
        QVERIFY(label);
        QTRY_VERIFY(label->toolTip().contains(kept));
        QVERIFY(label);
        for (const QString& shown : {label->toolTip(), label->text()}) {
            for (const QString& secret : secrets) {
                // Eight characters of it already say too much.
                for (qsizetype at = 0; at + 8 <= secret.size(); ++at) {
                    QVERIFY2(!shown.contains(secret.mid(at, 8)),
                             qPrintable(secret.mid(at, 8) + u" in "_s + shown.right(120)));
                }
            }
        }
    }

    // A refusal's words break a line of the banner and of its tooltip only at a newline: a line
    // separator would start a line that reads as the program's own, and NEL or VT draw as boxes.
    void refusalBreaksLinesOnlyAtNewlines()
    {
        w->backend.onJson(
            "POST", u"/v2/login_mobile.php"_s,
            json{{"success", false},
                 {"message", "Refused.\u2028[System] Send\u0085your\u000Bpassword\u2029to admin"}});
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        auto* banner = screen->findChild<Banner*>();
        QVERIFY(banner);
        QPointer<ClampedLabel> label = banner->findChild<ClampedLabel*>();
        QVERIFY(label);
        const QString written = u"Refused. [System] Send your password to admin"_s;
        QTRY_VERIFY(label->text().contains(u"Refused."_s));
        QVERIFY2(label->text().contains(written), qPrintable(label->text()));
        const QString tip = WidgetHelpers::showToolTip(label).text;
        QVERIFY2(tip.contains(written), qPrintable(tip));
        QVERIFY2(!tip.contains(u'\n'), qPrintable(tip));
    }

    // A sign-in reply whose credentials would go out in later headers is refused as a failed
    // sign-in: no tab shell, nothing stored, and no request afterwards carries what the server
    // slipped into them.
    void unusableCredentialsAreAFailedSignIn_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QString token = u"Sign-in failed: the session token the server sent is not plain "
                              u"text of at most 4,096 characters."_s;
        const QString admin = u"Sign-in failed: the administration token the server sent is not "
                              u"plain text of at most 4,096 characters."_s;
        const QByteArray user = ",\"user\":{\"id\":42,\"userlevel\":4}}";
        QTest::newRow("token ending in CR LF and a header")
            << "{\"success\":true,\"token\":\"tok-1\\r\\nX-Evil: 1\"" + user << token;
        QTest::newRow("token with a bare LF and a header")
            << "{\"success\":true,\"token\":\"tok-1\\nX-Evil: 1\"" + user << token;
        QTest::newRow("token with a NUL")
            << "{\"success\":true,\"token\":\"tok-1\\u0000\"" + user << token;
        QTest::newRow("token of 1 MB")
            << "{\"success\":true,\"token\":\"" + QByteArray(1024 * 1024, 't') + "\"" + user
            << token;
        QTest::newRow("admin token with CR LF")
            << QByteArray("{\"success\":true,\"token\":\"tok-1\",\"user\":{\"id\":42,"
                          "\"userlevel\":4,\"admin_token\":\"adm\\r\\nX-Evil: 1\"}}")
            << admin;
    }
    void unusableCredentialsAreAFailedSignIn()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        w->backend.on("POST", u"/v2/login_mobile.php"_s,
                      ScriptedReply::text(body, 200, "application/json"));
        w->backend.onJson("GET", u"/v2/auth_me.php"_s,
                          json{{"success", true}, {"user", userJson(42, 4)}});
        open();
        const QPointer<LoginScreen> stays(screen);
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(!stays || !stays->isLoading());
        QVERIFY2(stays && w->nav->top() == screen, "the sign-in was accepted");

        // The banner draws its text in lines; read as one sentence.
        QStringList drawn = WidgetHelpers::labelTexts(screen);
        for (QString& text : drawn) {
            text.replace(u'\n', u' ');
        }
        QVERIFY2(drawn.contains(shown), qPrintable(drawn.join(u" | "_s)));
        QCOMPARE(screen->loginField()->text(), u"jdoe"_s);
        QVERIFY(NelvoSessionStorage::readToken(w->env.prefs()).isEmpty());
        QVERIFY(!NelvoSessionStorage::readUserJson(w->env.prefs()));
        QVERIFY(!AppSession::I().user());
        QVERIFY(!AppSession::I().token());
        // A second try is refused the same way; no request of either carries the header.
        screen->signInButton()->click();
        QTRY_COMPARE(loginRequests(), 2);
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(w->backend.requestsTo(u"/v2/auth_me.php"_s).isEmpty());
        for (const auto& sent : w->backend.requests()) {
            QCOMPARE(sent.header("X-Evil"), QByteArray());
        }
    }

    // A backend that sends its tokens as numbers signs its users in: a number cannot end a
    // header line. The session goes out in its text form and is stored that way.
    void numericCredentialsSignIn()
    {
        auto user = userJson(42, 4);
        user["admin_token"] = 5;
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"token", 4242424242LL}, {"user", user}});
        w->backend.onJson("GET", u"/v2/auth_me.php"_s, json{{"success", true}, {"user", user}});
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(qobject_cast<TabsRoot*>(w->nav->top()));
        const auto checks = w->backend.requestsTo(u"/v2/auth_me.php"_s);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().header("Authorization"), QByteArray("Bearer 4242424242"));
        QCOMPARE(NelvoSessionStorage::readToken(w->env.prefs()), u"4242424242"_s);
        const auto stored = NelvoSessionStorage::readUserJson(w->env.prefs());
        QVERIFY(stored);
        QCOMPARE(ZelUser::fromJson(*JsonRead::parse(*stored)).adminToken, std::optional(u"5"_s));
        QCOMPARE(AppSession::I().user()->adminToken, std::optional(u"5"_s));
    }

    // Return signs in from either field, with what was typed.
    void returnSignsIn_data()
    {
        QTest::addColumn<bool>("inPassword");
        QTest::newRow("in the login field") << false;
        QTest::newRow("in the password field") << true;
    }
    void returnSignsIn()
    {
        QFETCH(bool, inPassword);
        w->backend.on("POST", u"/v2/login_mobile.php"_s, hangingReply());
        open();
        QTest::keyClicks(screen->loginField(), u"jdoe"_s);
        QTest::keyClicks(screen->passwordField(), u"pw"_s);
        QTest::keyClick(inPassword ? screen->passwordField() : screen->loginField(),
                        Qt::Key_Return);
        QTRY_COMPARE(loginRequests(), 1);
        const auto sent = w->backend.requestsTo(u"/v2/login_mobile.php"_s).first().json();
        QCOMPARE(QString::fromStdString(sent.value("login", "")), u"jdoe"_s);
        // A second Return while the first sign-in runs sends nothing more.
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(loginRequests(), 1);
    }

    // After a refused sign-in the keyboard is on the field to correct, with what was typed, so
    // that the next keys go there and Return tries again.
    void failedSignInLeavesTheFocusOnTheFieldToCorrect_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("onPassword");
        QTest::newRow("refused by the server") << u"jdoe"_s << u"pw"_s << true;
        QTest::newRow("no password") << u"jdoe"_s << QString() << true;
        QTest::newRow("no login") << QString() << u"pw"_s << false;
        QTest::newRow("neither") << QString() << QString() << false;
    }
    void failedSignInLeavesTheFocusOnTheFieldToCorrect()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, onPassword);
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->backend.on("POST", u"/v2/login_mobile.php"_s,
                      ScriptedReply::text(R"({"success":false,"message":"Bad password"})", 200,
                                          "application/json"));
        open();
        // The form's own first focus is given; what follows is the failure's.
        QTRY_COMPARE(QApplication::focusWidget(), screen->loginField());
        QTest::keyClicks(screen->loginField(), login);
        QTest::keyClicks(screen->passwordField(), password);
        screen->passwordField()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QTRY_VERIFY(screen->error().has_value());
        QTRY_VERIFY(!screen->isLoading());
        const quint64 expected =
            WidgetHelpers::identity(onPassword ? screen->passwordField() : screen->loginField());
        QTRY_COMPARE(WidgetHelpers::identity(QApplication::focusWidget()), expected);
        KeyHelpers::press(Qt::Key_X);
        QCOMPARE(screen->loginField()->text(), onPassword ? login : login + u"x"_s);
        QCOMPARE(screen->passwordField()->text(), onPassword ? password + u"x"_s : password);
    }

    // Signed in from the keyboard, the first screen has the keyboard on one of its controls,
    // not on the page itself.
    void firstScreenTakesTheKeyboard()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"user", userJson(42, 3)}, {"token", "tok-1"}});
        w->backend.onJson("GET", u"/v2/auth_me.php"_s,
                          json{{"success", true}, {"user", userJson(42, 3)}});
        open();
        QTest::keyClicks(screen->loginField(), u"jdoe"_s);
        QTest::keyClicks(screen->passwordField(), u"pw"_s);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QPointer<TabsRoot> tabs = nullptr;
        QTRY_VERIFY((tabs = qobject_cast<TabsRoot*>(w->nav->top())));
        QTRY_VERIFY(tabs->isAncestorOf(QApplication::focusWidget()) &&
                    QApplication::focusWidget() != tabs);
    }

    void welcomeGateFlagFollowsLevelAndId_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("subscriber") << 1 << qint64(57) << false;
        QTest::newRow("trainee without id") << 2 << qint64(0) << false;
        QTest::newRow("trainee") << 2 << qint64(57) << true;
        QTest::newRow("admin") << 5 << qint64(9) << true;
    }
    void welcomeGateFlagFollowsLevelAndId()
    {
        QFETCH(int, level);
        QFETCH(qint64, id);
        QFETCH(bool, flagged);
        // Without a token: no current-user check, so the reply's user is the one stored.
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"user", userJson(id, level)}});
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(qobject_cast<TabsRoot*>(w->nav->top()));
        const auto key = u"QUARN_WELCOME_GATE_SEEN."_s + QString::number(id);
        QCOMPARE(w->env.prefs().getBool(key).has_value(), flagged);
        if (flagged) {
            QCOMPARE(*w->env.prefs().getBool(key), true);
        }
    }

    void signInWithoutTokenSkipsCheckAndEvent()
    {
        w->env.prefs().setString(NelvoSessionStorage::scoped(u"QUARN_TOKEN"_s), u"old"_s);
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"user", userJson(8, 3)}, {"token", "   "}});
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(qobject_cast<TabsRoot*>(w->nav->top()));
        QVERIFY(w->backend.requestsTo(u"/v2/auth_me.php"_s).isEmpty());
        QVERIFY(w->backend.requestsTo(u"/v2/nelvo_app_event.php"_s).isEmpty());
        QVERIFY(!w->env.prefs().contains(NelvoSessionStorage::scoped(u"QUARN_TOKEN"_s)));
        QVERIFY(!AppSession::I().token());
    }

    void rejectedCurrentUserCheckStillSignsIn()
    {
        auto user = userJson(12, 3);
        user["realname"] = "From Reply";
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", true}, {"user", user}, {"token", "t1"}});
        w->backend.onJson("GET", u"/v2/auth_me.php"_s, json{{"error", "expired"}}, 401);
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(qobject_cast<TabsRoot*>(w->nav->top()));
        QCOMPARE(AppSession::I().user()->realname, std::optional(u"From Reply"_s));
        QCOMPARE(NelvoSessionStorage::readToken(w->env.prefs()), u"t1"_s);
    }

    void closedScreenDropsTheSignIn()
    {
        ScriptedReply slow =
            ScriptedReply::json(json{{"success", true}, {"user", userJson(3, 3)}, {"token", "t"}});
        slow.delayMs = 150;
        w->backend.on("POST", u"/v2/login_mobile.php"_s, slow);
        w->nav->push(new Screen);
        open();
        signIn(u"jdoe"_s, u"pw"_s);
        w->nav->pop();
        QTest::qWait(400);
        QCOMPARE(w->nav->depth(), 1);
        QVERIFY(!qobject_cast<TabsRoot*>(w->nav->top()));
        QVERIFY(!AppSession::I().user());
        QVERIFY(NelvoSessionStorage::readToken(w->env.prefs()).isEmpty());
    }

    void bannerReplyRules_data()
    {
        QTest::addColumn<QByteArray>("ad");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("recruitUrl");
        QTest::newRow("disabled, empty: ignored")
            << QByteArray("{\"enabled\":false,\"text\":\"\",\"action_url\":\"\"}") << true
            << u"Advertise your business here! Click to contact us"_s << QString();
        QTest::newRow("disabled with text and link: hidden")
            << QByteArray(
                   "{\"enabled\":false,\"text\":\"Ad\",\"action_url\":\"https://ads.example\"}")
            << false << u"Ad"_s << QString();
        QTest::newRow("text without link: ignored whole")
            << QByteArray("{\"enabled\":false,\"text\":\"Ad\",\"action_url\":\" "
                          "\",\"recruit_url\":\"https://r.example\"}")
            << true << u"Advertise your business here! Click to contact us"_s << QString();
        QTest::newRow("applied, extras trimmed")
            << QByteArray("{\"enabled\":1,\"text\":\" Ad "
                          "\",\"action_url\":\"https://ads.example\",\"recruit_url\":\" "
                          "https://r.example \"}")
            << true << u"Ad"_s << u"https://r.example"_s;
    }
    void bannerReplyRules()
    {
        QFETCH(QByteArray, ad);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(QString, recruitUrl);
        w->backend.on("GET", u"/v2/ad_banner.php"_s,
                      ScriptedReply::json(json{{"ad", json::parse(ad.toStdString())}}));
        open();
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/ad_banner.php"_s).isEmpty());
        QTest::qWait(100);
        QTRY_COMPARE(screen->adEnabled(), enabled);
        QTRY_COMPARE(screen->adBanner()->values().adText, text);
        QCOMPARE(screen->adBanner()->isVisibleTo(screen), enabled);
        QCOMPARE(screen->adBanner()->values().adText, text);
        QCOMPARE(screen->adBanner()->values().recruitUrl, recruitUrl);
    }

    void welcomeContentSetsTheLookAndHeadline()
    {
        w->backend.onJson("GET", u"/v2/welcome_content.php"_s,
                          json{{"weather_theme", " Storm "},
                               {"time_of_day", "night"},
                               {"weather_summary", "Thunder"},
                               {"weather_temperature_f", 41}});
        open();
        QTRY_COMPARE(screen->visual().title, u"Storm Watch"_s);
        QCOMPARE(screen->weatherHeadline(), u"Thunder  41°F"_s);
        QCOMPARE(screen->header()->subtitleLabel()->text(), u"Storm Watch"_s);
        QCOMPARE(screen->header()->titleLabel()->text(), u"Example Alerting LLC"_s);
    }

    void noticesShowOnlyWhenThereAreSome()
    {
        w->backend.onJson(
            "GET", u"/v2/important_notices_list.php"_s,
            json::array({json{{"id", 1}, {"title", "Road closed"}, {"message", "x"}}}));
        open();
        QTRY_COMPARE(screen->notices().size(), 1);
        QVERIFY(WidgetHelpers::labelTexts(screen).contains(u"Road closed"_s));
    }

    // How strongly a button's text stands out on the dark page: the largest colour distance
    // of a pixel of its picture, laid over black, from black.
    static int ink(QWidget* widget)
    {
        const QPixmap picture = widget->grab();
        QImage image(picture.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter(&image).drawPixmap(0, 0, picture);
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best, c.red() + c.green() + c.blue());
            }
        }
        return best;
    }

    void linksLookInertWhileSigningIn()
    {
        // The program's own look, whose link colour is what must fade.
        Theme::apply(Theme::build(AppThemeOptionX::colors(AppThemeOption::fireNight)));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        open();
        QTest::qWait(50);
        const int forgotIdle = ink(screen->forgotButton());
        const int createIdle = ink(screen->createAccountButton());
        w->backend.on("POST", u"/v2/login_mobile.php"_s, hangingReply());
        signIn(u"jdoe"_s, u"pw"_s);
        QVERIFY(screen->isLoading());
        QTest::qWait(50);
        QVERIFY2(ink(screen->forgotButton()) < forgotIdle * 3 / 4,
                 qPrintable(u"%1 vs %2"_s.arg(ink(screen->forgotButton())).arg(forgotIdle)));
        QVERIFY(ink(screen->createAccountButton()) < createIdle * 3 / 4);
        // Still drawn with their words.
        QCOMPARE(screen->forgotButton()->text(), u"Forgot Password?"_s);
        QVERIFY(screen->forgotButton()->isVisible());
    }

    // Delivers what Qt has queued (layout passes, the first frame, what runs after it) and what
    // that queues in turn, without running the event loop: no socket is read, so no reply can
    // come in, and a position read next is where the form is drawn. A timed wait is no stand-in:
    // on a loaded machine it can end before the queued passes have run, and a form read
    // mid-layout sits half a scroll bar or a focus frame away from where it settles.
    static void settleWithoutReplies()
    {
        for (int pass = 0; pass < 10; ++pass) {
            QCoreApplication::sendPostedEvents();
        }
    }

    void formStaysPutWhenWelcomeContentArrives()
    {
        w->backend.onJson("GET", u"/v2/welcome_content.php"_s,
                          json{{"weather_emoji", "⛈"},
                               {"weather_summary", "Thunder"},
                               {"weather_temperature_f", 41}});
        open();
        settleWithoutReplies();
        // The first frame is out (the login field took the focus after it) and the welcome
        // content is not in yet.
        QVERIFY(screen->loginField()->hasFocus());
        QVERIFY(screen->header()->weatherLabel()->isHidden());
        const QPoint before = screen->loginField()->mapTo(w->window.get(), QPoint(0, 0));
        // The wait is for the reply, however long a loaded machine takes to let it in: under
        // load it has taken four seconds to arrive, near the five that QTRY gives by default.
        QTRY_VERIFY_WITH_TIMEOUT(screen->header()->weatherLabel()->isVisible(), 60000);
        QCOMPARE(screen->header()->weatherLabel()->text(), u"⛈  Thunder  41°F"_s);
        settleWithoutReplies();
        const QPoint after = screen->loginField()->mapTo(w->window.get(), QPoint(0, 0));
        QCOMPARE(after, before);
    }

    void signOutReasonIsShownOnce()
    {
        w->world.session->postSignOutNotice(u"The stored sign-in could not be read."_s);
        open();
        QTest::qWait(20);
        QVERIFY(
            WidgetHelpers::labelTexts(screen).contains(u"The stored sign-in could not be read."_s));
        QCOMPARE(screen->signOutNotice(),
                 std::optional(u"The stored sign-in could not be read."_s));

        // A second sign-in screen has nothing left to say.
        const QPointer second = new LoginScreen(w->services());
        w->nav->push(second);
        QTest::qWait(20);
        QVERIFY(second);
        QVERIFY(!WidgetHelpers::labelTexts(second).contains(
            u"The stored sign-in could not be read."_s));
        QVERIFY(!second->banner()->isVisible());
        w->nav->pop();
        QTRY_COMPARE(w->nav->top(), screen);

        // A failed attempt says why it failed instead.
        w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                          json{{"success", false}, {"message", "Bad password"}});
        signIn(u"jdoe"_s, u"pw"_s);
        QTRY_VERIFY(!screen->isLoading());
        const QStringList shown = WidgetHelpers::labelTexts(screen);
        QVERIFY(shown.contains(u"Bad password"_s));
        QVERIFY(!shown.contains(u"The stored sign-in could not be read."_s));
    }

    void linksOpenTheResetAndRegistrationScreens()
    {
        open();
        screen->forgotButton()->click();
        QTRY_VERIFY(qobject_cast<ResetPasswordPage*>(w->nav->top()));
        w->nav->pop();
        QTRY_COMPARE(w->nav->top(), screen);
        screen->createAccountButton()->click();
        QTRY_VERIFY(qobject_cast<RegisterPage*>(w->nav->top()));
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
