// Account, sign-up, password, preference and change-log operations against the fake backend:
// what each sends and how each reads its answers.
#include "backend/api_account.h"
#include "support/api_table.h"
#include "support/await.h"
#include "support/backend_test_case.h"

// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
using ApiTable::apiHeaders;

// Headers of a public POST. They hold no Authorization or X-Auth-Token, so comparing against the
// full list also shows that no token went out.
const HttpHeaders kPublicPost{{"Content-Type", "application/json; charset=utf-8"},
                              {"Accept", "application/json"}};
const HttpHeaders kAcceptOnly{{"Accept", "application/json"}};

// argumentChecksSendNothing_data walks this enum by number from ProfileGet to IncidentTypesSet, so
// a new operation belongs between those two and the values must stay contiguous. They must also
// stay below 100, where that test's special cases begin.
enum class Op {
    ProfileGet,
    ProfileSet,
    PasswordChange,
    DeliveryGet,
    DeliverySet,
    DepartmentsGet,
    DepartmentsSet,
    IncidentTypesGet,
    IncidentTypesSet,
};

// The tests unpack this with structured bindings, which go by position: method first, then file.
struct OpInfo {
    QByteArray method;
    QString file;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out an
// operation added without its endpoint.
OpInfo info(Op op)
{
    switch (op) {
    case Op::ProfileGet:
        return {"GET", QStringLiteral("account_profile_get.php")};
    case Op::ProfileSet:
        return {"POST", QStringLiteral("account_profile_set.php")};
    case Op::PasswordChange:
        return {"POST", QStringLiteral("account_password_change.php")};
    case Op::DeliveryGet:
        return {"GET", QStringLiteral("prefs_delivery_get.php")};
    case Op::DeliverySet:
        return {"POST", QStringLiteral("prefs_delivery_set.php")};
    case Op::DepartmentsGet:
        return {"GET", QStringLiteral("prefs_departments_get.php")};
    case Op::DepartmentsSet:
        return {"POST", QStringLiteral("prefs_departments_set.php")};
    case Op::IncidentTypesGet:
        return {"GET", QStringLiteral("prefs_incident_types_get.php")};
    case Op::IncidentTypesSet:
        return {"POST", QStringLiteral("prefs_incident_types_set.php")};
    }
    // Reached only for a number that is no enumerator.
    return {};
}

// Each operation with the arguments a page would give it.
QCoro::Task<Json> run(Op op, const QString& token)
{
    // A plain function, not a coroutine: it hands on the task the Api call returns, and the caller
    // awaits it. The expected bodies in standardRequests_data are written from these very
    // arguments, so both must change together.
    switch (op) {
    case Op::ProfileGet:
        return Api::accountProfileGet(token);
    case Op::ProfileSet: {
        // The keys are expected in the body in the order they are set here, not alphabetically.
        // The empty pageremail shows that an empty field is still sent.
        Json profile = Json::object();
        profile["realname"] = "Jo Doe";
        profile["email"] = "jo@example.net";
        profile["pageremail"] = "";
        return Api::accountProfileSet(profile, token);
    }
    case Op::PasswordChange:
        // The current password is the second argument, between the new one and its repetition. The
        // outer blanks are there to show that passwords are not trimmed.
        return Api::accountPasswordChange(QStringLiteral(" new pass 1 "),
                                          QStringLiteral(" old pass "),
                                          QStringLiteral(" new pass 1 "), token);
    case Op::DeliveryGet:
        return Api::prefsDeliveryGet(token);
    case Op::DeliverySet:
        return Api::prefsDeliverySet(Json::object(), token);
    case Op::DepartmentsGet:
        return Api::prefsDepartmentsGet(token);
    case Op::DepartmentsSet:
        // Zeta stands before Alpha on purpose: sorting the counties would change the expected
        // body. Alpha has no departments and must still be sent, as an empty list.
        return Api::prefsDepartmentsSet(
            {{QStringLiteral("Zeta"), {QStringLiteral("E1"), QStringLiteral("F2")}},
             {QStringLiteral("Alpha"), {}}},
            token);
    case Op::IncidentTypesGet:
        return Api::prefsIncidentTypesGet(token);
    case Op::IncidentTypesSet:
        return Api::prefsIncidentTypesSet({2, 11, 40}, token);
    }
    return Api::accountProfileGet(token);
}
} // namespace

