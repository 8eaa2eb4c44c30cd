// The user administration operations over real HTTP against the fake backend.
#include "backend/api_admin.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTest>

namespace {
using ApiTable::dumped;
const QString kAdmin = QStringLiteral(" Bearer adm-123456 ");

QString rows(const QList<AdminUserRow>& list)
{
    QStringList out;
    for (const auto& r : list) {
        out << QStringLiteral("%1:%2").arg(r.userId).arg(r.username);
    }
    return out.join(u'|');
}

AdminSaveUserRequest existingUser()
{
    AdminSaveUserRequest r;
    r.userId = 9;
    r.username = QStringLiteral(" jdoe ");
    r.userlevel = 3;
    r.canNavigate = true;
    r.canUseMediaPortal = true;
    r.sendPager = true;
    r.realname = QStringLiteral(" Jane ");
    r.notificationTypes = {QStringLiteral("Fire"), QStringLiteral(" EMS")};
    r.password = QStringLiteral("  ");
    return r;
}

const ApiTable::Ops& ops()
{
    static const ApiTable::Ops table = {
        {QStringLiteral("list"),
         {"POST", QStringLiteral("/v2/admin_list_users.php"),
          []() -> QCoro::Task<QString> {
              co_return rows(co_await Api::adminListUsers(kAdmin, QStringLiteral(" a&b ")));
          }}},
        {QStringLiteral("save"),
         {"POST", QStringLiteral("/v2/admin_save_user.php"),
          []() -> QCoro::Task<QString> {
              const auto r = co_await Api::adminSaveUser(kAdmin, existingUser());
              co_return QStringLiteral("%1:%2:%3:%4:%5")
                  .arg(r.userId)
                  .arg(r.username, r.realname.value_or(QStringLiteral("-")),
                       r.notificationTypes.value_or(QStringLiteral("-")))
                  .arg(int(r.canUseMediaPortal));
          }}},
        {QStringLiteral("saveNew"),
         {"POST", QStringLiteral("/v2/admin_save_user.php"),
          []() -> QCoro::Task<QString> {
              AdminSaveUserRequest r;
              r.username = QStringLiteral("new");
              r.canUseMediaPortal = false;
              r.premiumDispatcher = false;
              r.password = QStringLiteral(" pw ");
              const auto row = co_await Api::adminSaveUser(kAdmin, r);
              co_return QStringLiteral("%1:%2").arg(row.userId).arg(row.username);
          }}},
        {QStringLiteral("delete"),
         {"POST", QStringLiteral("/v2/admin_delete_user.php"),
          []() -> QCoro::Task<QString> {
              co_await Api::adminDeleteUser(kAdmin, 9);
              co_return QStringLiteral("done");
          }}},
        {QStringLiteral("reset"),
         {"POST", QStringLiteral("/v2/admin_reset_password.php"),
          []() -> QCoro::Task<QString> {
              co_await Api::adminResetPassword(kAdmin, 9);
              co_return QStringLiteral("done");
          }}},
        {QStringLiteral("push"),
         {"POST", QStringLiteral("/v2/push_diagnostics.php"),
          []() -> QCoro::Task<QString> {
              PushDiagnosticsRequest r{.userId = 9, .incidentId = 0, .sendTest = true};
              co_return dumped(co_await Api::adminPushDiagnostics(kAdmin, r));
          }}},
        {QStringLiteral("pushBare"),
         {"POST", QStringLiteral("/v2/push_diagnostics.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(
                  co_await Api::adminPushDiagnostics(kAdmin, PushDiagnosticsRequest{}));
          }}},
    };
    return table;
}
const QByteArray kHeaders =
    "Content-Type: application/json; charset=utf-8|Accept: application/json|"
    "Authorization: Bearer adm-123456|X-Auth-Token: adm-123456";
} // namespace

