// The backend client's shared request rules, checked over real HTTP against the fake backend.
#include "backend/api_admin.h"
#include "backend/api_error.h"
#include "backend/json_read.h"
#include "platform/http.h"
#include "support/await.h"
#include "support/backend_test_case.h"

// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
// About 6.8 MB: a settings object of 400,000 members, under the size limit.
QByteArray largeSettingsBody()
{
    QByteArray large = R"({"success":true,"settings":{)";
    for (int i = 0; i < 400000; ++i) {
        large += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    }
    large += "}}";
    return large;
}
} // namespace

class TestApiCore : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void tokenOnly_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks and prefix") << " Bearer abc123 "
                                           << "abc123";
        QTest::newRow("any letter case, several blanks") << "bEaReR    abc"
                                                         << "abc";
        QTest::newRow("glued prefix stays") << "Bearerabc"
                                            << "Bearerabc";
        QTest::newRow("only the first of two") << "Bearer Bearer abc"
                                               << "Bearer abc";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void tokenOnly()
    {
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QCOMPARE(Api::tokenOnly(token), expected);
    }

    void queryEncoding_data()
    {
        QTest::addColumn<QueryParams>("query");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::newRow("space, ampersand, bare name, order, token last")
            << QueryParams{{QStringLiteral("q"), QStringLiteral("a b&c")},
                           {QStringLiteral("empty"), QString()},
                           {QStringLiteral("limit"), QStringLiteral("200")}}
            << QStringLiteral("bearer tok-1")
            << QByteArray("q=a+b%26c&empty&limit=200&token=tok-1");
        QTest::newRow("utf-8 and reserved characters")
            << QueryParams{{QStringLiteral("name"), QStringLiteral("Zoë/+=~._-")}} << QString()
            << QByteArray("name=Zo%C3%AB%2F%2B%3D~._-");
        QTest::newRow("no parameters and no token: no query")
            << QueryParams{} << QStringLiteral("  ") << QByteArray();
    }
    void queryEncoding()
    {
        QFETCH(QueryParams, query);
        QFETCH(QString, token);
        QFETCH(QByteArray, rawQuery);
        const auto url = Api::uWithToken(QStringLiteral("echo.php"), token, query);
        QCOMPARE(url.hasQuery(), !rawQuery.isEmpty());
        m_backend.onJson("GET", QStringLiteral("/v2/echo.php"), Json{{"ok", true}});
        HttpRequest r;
        r.url = url;
        awaitTask(Http::send(r));
        QCOMPARE(m_backend.last().path, QStringLiteral("/v2/echo.php"));
        QCOMPARE(m_backend.last().rawQuery, rawQuery);
    }

    void authHeaders()
    {
        QCOMPARE(Api::authHeaders(QStringLiteral("   ")),
                 (HttpHeaders{{"Accept", "application/json"}}));
        QCOMPARE(Api::authHeaders(std::nullopt), (HttpHeaders{{"Accept", "application/json"}}));
        // Sent over the wire in this order, after the JSON content type.
        m_backend.onJson("POST", QStringLiteral("/v2/system_settings_set.php"),
                         Json{{"success", true}});
        awaitTask(Api::systemSettingsSet(Json{{"chat_enabled", false}}, QStringLiteral(" tok ")));
        QList<QByteArray> names;
        for (const auto& [k, v] : m_backend.last().headers) {
            if (k == "Content-Type" || k == "Accept" || k == "Authorization" ||
                k == "X-Auth-Token") {
                names << k;
            }
        }
        QCOMPARE(names,
                 (QList<QByteArray>{"Content-Type", "Accept", "Authorization", "X-Auth-Token"}));
        QCOMPARE(m_backend.last().header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(m_backend.last().header("X-Auth-Token"), QByteArray("tok"));
        QCOMPARE(m_backend.last().header("Content-Type"),
                 QByteArray("application/json; charset=utf-8"));
        QCOMPARE(m_backend.last().rawQuery, QByteArray());
    }

    // One preparation of the token feeds both the query field and the headers: a call that
    // strips the prefix strips one, once, wherever the token goes.
    void tokenFields_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<bool>("queryAsHeld");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("xAuthToken");
        QTest::newRow("stripped: prefix gone everywhere")
            << " Bearer tok " << true << false << QByteArray("token=tok")
            << QByteArray("Bearer tok") << QByteArray("tok");
        QTest::newRow("stripped: of two prefixes only the first, everywhere")
            << "bearer Bearer tok" << true << false << QByteArray("token=Bearer+tok")
            << QByteArray("Bearer Bearer tok") << QByteArray("Bearer tok");
        QTest::newRow("trimmed headers, bare query field")
            << " Bearer tok " << false << false << QByteArray("token=tok")
            << QByteArray("Bearer Bearer tok") << QByteArray("Bearer tok");
        QTest::newRow("query field as held")
            << " Bearer tok " << false << true << QByteArray("token=Bearer+tok")
            << QByteArray("Bearer Bearer tok") << QByteArray("Bearer tok");
        QTest::newRow("glued prefix is the token")
            << "Bearertok" << true << false << QByteArray("token=Bearertok")
            << QByteArray("Bearer Bearertok") << QByteArray("Bearertok");
    }
    void tokenFields()
    {
        QFETCH(QString, token);
        QFETCH(bool, strip);
        QFETCH(bool, queryAsHeld);
        QFETCH(QByteArray, rawQuery);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, xAuthToken);
        m_backend.onJson("GET", QStringLiteral("/v2/echo.php"), Json{{"success", true}});
        Api::Call spec{.file = QStringLiteral("echo.php"),
                       .label = QStringLiteral("Echo"),
                       .context = QStringLiteral("echo"),
                       .stripBearer = strip,
                       .tokenInQuery = true,
                       .queryBearer = queryAsHeld ? Api::Bearer::Keep : Api::Bearer::Strip};
        awaitTask(Api::call(std::move(spec), token));
        const auto sent = m_backend.last();
        QCOMPARE(sent.rawQuery, rawQuery);
        QCOMPARE(sent.header("Authorization"), authorization);
        QCOMPARE(sent.header("X-Auth-Token"), xAuthToken);
    }

    void decodeBestEffort_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // compact JSON, or "absent"
        QTest::newRow("warning before object") << "<b>Warning</b>: x {\"a\":1} trailing"
                                               << "{\"a\":1}";
        QTest::newRow("list with stray text") << "[1,2] oops"
                                              << "[1,2]";
        QTest::newRow("brace order reversed, no brackets") << "} nothing {"
                                                           << "absent";
        QTest::newRow("null") << "null"
                              << "absent";
        QTest::newRow("blank") << " \n "
                               << "absent";
        QTest::newRow("object fails, list inside works") << "{broken [3] }"
                                                         << "[3]";
        QTest::newRow("scalar") << " 5 "
                                << "5";
    }
    void decodeBestEffort()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const auto v = Api::decodeBestEffortJson(body);
        QCOMPARE(v ? JsonRead::dump(*v) : QStringLiteral("absent"), expected);
    }

    void msgFrom_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank error is not passed over")
            << QByteArray(R"({"error":"","message":"m"})") << 400
            << "The server answered 400 (Bad Request).";
        QTest::newRow("null error gives message")
            << QByteArray(R"({"error":null,"message":" m "})") << 400 << "m";
        QTest::newRow("detail") << QByteArray(R"({"detail":"d"})") << 400 << "d";
        // JSON is no text for the reader: the status in words takes its place.
        QTest::newRow("list gives the status")
            << QByteArray("[1]") << 400 << "The server answered 400 (Bad Request).";
        QTest::newRow("plain text follows the status")
            << QByteArray("Down for maintenance") << 503
            << "The server answered 503 (Service Unavailable): Down for maintenance";
        QTest::newRow("empty body gives status")
            << QByteArray() << 500 << "The server answered 500 (Internal Server Error).";
    }
    void msgFrom()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        HttpResponse reply;
        reply.status = status;
        reply.body = body;
        const auto text = QString::fromUtf8(body);
        QCOMPARE(Api::msgFrom(Api::decodeBestEffortJson(text), reply, text), expected);
    }

    void boolish_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("OK") << R"("OK")" << true;
        QTest::newRow("yes with blanks") << R"(" yes ")" << true;
        QTest::newRow("1.7") << "1.7" << true;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("on") << R"("on")" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("text 1") << R"("1")" << true;
    }
    void boolish()
    {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        QCOMPARE(Api::boolish(*JsonRead::parse(json)), expected);
    }

    // The standard call's outcomes, through the system settings read.
    void standardCall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("success") << 200 << QByteArray(R"({"success":1,"settings":{}})")
                                 << QString();
        QTest::newRow("ok fallback")
            << 200 << QByteArray(R"({"success":null,"ok":"yes"})") << QString();
        QTest::newRow("500 non-JSON uses own text")
            << 500 << QByteArray("boom") << "Exception: System settings returned non-JSON: boom";
        // An error page of a proxy or of the server: its markup says nothing to the reader.
        QTest::newRow("500 web page: the status in words")
            << 500 << QByteArray("<html>boom</html>")
            << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("503 web page")
            << 503
            << QByteArray("\n<!DOCTYPE html>\n<html><head><title>503</title></head><body><h1>"
                          "Service Unavailable</h1></body></html>")
            << "Exception: The server answered 503 (Service Unavailable).";
        QTest::newRow("599 web page: the status alone")
            << 599 << QByteArray("<HTML><BODY>down</BODY></HTML>")
            << "Exception: The server answered 599.";
        QTest::newRow("200 web page is not an answer")
            << 200 << QByteArray("<html>portal</html>")
            << "Exception: System settings returned non-JSON: <html>portal</html>";
        QTest::newRow("403 with error")
            << 403 << QByteArray(R"({"error":"Forbidden"})") << "Exception: Forbidden";
        QTest::newRow("false with empty error: empty message")
            << 200 << QByteArray(R"({"success":false,"error":""})") << "Exception: ";
        QTest::newRow("false, no text: failure text")
            << 200 << QByteArray(R"({"success":false})") << "Exception: System settings failed.";
        QTest::newRow("list: shape")
            << 200 << QByteArray("[]") << "Exception: Unexpected system-settings JSON shape.";
        QTest::newRow("201 is not accepted") << 201 << QByteArray(R"({"success":true})")
                                             << R"(Exception: The server answered 201 (Created).)";
    }
    void standardCall()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_backend.on("GET", QStringLiteral("/v2/system_settings_get.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QCOMPARE(failureOf(Api::systemSettingsGet(QStringLiteral("tok"))).value_or(QString()),
                 error);
        QCOMPARE(m_backend.requests().size(), 1);
    }

    void missingTokenSendsNothing()
    {
        QCOMPARE(failureOf(Api::systemSettingsGet(QStringLiteral("  "))),
                 QStringLiteral("Exception: Missing token."));
        QCOMPARE(failureOf(Api::fetchCurrentUser(QStringLiteral(" \t "))),
                 QStringLiteral("Exception: Missing token."));
        // "Bearer" without its blank is a token of its own and is sent.
        QVERIFY(failureOf(Api::fetchCurrentUser(QStringLiteral("Bearer"))).has_value());
        QCOMPARE(m_backend.requests().size(), 1);
        m_backend.clearRequests();
        QCOMPARE(failureOf(Api::systemSettingsSet(Json::object(), QStringLiteral("t"))),
                 QStringLiteral("Exception: Missing payload."));
        QVERIFY(m_backend.requests().isEmpty());
    }

    void login_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("token"); // "<none>" for an absent token
        QTest::newRow("token beside empty one")
            << 200
            << QByteArray(
                   R"({"success":true,"token":"","auth_token":" t2 ","user":{"id":5,"login":"ann"}})")
            << QString() << "t2";
        QTest::newRow("token inside user")
            << 200 << QByteArray(R"({"success":true,"user":{"id":5,"session_token":"u-tok"}})")
            << QString() << "u-tok";
        QTest::newRow("no token at all")
            << 200 << QByteArray(R"({"success":true,"user":{"id":5}})") << QString() << "<none>";
        QTest::newRow("success 1 is not a sign-in")
            << 200 << QByteArray(R"({"success":1,"user":{"id":5}})")
            << "Exception: Invalid login response." << QString();
        QTest::newRow("message shown")
            << 200 << QByteArray(R"({"success":false,"message":"Wrong password"})")
            << "Exception: Wrong password" << QString();
        QTest::newRow("401 with only error")
            << 401 << QByteArray(R"({"error":"nope"})") << "Exception: nope" << QString();
        QTest::newRow("non-JSON") << 502 << QByteArray("Bad gateway")
                                  << "Exception: Login returned non-JSON: Bad gateway" << QString();

        // Credentials that go out in headers later: what could end a header line, or is too
        // long for one, is no sign-in.
        const QString badToken =
            QStringLiteral("Exception: Sign-in failed: the session token the server sent is not "
                           "plain text of at most 4,096 characters.");
        const QString badAdmin =
            QStringLiteral("Exception: Sign-in failed: the administration token the server sent "
                           "is not plain text of at most 4,096 characters.");
        const auto signIn = [](const QByteArray& token, const QByteArray& user = "{\"id\":5}") {
            return "{\"success\":true,\"token\":" + token + ",\"user\":" + user + "}";
        };
        QTest::newRow("token ending in CR LF and a header")
            << 200 << signIn("\"t1\\r\\nX-Evil: 1\"") << badToken << QString();
        QTest::newRow("token with a bare LF and a header")
            << 200 << signIn("\"t1\\nX-Evil: 1\"") << badToken << QString();
        QTest::newRow("token with a NUL")
            << 200 << signIn("\"t1\\u0000x\"") << badToken << QString();
        QTest::newRow("token with a tab") << 200 << signIn("\"t1\\tx\"") << badToken << QString();
        QTest::newRow("token with a line separator")
            << 200 << signIn("\"t1\\u2028x\"") << badToken << QString();
        QTest::newRow("token of 1 MB")
            << 200 << signIn("\"" + QByteArray(1024 * 1024, 't') + "\"") << badToken << QString();
        QTest::newRow("token of 4,097 characters")
            << 200 << signIn("\"" + QByteArray(4097, 't') + "\"") << badToken << QString();
        QTest::newRow("token of 4,096 characters")
            << 200 << signIn("\"" + QByteArray(4096, 't') + "\"") << QString()
            << QString(4096, u't');
        QTest::newRow("admin token with CR LF")
            << 200 << signIn("\"t1\"", "{\"id\":5,\"admin_token\":\"adm\\r\\nX-Evil: 1\"}")
            << badAdmin << QString();
        QTest::newRow("admin token blank is none")
            << 200 << signIn("\"t1\"", "{\"id\":5,\"admin_token\":\" \"}") << QString() << "t1";
        QTest::newRow("web page") << 503
                                  << QByteArray("<html><body><h1>Service Unavailable</h1>"
                                                "</body></html>")
                                  << "Exception: The server answered 503 (Service Unavailable)."
                                  << QString();
    }
    void login()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, token);
        m_backend.on("POST", QStringLiteral("/v2/login_mobile.php"),
                     ScriptedReply::text(body, status, "application/json"));
        std::optional<LoginResult> result;
        try {
            result = awaitTask(Api::login(QStringLiteral(" ann "), QStringLiteral(" pw ")));
        } catch (const std::exception& e) {
            QCOMPARE(fullText(e), error);
        }
        QCOMPARE(result.has_value(), error.isEmpty());
        if (result) {
            QCOMPARE(result->token.value_or(QStringLiteral("<none>")), token);
            QCOMPARE(result->user.id, 5);
        }
        const auto sent = m_backend.last();
        QCOMPARE(sent.body, QByteArray(R"({"login":"ann","password":" pw "})"));
        QCOMPARE(sent.header("Authorization"), QByteArray());
    }

    // The credentials of a sign-in are taken in their text form: a number, a list or an object
    // cannot end a header line, and a backend that sends one must not lock every user out. An
    // id is read as a whole number, or 0.
    void loginTakesCredentialsInTheirTextForm_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("expectedToken"); // "<none>" for an absent token
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("adminToken"); // "<none>" for none
        QTest::newRow("token a number") << QByteArray("4242424242") << QByteArray(R"({"id":5})")
                                        << "4242424242" << qint64(5) << "<none>";
        QTest::newRow("token a fraction")
            << QByteArray("2.5") << QByteArray(R"({"id":5})") << "2.5" << qint64(5) << "<none>";
        QTest::newRow("token a list") << QByteArray(R"(["t1"])") << QByteArray(R"({"id":5})")
                                      << R"(["t1"])" << qint64(5) << "<none>";
        QTest::newRow("token inside user an object")
            << QByteArray(R"("")") << QByteArray(R"({"id":5,"session_token":{"t":1}})")
            << R"({"t":1})" << qint64(5) << "<none>";
        QTest::newRow("admin token a number")
            << QByteArray(R"("t1")") << QByteArray(R"({"id":5,"admin_token":5})") << "t1"
            << qint64(5) << "5";
        QTest::newRow("admin token a number with blanks as text")
            << QByteArray(R"("t1")") << QByteArray(R"({"id":5,"adminToken":" 77 "})") << "t1"
            << qint64(5) << "77";
        QTest::newRow("user id 12.0 reads as 0")
            << QByteArray(R"("t1")") << QByteArray(R"({"id":12.0})") << "t1" << qint64(0)
            << "<none>";
        QTest::newRow("user id a list reads as 0")
            << QByteArray(R"("t1")") << QByteArray(R"({"id":[5]})") << "t1" << qint64(0)
            << "<none>";
        QTest::newRow("user id with a NUL reads as 0")
            << QByteArray(R"("t1")") << QByteArray(R"({"id":"5\u0000"})") << "t1" << qint64(0)
            << "<none>";
        QTest::newRow("user id as text") << QByteArray(R"("t1")") << QByteArray(R"({"id":" 5 "})")
                                         << "t1" << qint64(5) << "<none>";
    }
    void loginTakesCredentialsInTheirTextForm()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, user);
        QFETCH(QString, expectedToken);
        QFETCH(qint64, id);
        QFETCH(QString, adminToken);
        m_backend.on(
            "POST", QStringLiteral("/v2/login_mobile.php"),
            ScriptedReply::text("{\"success\":true,\"token\":" + token + ",\"user\":" + user + "}",
                                200, "application/json"));
        const auto result = awaitTask(Api::login(QStringLiteral("ann"), QStringLiteral("pw")));
        QCOMPARE(result.token.value_or(QStringLiteral("<none>")), expectedToken);
        QCOMPARE(result.user.id, id);
        QCOMPARE(result.user.adminToken.value_or(QStringLiteral("<none>")), adminToken);
    }

    void currentUser_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("yes and user")
            << 200 << QByteArray(R"(Notice: x {"success":"yes","user":{"id":9,"userlevel":"4"}})")
            << QString() << false;
        QTest::newRow("401 empty body")
            << 401 << QByteArray() << "Exception: The server answered 401 (Unauthorized)." << true;
        QTest::newRow("ok is no success here")
            << 200 << QByteArray(R"({"ok":true,"user":{"id":9}})")
            << "Exception: Invalid current-user response." << false;
        QTest::newRow("non-JSON") << 200 << QByteArray("nothing")
                                  << "Exception: Current-user lookup returned non-JSON." << false;
        QTest::newRow("500 with message")
            << 500 << QByteArray(R"({"message":"db down"})") << "Exception: db down" << false;
        QTest::newRow("admin token a number")
            << 200 << QByteArray(R"({"success":true,"user":{"id":9,"admin_token":5}})") << QString()
            << false;
        QTest::newRow("admin token that could end a header")
            << 200
            << QByteArray("{\"success\":true,\"user\":{\"id\":9,\"admin_token\":\"adm\\r\\nX-Evil: "
                          "1\"}}")
            << "Exception: Sign-in failed: the administration token the server sent is not plain "
               "text of at most 4,096 characters."
            << false;
    }
    void currentUser()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, unauthorized);
        m_backend.on("GET", QStringLiteral("/v2/auth_me.php"),
                     ScriptedReply::text(body, status, "text/html"));
        bool sawUnauthorized = false;
        QString failure;
        try {
            const auto user =
                awaitTask(Api::fetchCurrentUser(QStringLiteral("Bearer secret-token-1")));
            QCOMPARE(user.id, 9);
        } catch (const ApiUnauthorizedException& e) {
            sawUnauthorized = true;
            failure = e.fullText();
        } catch (const std::exception& e) {
            failure = fullText(e);
        }
        QCOMPARE(failure, error);
        QCOMPARE(sawUnauthorized, unauthorized);
        QCOMPARE(m_backend.last().rawQuery, QByteArray("token=secret-token-1"));
        QCOMPARE(m_backend.last().header("Authorization"), QByteArray("Bearer secret-token-1"));
    }

    // A token that reached the program another way (a preference file edited by hand, a
    // record the account page merged) never goes out as a header: the call is refused before
    // anything is opened, and says so without the token.
    void tokensThatCouldEndAHeaderAreNeverSent_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("token");
        for (const char* call : {"standard call", "current user", "admin call"}) {
            QTest::addRow("%s, CR LF", call) << call << QStringLiteral("tok-7\r\nX-Evil: 1");
            QTest::addRow("%s, bare LF", call) << call << QStringLiteral("tok-7\nX-Evil: 1");
            QTest::addRow("%s, NUL", call) << call << QStringLiteral("tok-7").append(QChar(0));
        }
    }
    void tokensThatCouldEndAHeaderAreNeverSent()
    {
        QFETCH(QString, call);
        QFETCH(QString, token);
        m_backend.onJson("GET", QStringLiteral("/v2/system_settings_get.php"), {{"success", true}});
        m_backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                         {{"success", true}, {"user", {{"id", 5}}}});
        m_backend.onJson("POST", QStringLiteral("/v2/admin_list_users.php"),
                         {{"success", true}, {"users", Json::array()}});
        std::optional<QString> failure;
        if (call == u"standard call") {
            failure = failureOf(Api::systemSettingsGet(token));
        } else if (call == u"current user") {
            failure = failureOf(Api::fetchCurrentUser(token));
        } else {
            failure = failureOf(Api::adminListUsers(token, QString()));
        }
        QCOMPARE(failure.value_or(QStringLiteral("(sent)")),
                 QStringLiteral("The request was not sent: its Authorization header holds a line "
                                "break or another control character."));
        // Nothing was opened: a call with a plain token after it is the only one the server sees.
        QVERIFY(!failureOf(Api::systemSettingsGet(QStringLiteral("tok-8"))));
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.last().header("X-Auth-Token"), QByteArray("tok-8"));
        QCOMPARE(m_backend.last().header("X-Evil"), QByteArray());
    }

    void errorTextsNeverShowTheToken()
    {
        const QString token = QStringLiteral("tok-SECRET-42");
        m_backend.on("GET", QStringLiteral("/v2/system_settings_get.php"),
                     ScriptedReply::text("Fatal: bad token tok-SECRET-42 in ?token=tok-SECRET-42",
                                         500, "text/plain"));
        const auto failure = failureOf(Api::systemSettingsGet(token));
        QVERIFY(failure);
        QVERIFY2(!failure->contains(token), qPrintable(*failure));
        m_backend.on("GET", QStringLiteral("/v2/auth_me.php"),
                     ScriptedReply::json(Json{{"error", "token tok-SECRET-42 expired"}}, 403));
        const auto failure2 = failureOf(Api::fetchCurrentUser(token));
        QVERIFY(failure2 && !failure2->contains(token));
    }

    // A failure text built from a reply body is cut to what a banner can show; the secrets in it
    // are removed before the cut, so no piece of one survives at the edge.
    void failureTextsFromBodiesAreCut_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("sign-in, not JSON")
            << "login" << 200 << "Exception: Login returned non-JSON: ";
        QTest::newRow("standard call, not JSON")
            << "call" << 500 << "Exception: System settings returned non-JSON: ";
        QTest::newRow("current user, 401 body")
            << "me401" << 401 << "Exception: The server answered 401 (Unauthorized): ";
    }
    void failureTextsFromBodiesAreCut()
    {
        QFETCH(QString, which);
        QFETCH(int, status);
        QFETCH(QString, prefix);
        const QString token = QStringLiteral("tok-SECRET-42");
        // Not JSON for the lenient reader either: no brace or bracket pair in it.
        const QByteArray start = "Fatal error at line 1: ";
        // The token straddles the cut in the text as built.
        const int tokenAt =
            int(kKeptFailureLength) - 5 - int(prefix.size() - QStringLiteral("Exception: ").size());
        QByteArray body = start;
        body += QByteArray(tokenAt - start.size(), 'x') + token.toUtf8() + ' ';
        body += QByteArray(600 * 1024, 'z');
        const QString path = which == u"login"  ? QStringLiteral("/v2/login_mobile.php")
                             : which == u"call" ? QStringLiteral("/v2/system_settings_get.php")
                                                : QStringLiteral("/v2/auth_me.php");
        m_backend.on(which == u"login" ? "POST" : "GET", path,
                     ScriptedReply::text(body, status, "text/html"));
        std::optional<QString> failure;
        if (which == u"login") {
            failure = failureOf(Api::login(QStringLiteral("ann"), QStringLiteral("pw")));
        } else if (which == u"call") {
            failure = failureOf(Api::systemSettingsGet(token));
        } else {
            failure = failureOf(Api::fetchCurrentUser(token));
        }
        QVERIFY(failure);
        QVERIFY2(failure->startsWith(prefix + QString::fromLatin1(start)),
                 qPrintable(failure->left(200)));
        QVERIFY2(failure->size() <= prefix.size() + kKeptFailureLength + 1,
                 qPrintable(QString::number(failure->size())));
        QVERIFY(failure->endsWith(QChar(0x2026)));
        // Nothing of the filler after the token (the status's words hold a "z" of their own).
        QVERIFY(!failure->contains(QStringLiteral(" z")));
        if (which != u"login") {
            // Whole or cut, no piece of the token is shown.
            QVERIFY2(!failure->contains(QStringLiteral("tok-S")), qPrintable(failure->right(80)));
        }
    }

    void shortFailureTextsStayWhole()
    {
        const QString text = QString(kKeptFailureLength, u'a');
        QCOMPARE(Api::readableFailureText(text), text);
        // A character outside the basic plane is never cut in half.
        const QString wide = QString(kKeptFailureLength - 1, u'a') + QStringLiteral("\U0001F525") +
                             QStringLiteral("bb");
        QCOMPARE(Api::readableFailureText(wide),
                 QString(kKeptFailureLength - 1, u'a') + QChar(0x2026));
    }

    void timeoutIsATotalDeadline()
    {
        Api::setTimeoutScaleForTest(0.01); // 25 s becomes 250 ms
        ScriptedReply late = ScriptedReply::json(Json{{"success", true}});
        late.delayMs = 1500;
        m_backend.on("GET", QStringLiteral("/v2/system_settings_get.php"), late);
        QElapsedTimer timer;
        timer.start();
        const auto failure = failureOf(Api::systemSettingsGet(QStringLiteral("tok")));
        Api::setTimeoutScaleForTest(1.0);
        QVERIFY(failure && failure->startsWith(QStringLiteral("No answer within ")));
        QVERIFY(timer.elapsed() < 1400);
    }

    void largeRepliesAreReadOffTheUiThread_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("error"); // empty: success
        const QByteArray large = largeSettingsBody();
        QTest::newRow("object of 400k members")
            << large << QByteArray("application/json") << QString();
        QByteArray cut = large;
        cut.chop(1);
        QTest::newRow("cut short: not JSON, the shown text cut")
            << cut << QByteArray("application/json")
            << QStringLiteral("Exception: System settings returned non-JSON: ");
        QByteArray broken = large;
        broken[broken.size() / 2] = '\xFF';
        QTest::newRow("malformed UTF-8: a transport failure")
            << broken << QByteArray("application/json; charset=utf-8") << QStringLiteral("<any>");
    }
    void largeRepliesAreReadOffTheUiThread()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, error);
        QVERIFY(body.size() > 6'000'000 && body.size() < Http::kBuiltInReplyLimit);
        m_backend.on("GET", QStringLiteral("/v2/system_settings_get.php"),
                     ScriptedReply::text(body, 200, contentType));

        // The longest the event loop went without turning while the reply was read.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this,
                [&]() { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        std::optional<Json> settings;
        std::optional<QString> failure;
        try {
            // The request's own deadline, not this wait, decides on a busy machine.
            settings = awaitTask(Api::systemSettingsGet(QStringLiteral("tok")), 40000);
        } catch (const std::exception& e) {
            failure = fullText(e);
        }
        ticker.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());

        // The yardstick: how long reading a whole body this size stalls the loop when it is done
        // on the UI thread, timed now on this machine, so a busy machine stretches both alike.
        const auto whole = largeSettingsBody();
        QElapsedTimer onThisThread;
        onThisThread.start();
        const auto read = JsonRead::decode(Http::decodeBody(whole, "application/json").toUtf8());
        const auto readHere = onThisThread.elapsed();
        QCOMPARE(read["settings"].size(), std::size_t(400000));

        if (error.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            const Json& values = (*settings)["settings"];
            QCOMPARE(values.size(), std::size_t(400000));
            QCOMPARE(values["k0"], Json(0));
            QCOMPARE(values["k399999"], Json(399999));
        } else {
            QVERIFY(failure);
            if (error != QStringLiteral("<any>")) {
                QVERIFY2(failure->startsWith(error), qPrintable(*failure));
                // The body in the message is cut to the length a failure keeps.
                QVERIFY2(failure->size() <= error.size() + kKeptFailureLength + 1,
                         qPrintable(QString::number(failure->size())));
            }
        }
        // Off the UI thread the loop keeps turning: its longest stall stays well under what one
        // read on the UI thread costs (two seconds or more under the sanitizers).
        QVERIFY2(longestGap < std::max<qint64>(readHere / 2, 100),
                 qPrintable(QStringLiteral("loop stalled %1 ms; a read on this thread takes %2 ms")
                                .arg(longestGap)
                                .arg(readHere)));
    }

    void charsetDecoding_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "<error>" when decoding fails
        const QByteArray utf8 = QStringLiteral("Zoë").toUtf8();
        QTest::newRow("json without charset is utf-8")
            << QByteArray("application/json") << utf8 << QStringLiteral("Zoë");
        QTest::newRow("named latin-1") << QByteArray("text/html; charset=ISO-8859-1")
                                       << QByteArray("Zo\xEB") << QStringLiteral("Zoë");
        QTest::newRow("no charset, valid utf-8")
            << QByteArray("text/html") << utf8 << QStringLiteral("Zoë");
        QTest::newRow("no charset, latin-1 bytes")
            << QByteArray() << QByteArray("Zo\xEB") << QStringLiteral("Zoë");
        QTest::newRow("unknown charset, utf-8 bytes")
            << QByteArray("text/plain; charset=\"x-weird\"") << utf8 << QStringLiteral("Zoë");
        QTest::newRow("utf-8 named but malformed")
            << QByteArray("text/plain; charset=utf-8") << QByteArray("Zo\xEB")
            << QStringLiteral("<error>");
    }
    void charsetDecoding()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QString text;
        try {
            text = Http::decodeBody(body, contentType);
        } catch (const TransportError&) {
            text = QStringLiteral("<error>");
        }
        QCOMPARE(text, expected);
    }
};

QTEST_GUILESS_MAIN(TestApiCore)
#include "platform/errors.h"
#include "test_api_core.moc"