// The macro specializes a Qt template and so has to stand at global scope, after the unnamed
// namespace has closed; the test columns below use both types.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestApiAccount : public BackendTestCase {
    Q_OBJECT

    static QString path(const QString& file) { return QStringLiteral("/v2/") + file; }

private Q_SLOTS:
    // Each row names an operation and the body that run must produce for it. Method and path are
    // not repeated here, since the test takes them from info.
    void standardRequests_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QByteArray>("body"); // exact bytes; empty for a read
        QTest::newRow("profile get") << Op::ProfileGet << QByteArray();
        QTest::newRow("profile set passes the object through")
            << Op::ProfileSet
            << QByteArray(R"({"realname":"Jo Doe","email":"jo@example.net","pageremail":""})");
        // The blanks around all three passwords survive, and the body lists the current password
        // first although the call takes it second.
        QTest::newRow("password change sends every password as typed")
            << Op::PasswordChange
            << QByteArray(
                   R"({"current_password":" old pass ","new_password":" new pass 1 ","confirm_password":" new pass 1 "})");
        QTest::newRow("delivery get") << Op::DeliveryGet << QByteArray();
        // An empty object is a valid delivery payload and goes out as {}, whereas an empty profile
        // is refused before sending (case 103 below).
        QTest::newRow("delivery set sends an empty object") << Op::DeliverySet << QByteArray("{}");
        QTest::newRow("departments get") << Op::DepartmentsGet << QByteArray();
        QTest::newRow("departments set keeps county order and empty lists")
            << Op::DepartmentsSet
            << QByteArray(R"({"county_departments":{"Zeta":["E1","F2"],"Alpha":[]}})");
        QTest::newRow("incident types get") << Op::IncidentTypesGet << QByteArray();
        QTest::newRow("incident types set")
            << Op::IncidentTypesSet << QByteArray(R"({"incident_type_ids":[2,11,40]})");
    }
    // Scripts one successful reply for the operation's endpoint, runs the operation, then checks
    // both directions: the JSON handed back to the caller, and the single request the fake backend
    // recorded.
    void standardRequests()
    {
        QFETCH(Op, op);
        QFETCH(QByteArray, body);
        const auto [method, file] = info(op);
        // One reply serves every operation. Keys that an operation has no use for, such as
        // incident_type_ids on a delivery read, must come back unchanged.
        const Json reply =
            Json::parse(R"({"success":true,"user":{"id":3},"incident_type_ids":[1]})");
        m_backend.onJson(method, path(file), reply);

        // A profile save's user map keeps the profile's fields only (see below).
        Json returned = reply;
        // The scripted user holds only an id, which is no profile field, so {"id":3} comes back as
        // {}. The rest of the reply stays as sent.
        if (op == Op::ProfileSet) {
            returned["user"] = Json::object();
        }
        // The token is passed with outer blanks; the headers expected below hold it trimmed.
        QCOMPARE(awaitTask(run(op, QStringLiteral("  tok-abc  "))), returned);
        QCOMPARE(m_backend.requests().size(), 1);
        const auto r = m_backend.last();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path(file));
        QCOMPARE(r.rawQuery, QByteArray()); // the token travels in the headers only
        HttpHeaders expected{{"Accept", "application/json"},
                             {"Authorization", "Bearer tok-abc"},
                             {"X-Auth-Token", "tok-abc"}};
        // Only a request with a body names a content type, and it is expected ahead of the other
        // headers.
        if (method == "POST") {
            expected.prepend({"Content-Type", "application/json; charset=utf-8"});
        }
        QCOMPARE(apiHeaders(r), expected);
        QCOMPARE(r.body, body);
    }

    // The replies decide between success and a failure text. A row without an error expects
    // success; the others give the full text a user would see, including the label that belongs to
    // the operation.
    void standardReplies_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success
        // These operations read success leniently: the text yes will do. Sign-up and password
        // reset are stricter, as their own rows show.
        QTest::newRow("success as text yes")
            << Op::IncidentTypesGet << 200 << QByteArray(R"({"success":"yes"})") << QString();
        // ok is consulted when success is absent, and the number 1 counts as true.
        QTest::newRow("ok 1 without success")
            << Op::DeliverySet << 200 << QByteArray(R"({"ok":1})") << QString();
        // When both keys are present, success decides. The reply has no text of its own, so the
        // operation's label supplies the message.
        QTest::newRow("success false beats ok true")
            << Op::DepartmentsGet << 200 << QByteArray(R"({"success":false,"ok":true})")
            << QStringLiteral("Exception: Department prefs failed.");
        // The test labels this page application/json like the other replies, so it is the body
        // itself that fails to parse. The page's markup must not reach the message, which names
        // the status instead.
        QTest::newRow("500 web page: the status in words")
            << Op::ProfileGet << 500 << QByteArray("<html>Fatal error</html>")
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        // A readable error text takes precedence over the wording of the status.
        QTest::newRow("403 with error")
            << Op::DepartmentsSet << 403 << QByteArray(R"({"error":"Forbidden"})")
            << QStringLiteral("Exception: Forbidden");
        // Valid JSON that is no object gets a shape message even with status 200. Reads and saves
        // use different labels in it, as the next row shows.
        QTest::newRow("array: shape text")
            << Op::DeliveryGet << 200 << QByteArray("[]")
            << QStringLiteral("Exception: Unexpected delivery-prefs JSON shape.");
        QTest::newRow("array on save: shape text")
            << Op::ProfileSet << 200 << QByteArray("[1]")
            << QStringLiteral("Exception: Unexpected account-profile-save JSON shape.");
        QTest::newRow("server message")
            << Op::ProfileSet << 200 << QByteArray(R"({"success":false,"message":"Email taken"})")
            << QStringLiteral("Exception: Email taken");
        QTest::newRow("no text: label failed")
            << Op::PasswordChange << 200 << QByteArray(R"({"success":false})")
            << QStringLiteral("Exception: Password change failed.");
        // The number 0 counts as false, and the save has a label of its own.
        QTest::newRow("no text: incident types save")
            << Op::IncidentTypesSet << 200 << QByteArray(R"({"success":0})")
            << QStringLiteral("Exception: Incident type prefs save failed.");
        // The reply quotes the token the call was made with. The row works only while this text
        // and the token in standardReplies stay identical.
        QTest::newRow("echoed token is not shown")
            << Op::DeliveryGet << 401 << QByteArray(R"({"error":"Token tok-abc-123456 expired"})")
            << QStringLiteral("Exception: Token [redacted] expired");
    }
    // Each operation runs with valid arguments, so a failure here comes from the reply and not
    // from an argument check.
    void standardReplies()
    {
        QFETCH(Op, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const auto [method, file] = info(op);
        m_backend.on(method, path(file), ScriptedReply::text(body, status, "application/json"));
        // A task that succeeds has no failure, which value_or turns into the empty string that
        // marks success in the rows.
        QCOMPARE(failureOf(run(op, QStringLiteral("tok-abc-123456"))).value_or(QString()), error);
    }

    // The column which holds either an Op as a number or one of the codes 100 to 103, which the
    // test maps to calls with particular arguments.
    void argumentChecksSendNothing_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("error");
        // Covers the whole enum by number, so an operation added inside the range gets its
        // blank-token row without further work. The endpoint name keeps the row names apart.
        for (int op = int(Op::ProfileGet); op <= int(Op::IncidentTypesSet); ++op) {
            QTest::addRow("blank token, %s", qPrintable(info(Op(op)).file))
                << op << QStringLiteral("Exception: Missing token.");
        }
        // Every argument is blank in this case, so the message also proves the order: the token is
        // checked before the passwords.
        QTest::newRow("password change: token first")
            << 100 << QStringLiteral("Exception: Missing token.");
        QTest::newRow("password change: blank current")
            << 101 << QStringLiteral("Exception: Missing current password.");
        QTest::newRow("password change: blank new")
            << 102 << QStringLiteral("Exception: Missing new password.");
        QTest::newRow("profile set: empty object")
            << 103 << QStringLiteral("Exception: Missing payload.");
    }
    // Each case must fail with its own message before anything reaches the backend. No reply is
    // scripted, as none should be needed.
    void argumentChecksSendNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, error);
        const auto tok = QStringLiteral("tok");
        const auto blank = QStringLiteral("  ");
        std::optional<QString> failure;
        switch (which) {
        case 100:
            failure = failureOf(Api::accountPasswordChange(blank, blank, blank, blank));
            break;
        case 101:
            // Only the current password is blank; the new one and the token are filled, so no
            // other check can be the one that fails.
            failure = failureOf(
                Api::accountPasswordChange(QStringLiteral("x"), blank, QStringLiteral("x"), tok));
            break;
        case 102:
            // The new password is empty and its repetition is only whitespace, yet the message is
            // about the missing new password, not about two entries that differ.
            failure = failureOf(Api::accountPasswordChange(QString(), QStringLiteral("old"),
                                                           QStringLiteral(" \t"), tok));
            break;
        case 103:
            // The token is valid, so the empty object alone causes the refusal.
            failure = failureOf(Api::accountProfileSet(Json::object(), tok));
            break;
        default:
            // Numbers below 100 are turned back into an Op. run supplies usable arguments, which
            // leaves the whitespace-only token as the sole reason to fail.
            failure = failureOf(run(Op(which), QStringLiteral(" \t ")));
            break;
        }
        // The optional is compared as it is: a call that wrongly succeeds holds no value and
        // cannot equal the expected text.
        QCOMPARE(failure, error);
        QVERIFY(m_backend.requests().isEmpty());
    }

    // A profile save answers for the three profile fields only: its reply never hands the
    // session an administration token, another level, other rights or another identity.
    void profileSaveReplySetsOnlyTheProfile()
    {
        // Three permitted fields mixed with token, level, identity and rights keys, some under two
        // spellings. A new profile field would have to be added to the expected object below as
        // well.
        const Json granted = Json::parse(R"({"realname":"Jo Doe","email":"jo@example.org",
            "pageremail":"5551234567@sms.example","admin_token":"adm-GRANTED","adminToken":"x",
            "userlevel":5,"user_level":5,"id":99,"login":"root","can_use_scanner":1,
            "can_navigate":1,"allow_chat":1,"premium_dispatcher":"Yes","token":"tok-other"})");
        // The same map is sent under user and under profile, because the reply may carry it under
        // either key and both have to be filtered.
        m_backend.onJson("POST", path(QStringLiteral("account_profile_set.php")),
                         Json{{"success", true}, {"user", granted}, {"profile", granted}});
        const Json reply = awaitTask(run(Op::ProfileSet, QStringLiteral("tok-abcdef")));
        const Json profile = Json::parse(R"({"realname":"Jo Doe","email":"jo@example.org",
            "pageremail":"5551234567@sms.example"})");
        // Comparing the dumped text checks key order and values too, and a mismatch prints the
        // field that slipped through.
        QCOMPARE(QString::fromStdString(reply.at("user").dump()),
                 QString::fromStdString(profile.dump()));
        QCOMPARE(QString::fromStdString(reply.at("profile").dump()),
                 QString::fromStdString(profile.dump()));
        // Filtering the two maps must leave the reply's other keys alone.
        QCOMPARE(reply.at("success"), Json(true));
    }

    // The body is compared byte for byte. One login name fills both username and login, and the
    // password keeps its blanks.
    void registerRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("pager");
        QTest::addColumn<QByteArray>("body");
        const QByteArray base =
            R"({"username":"jdoe","login":"jdoe","realname":"Jo Doe","email":"jo@example.net","password":"  pw with blanks "})";
        QTest::newRow("no pager") << std::optional<QString>() << base;
        // A pager of blanks is treated like no pager: the key is left out, not sent empty.
        QTest::newRow("blank pager left out")
            << std::optional<QString>(QStringLiteral("   ")) << base;
        // The replacement acts on every closing brace, so base must contain exactly one. It puts
        // the pager last in the object.
        QTest::newRow("pager trimmed, last")
            << std::optional<QString>(QStringLiteral(" 555@pager.example.net "))
            << QByteArray(base).replace("}", R"(,"pageremail":"555@pager.example.net"})");
    }
    void registerRequest()
    {
        QFETCH(std::optional<QString>, pager);
        QFETCH(QByteArray, body);
        m_backend.onJson("POST", path(QStringLiteral("register_user.php")),
                         Json{{"success", true}});
        // Email, name and login are passed with outer blanks that the expected body lacks; only
        // the password keeps them. No reply is scripted for the fallback endpoint.
        awaitTask(Api::registerPublicUser(QStringLiteral(" jo@example.net "), pager,
                                          QStringLiteral("  pw with blanks "),
                                          QStringLiteral(" Jo Doe "), QStringLiteral(" jdoe ")));
        // A success at the first endpoint must end the sign-up, so a second request would be
        // wrong.
        QCOMPARE(m_backend.requests().size(), 1);
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawQuery, QByteArray());
        QCOMPARE(apiHeaders(r), kPublicPost);
        QCOMPARE(r.body, body);
    }

    // The first endpoint's answer decides whether the fallback endpoint is tried.
    void registerOutcomes_data()
    {
        // Each row scripts the first answer and, where fallbackStatus is not 0, the second. The
        // paths column then tells whether the second endpoint was asked, which the error text
        // alone cannot show.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<int>("fallbackStatus"); // 0: no fallback reply scripted
        QTest::addColumn<QByteArray>("fallbackBody");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error"); // empty: success
        const QStringList first{QStringLiteral("/v2/register_user.php")};
        const QStringList both{QStringLiteral("/v2/register_user.php"),
                               QStringLiteral("/v2/auth_register.php")};
        const QByteArray ok = R"({"success":true})";
        QTest::newRow("success") << 200 << ok << false << 0 << QByteArray() << first << QString();
        // Here either key is enough: ok true makes up for success false, the opposite of the
        // token-bearing operations above.
        QTest::newRow("ok true beats success false")
            << 200 << QByteArray(R"({"success":false,"ok":true})") << false << 0 << QByteArray()
            << first << QString();
        // Sign-up wants the boolean true, so the number 1 is a refusal. The reply is still a
        // readable object, and the fallback is not tried.
        QTest::newRow("success 1 is not success")
            << 200 << QByteArray(R"({"success":1})") << false << 0 << QByteArray() << first
            << QStringLiteral("Exception: Registration failed.");
        // The page is not JSON, which sends the sign-up on to the second endpoint.
        QTest::newRow("404 page: fallback succeeds") << 404 << QByteArray("<html>Not Found</html>")
                                                     << false << 200 << ok << both << QString();
        // The message comes from the second endpoint's answer; the first one's page leaves no
        // trace in it.
        QTest::newRow("fallback failure is final")
            << 404 << QByteArray("<html>Not Found</html>") << false << 500
            << QByteArray(R"({"error":"Down"})") << both << QStringLiteral("Exception: Down");
        // Even with status 200, a body that is not JSON leads to the fallback. When the second
        // body cannot be read either, the message says so and does not name the 502.
        QTest::newRow("fallback non-JSON is final")
            << 200 << QByteArray("oops") << false << 502 << QByteArray("") << both
            << QStringLiteral("Exception: Register returned non-JSON.");
        // The status is an ordinary 400, so it is the wording of the error that causes the second
        // attempt. The next row has the same status with another text and stays at the first
        // endpoint.
        QTest::newRow("trigger word in error")
            << 400 << QByteArray(R"({"error":"Upstream 503, try later"})") << false << 200 << ok
            << both << QString();
        // A fallback that would succeed is scripted on purpose: were it tried, the sign-up would
        // pass and the refusal would be lost.
        QTest::newRow("other error: no fallback")
            << 400 << QByteArray(R"({"error":"Email already registered"})") << false << 200 << ok
            << first << QStringLiteral("Exception: Email already registered");
        // A null error is skipped and message is used in its place.
        QTest::newRow("null error gives message")
            << 409 << QByteArray(R"({"error":null,"message":"Name taken"})") << false << 0
            << QByteArray() << first << QStringLiteral("Exception: Name taken");
        // An empty error is no text either, so the status in words fills in, even though the body
        // was valid JSON.
        QTest::newRow("empty error: default text")
            << 500 << QByteArray(R"({"error":""})") << false << 0 << QByteArray() << first
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        QTest::newRow("object without texts: body")
            << 400 << QByteArray(R"({"code":7})") << false << 0 << QByteArray() << first
            << QStringLiteral(R"(Exception: The server answered 400 (Bad Request).)");
        // An array is readable JSON, so it is refused for its shape and does not count as a reason
        // for the fallback.
        QTest::newRow("200 array")
            << 200 << QByteArray("[true]") << false << 0 << QByteArray() << first
            << QStringLiteral("Exception: Unexpected register response.");
        // The server may have received a request it did not answer, so a second sign-up must not
        // follow. The expected text is only the start of the message.
        QTest::newRow("time-out: no fallback")
            << 200 << ok << true << 200 << ok << first << QStringLiteral("No answer within ");
    }
    void registerOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hang);
        QFETCH(int, fallbackStatus);
        QFETCH(QByteArray, fallbackBody);
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        // The unanswered request waits out the program's own deadline: a shortened one also
        // cut the answers of the other rows that a loaded machine was slow to deliver.
        auto reply = ScriptedReply::text(
            body, status, status == 200 || body.startsWith('{') ? "application/json" : "text/html");
        // With hang set, the status and body of the reply never reach the client; they are filled
        // in only because the columns need values.
        reply.hang = hang;
        m_backend.on("POST", path(QStringLiteral("register_user.php")), reply);
        // Rows that script no fallback expect only the first path, so a stray second request shows
        // up in the comparison of paths below.
        if (fallbackStatus) {
            m_backend.on("POST", path(QStringLiteral("auth_register.php")),
                         ScriptedReply::text(fallbackBody, fallbackStatus, "application/json"));
        }
        // The limit of 60000 leaves room for the program's own deadline to pass first, so the
        // hanging row ends with the program's message and not with the test's wait.
        const auto failure = failureOf(
            Api::registerPublicUser(QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"),
                                    QStringLiteral("A"), QStringLiteral("a")),
            60000);
        if (error.startsWith(QStringLiteral("No answer within "))) {
            // The check for a value comes first, since a sign-up that wrongly succeeds leaves
            // nothing to dereference.
            QVERIFY(failure && failure->startsWith(error));
        } else {
            QCOMPARE(failure.value_or(QString()), error);
        }
        // The paths are collected in the order sent, which covers both the number of attempts and
        // their sequence.
        QStringList sent;
        for (const auto& r : m_backend.requests()) {
            sent << r.path;
        }
        QCOMPARE(sent, paths);
        // Both endpoints get the same body.
        if (paths.size() == 2) {
            QCOMPARE(m_backend.requests()[1].body, m_backend.requests()[0].body);
        }
    }

    void passwordReset_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // "<none>", a message, or "Exception: ..."
        QTest::newRow("success without texts")
            << 200 << QByteArray(R"({"success":true})") << QStringLiteral("<none>");
        // With no message in the reply, the status text is handed to the user; the next row shows
        // that message goes first when both exist.
        QTest::newRow("ok with status text")
            << 200 << QByteArray(R"({"ok":true,"status":"queued"})") << QStringLiteral("queued");
        QTest::newRow("message before status")
            << 200
            << QByteArray(R"({"success":true,"message":"Check your mail","status":"queued"})")
            << QStringLiteral("Check your mail");
        QTest::newRow("success false, ok true")
            << 200 << QByteArray(R"({"success":false,"ok":true})") << QStringLiteral("<none>");
        // An empty array passes as success without a message, although sign-up refuses arrays.
        QTest::newRow("empty array") << 200 << QByteArray("[]") << QStringLiteral("<none>");
        // Text printed ahead of the object is skipped, and the JSON after it is read as usual.
        QTest::newRow("warning before JSON")
            << 200 << QByteArray(R"(Notice: x {"success":true,"message":"Sent"})")
            << QStringLiteral("Sent");
        QTest::newRow("empty body")
            << 200 << QByteArray()
            << QStringLiteral("Exception: Password reset request returned non-JSON.");
        // An unreadable body is reported as non-JSON whatever the status, so the 404 is not
        // mentioned. The token-bearing operations name the status in that case.
        QTest::newRow("404 page") << 404 << QByteArray("<html>gone</html>")
                                  << QStringLiteral(
                                         "Exception: Password reset request returned non-JSON.");
        // As with sign-up, a text such as yes does not count as true.
        QTest::newRow("yes is not success")
            << 200 << QByteArray(R"({"success":"yes"})")
            << QStringLiteral("Exception: Password reset request failed.");
        QTest::newRow("server error text")
            << 200 << QByteArray(R"({"success":false,"error":"Unknown user"})")
            << QStringLiteral("Exception: Unknown user");
        QTest::newRow("429 message") << 429 << QByteArray(R"({"message":"Slow down"})")
                                     << QStringLiteral("Exception: Slow down");
        // An empty error text is passed over, and the status in words takes its place.
        QTest::newRow("500 empty error")
            << 500 << QByteArray(R"({"error":""})")
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
    }
    void passwordReset()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        m_backend.on("POST", path(QStringLiteral("password_reset_request.php")),
                     ScriptedReply::text(body, status, "application/json"));
        std::optional<QString> message;
        QString got;
        // awaitTask throws when the request fails. Catching the exception lets a row expect its
        // full text in the same column as a returned message.
        try {
            message = awaitTask(Api::requestPasswordReset(QStringLiteral("  jo@example.net ")));
            got = message.value_or(QStringLiteral("<none>"));
        } catch (const std::exception& e) {
            got = fullText(e);
        }
        QCOMPARE(got, result);
        // In every row the request goes out before the outcome is known, so its shape is checked
        // for failures as well.
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawQuery, QByteArray());
        QCOMPARE(apiHeaders(r), kPublicPost);
        // The one address typed by the user is trimmed and sent under three keys, in this order.
        QCOMPARE(
            r.body,
            QByteArray(
                R"({"email":"jo@example.net","identifier":"jo@example.net","login":"jo@example.net"})"));
    }

    // Public calls carry no token of their own, yet their failure texts come from reply bodies
    // that can echo what was sent or quote an address with a key in it.
    void publicFailuresHideSecrets_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Nothing in the text marks the password, so it can only be found by the value the call
        // was given. The login jo is also an argument and stays readable.
        QTest::newRow("sign-up echoes the password")
            << QByteArray("POST") << QStringLiteral("register_user.php") << 400
            << QByteArray(R"({"error":"Rejected password hunter2-secret for jo"})")
            << QStringLiteral("Exception: Rejected password [redacted] for jo");
        // The same hiding applies to a refusal that arrives with status 200 and success false.
        QTest::newRow("sign-up refusal with success false")
            << QByteArray("POST") << QStringLiteral("register_user.php") << 200
            << QByteArray(R"({"success":false,"message":"hunter2-secret is too common"})")
            << QStringLiteral("Exception: [redacted] is too common");
        // This value was not among the call's arguments; it is recognized by the key in front of
        // it. The key name stays, so the message remains useful.
        QTest::newRow("reset request quotes a keyed address")
            << QByteArray("POST") << QStringLiteral("password_reset_request.php") << 500
            << QByteArray(R"({"error":"mailer failed: /send?api_key=mk-998877 down"})")
            << QStringLiteral("Exception: mailer failed: /send?api_key=[redacted] down");
        QTest::newRow("reset refusal quotes a token")
            << QByteArray("POST") << QStringLiteral("password_reset_request.php") << 200
            << QByteArray(R"({"success":false,"error":"retry with token=abc123456"})")
            << QStringLiteral("Exception: retry with token=[redacted]");
        // The body is plain text, so the message quotes it after the status, and the token has to
        // be hidden in that quotation too.
        QTest::newRow("change log body")
            << QByteArray("GET") << QStringLiteral("changelog_list.php") << 502
            << QByteArray("upstream ?token=abc123456 timed out")
            << QStringLiteral("Exception: The server answered 502 (Bad Gateway): upstream "
                              "?token=[redacted] timed out");
        QTest::newRow("welcome content")
            << QByteArray("GET") << QStringLiteral("welcome_content.php") << 500
            << QByteArray(R"({"error":"cache ?api_key=k-123456 refused"})")
            << QStringLiteral("Exception: cache ?api_key=[redacted] refused");
        // The value is recognized by the word Bearer before it, with no equals sign involved.
        QTest::newRow("notices")
            << QByteArray("GET") << QStringLiteral("important_notices_list.php") << 500
            << QByteArray(R"({"message":"Authorization: Bearer abc123456 invalid"})")
            << QStringLiteral("Exception: Authorization: Bearer [redacted] invalid");
        QTest::newRow("promotion slot")
            << QByteArray("GET") << QStringLiteral("ad_banner.php") << 500
            << QByteArray(R"({"error":"feed ?key=k-123456 gone"})")
            << QStringLiteral("Exception: feed ?key=k-123456 gone");
    }
    void publicFailuresHideSecrets()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_backend.on(method, path(file), ScriptedReply::text(body, status, "application/json"));
        std::optional<QString> failure;
        // The file name picks the call to make. Whatever matches no branch falls through to
        // fetchAdBanner, so a row for another endpoint needs its own branch here or its scripted
        // reply is not used.
        if (file == QStringLiteral("register_user.php")) {
            failure = failureOf(Api::registerPublicUser(
                QStringLiteral("jo@example.net"), std::nullopt, QStringLiteral("hunter2-secret"),
                QStringLiteral("Jo"), QStringLiteral("jo")));
        } else if (file == QStringLiteral("password_reset_request.php")) {
            failure = failureOf(Api::requestPasswordReset(QStringLiteral("jo")));
        } else if (file == QStringLiteral("changelog_list.php")) {
            failure = failureOf(Api::fetchChangelog());
        } else if (file == QStringLiteral("welcome_content.php")) {
            failure = failureOf(Api::getWelcomeContent());
        } else if (file == QStringLiteral("important_notices_list.php")) {
            failure = failureOf(Api::getImportantNoticesList());
        } else {
            failure = failureOf(Api::fetchAdBanner());
        }
        QCOMPARE(failure.value_or(QString()), error);
    }

    // A successful row gives the list as compact JSON, a failing one its full text.
    void changelog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // compact JSON of the list, or "Exception: ..."
        // Entries that are no objects are dropped without failing the whole list. The rest keep
        // the server's order, b before a, and are not sorted.
        QTest::newRow("objects kept in order, others skipped")
            << 200 << QByteArray(R"({"entries":[3,{"title":"b"},"x",{"title":"a"}]})")
            << QStringLiteral(R"([{"title":"b"},{"title":"a"}])");
        // Status 201 is as good as 200, and an empty list is a result, not a failure.
        QTest::newRow("201 accepted, empty list")
            << 201 << QByteArray(R"({"entries":[]})") << QStringLiteral("[]");
        // entries has to be an array; an object there is refused with a message of its own,
        // distinct from the one for a wrong outer shape.
        QTest::newRow("entries as object")
            << 200 << QByteArray(R"({"entries":{"a":1}})")
            << QStringLiteral("Exception: Invalid changelog response.");
        QTest::newRow("array reply")
            << 200 << QByteArray("[]")
            << QStringLiteral("Exception: Unexpected changelog JSON shape.");
        // An empty body with status 200 is reported like a wrong shape, whereas with status 500
        // the status is named.
        QTest::newRow("empty body")
            << 200 << QByteArray() << QStringLiteral("Exception: Unexpected changelog JSON shape.");
        QTest::newRow("500 empty")
            << 500 << QByteArray()
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        QTest::newRow("404 with error")
            << 404 << QByteArray(R"({"error":"No log"})") << QStringLiteral("Exception: No log");
    }
    void changelog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        m_backend.on("GET", path(QStringLiteral("changelog_list.php")),
                     ScriptedReply::text(body, status, "application/json"));
        QString got;
        try {
            // The entries are gathered into one JSON array so that number, order and content can
            // be compared as a single text.
            Json list = Json::array();
            for (const auto& e : awaitTask(Api::fetchChangelog())) {
                list.push_back(e);
            }
            got = JsonRead::dump(list);
        } catch (const std::exception& e) {
            got = fullText(e);
        }
        QCOMPARE(got, result);
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("GET"));
        // The call is made without arguments, so the limit of 25 is its default, and nothing else
        // goes into the query.
        QCOMPARE(r.rawQuery, QByteArray("limit=25"));
        // A public read: no token headers, and no content type since there is no body.
        QCOMPARE(apiHeaders(r), kAcceptOnly);
    }
};

QTEST_GUILESS_MAIN(TestApiAccount)
#include "test_api_account.moc"