class TestApiAdmin : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        ApiTable::requestColumns();
        // Every call carries the bare administration token in the address and the headers.
        const QByteArray q = "token=adm-123456";
        QTest::newRow("list") << "list" << q << kHeaders
                              << QByteArray(R"({"q":" a&b ","admin_token":"adm-123456"})");
        QTest::newRow("save existing")
            << "save" << q << kHeaders
            << QByteArray(
                   R"({"user_id":9,"username":"jdoe","login":"jdoe","userlevel":3,"can_navigate":1,"send_email":0,)"
                   R"("send_pager":1,"can_use_media_portal":1,"realname":"Jane","email":"","pageremail":"",)"
                   R"("notifications_from":"","notification_types":"EMS,Fire","admin_token":"adm-123456"})");
        // A pager choice the caller does not know is left out, never sent as "off".
        QTest::newRow("save new")
            << "saveNew" << q << kHeaders
            << QByteArray(
                   R"({"user_id":0,"username":"new","login":"new","userlevel":1,"can_navigate":0,"send_email":0,)"
                   R"("can_use_media_portal":0,"realname":"","email":"","pageremail":"",)"
                   R"("notifications_from":"","premium_dispatcher":0,"password":"pw","notification_types":"",)"
                   R"("admin_token":"adm-123456"})");
        QTest::newRow("delete") << "delete" << q << kHeaders
                                << QByteArray(R"({"user_id":9,"admin_token":"adm-123456"})");
        QTest::newRow("reset") << "reset" << q << kHeaders
                               << QByteArray(R"({"user_id":9,"admin_token":"adm-123456"})");
        QTest::newRow("push") << "push" << q << kHeaders
                              << QByteArray(
                                     R"({"admin_token":"adm-123456","user_id":9,"send_test":1})");
        QTest::newRow("push bare")
            << "pushBare" << q << kHeaders << QByteArray(R"({"admin_token":"adm-123456"})");
    }
    void requests() { ApiTable::checkRequest(m_backend, ops(), Json{{"ok", true}}); }

    void outcomes_data()
    {
        ApiTable::outcomeColumns();
        QTest::newRow("list: users")
            << "list" << 200 << QByteArray(R"({"users":[{"id":1,"login":"a"},"x"]})") << "1:a";
        QTest::newRow("list: first list value")
            << "list" << 200 << QByteArray(R"({"total":2,"data":[{"id":2,"username":"b"}]})")
            << "2:b";
        QTest::newRow("list: bare list, lenient")
            << "list" << 200 << QByteArray(R"(Notice: x [{"id":3,"username":"c"},{"id":4}])")
            << "3:c|4:User #4";
        QTest::newRow("list: scalar is none") << "list" << 200 << QByteArray("5") << "";
        // A refusal is an error, not an empty list.
        QTest::newRow("list: says it failed")
            << "list" << 200 << QByteArray(R"({"success":false,"error":"Admin token expired"})")
            << "Exception: Admin token expired";
        QTest::newRow("list: failed without text")
            << "list" << 200 << QByteArray(R"({"ok":0,"users":[]})")
            << "Exception: Admin list failed.";
        QTest::newRow("list: 500")
            << "list" << 500 << QByteArray(R"({"detail":"db"})") << "Exception: db";
        QTest::newRow("list: non-JSON") << "list" << 502 << QByteArray("Bad gateway")
                                        << "Exception: Admin list returned non-JSON: Bad gateway";

        QTest::newRow("save: user map")
            << "save" << 200 << QByteArray(R"({"ok":true,"user":{"id":9,"username":"srv"}})")
            << "9:srv:-:-:0";
        QTest::newRow("save: built from sent")
            << "save" << 200 << QByteArray(R"({"success":true})") << "9:jdoe:Jane:EMS,Fire:1";
        QTest::newRow("save: new without user")
            << "saveNew" << 200 << QByteArray(R"({"success":true})")
            << "Exception: Save user succeeded but user object was missing.";
        QTest::newRow("save: ok 1 is no success")
            << "save" << 200 << QByteArray(R"({"ok":1})") << "Exception: Save user failed.";
        QTest::newRow("save: php_error")
            << "save" << 200 << QByteArray(R"({"ok":false,"php_error":"Undefined index"})")
            << "Exception: Undefined index";
        QTest::newRow("save: not a map")
            << "save" << 200 << QByteArray("[1]") << "Exception: Unexpected save user response.";
        QTest::newRow("save: 403 message gives body")
            << "save" << 403 << QByteArray(R"({"message":"Denied"})") << R"(Exception: Denied)";
        QTest::newRow("save: 403 error")
            << "save" << 403 << QByteArray(R"({"error":"Denied"})") << "Exception: Denied";
        QTest::newRow("save: non-JSON")
            << "save" << 200 << QByteArray() << "Exception: Save user returned non-JSON: ";

        QTest::newRow("delete: ok")
            << "delete" << 200 << QByteArray(R"({"success":true})") << "done";
        QTest::newRow("delete: php_error not read")
            << "delete" << 200 << QByteArray(R"({"ok":false,"php_error":"x"})")
            << "Exception: Delete user failed.";
        QTest::newRow("delete: not a map") << "delete" << 200 << QByteArray(R"("yes")")
                                           << "Exception: Unexpected delete user response.";
        QTest::newRow("reset: message")
            << "reset" << 200 << QByteArray(R"({"ok":false,"message":"No mail"})")
            << "Exception: No mail";
        QTest::newRow("reset: 500 empty error")
            << "reset" << 500 << QByteArray(R"({"error":""})")
            << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("reset: non-JSON") << "reset" << 500 << QByteArray("x")
                                         << "Exception: Reset password returned non-JSON: x";

        QTest::newRow("push: map whole")
            << "push" << 200 << QByteArray(R"({"tokens":2})") << R"({"tokens":2})";
        QTest::newRow("push: list") << "push" << 200 << QByteArray("[]")
                                    << "Exception: Unexpected push diagnostics response shape.";
        QTest::newRow("push: 500") << "push" << 500 << QByteArray("")
                                   << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("push: 400")
            << "push" << 400 << QByteArray(R"({"error":"bad"})") << "Exception: bad";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes() { ApiTable::checkOutcome(m_backend, ops()); }

    void argumentChecksSendNothing()
    {
        QCOMPARE(failureOf(Api::adminListUsers(QStringLiteral(" \n "), QString())),
                 QStringLiteral("Exception: Missing admin token."));
        QCOMPARE(failureOf(Api::adminDeleteUser(QString(), 0)),
                 QStringLiteral("Exception: Missing admin token."));
        QCOMPARE(failureOf(Api::adminDeleteUser(kAdmin, 0)),
                 QStringLiteral("Exception: Missing user_id."));
        QCOMPARE(failureOf(Api::adminResetPassword(kAdmin, -2)),
                 QStringLiteral("Exception: Missing user_id."));
        AdminSaveUserRequest blank;
        blank.username = QStringLiteral("  ");
        QCOMPARE(failureOf(Api::adminSaveUser(kAdmin, blank)),
                 QStringLiteral("Exception: Username/Login is required."));
        QCOMPARE(failureOf(Api::adminSaveUser(QString(), blank)),
                 QStringLiteral("Exception: Missing admin token."));
        QVERIFY(m_backend.requests().isEmpty());
    }

    void errorTextsHideTheAdminToken()
    {
        m_backend.on("POST", QStringLiteral("/v2/admin_save_user.php"),
                     ScriptedReply::text(R"({"admin_token":"adm-123456","x":"adm-123456"})", 403,
                                         "application/json"));
        const auto failure = failureOf(Api::adminSaveUser(kAdmin, existingUser()));
        QVERIFY(failure);
        QVERIFY2(!failure->contains(QStringLiteral("adm-123456")), qPrintable(*failure));
    }
};

QTEST_GUILESS_MAIN(TestApiAdmin)
#include "test_api_admin.moc"
