// Agency directory, notice administration, change log, filter audit and dashboard statistics
// over real HTTP against the fake backend.
#include "backend/api_reports.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTest>

namespace {
using ApiTable::dumped;
using ApiTable::kJson;
using ApiTable::kStripped;
using ApiTable::kTok;
using ApiTable::kTrimmed;

// "unknown": the change was made but the list it left could not be read.
QString notices(const std::optional<QList<ImportantNotice>>& list)
{
    if (!list) {
        return QStringLiteral("unknown");
    }
    QStringList out;
    for (const auto& n : *list) {
        // One notice reads as id, title and severity, such as 3:A:warning; a numeric id in the
        // reply has become text by now.
        out << n.id + u':' + n.title + u':' + n.severity;
    }
    // The brackets give an empty list a form of its own, [], which cannot be mistaken for an
    // unknown one.
    return QStringLiteral("[") + out.join(u'|') + u']';
}

// Same scheme for the administration calls: key, method, path and a coroutine returning text.
// Several entries share a path and differ only in arguments, so each variant of a call can have
// its own expected request.
const ApiTable::Ops& ops()
{
    static const ApiTable::Ops table = {
        {QStringLiteral("agencies"),
         {QByteArray("GET"), QStringLiteral("/v2/agency_admin.php"),
          []() -> QCoro::Task<QString> {
              // Both texts are padded and the kind is capitalised; the request row expects
              // agency=fire and county=St+Clair.
              co_return dumped(co_await Api::adminFetchAgencies(
                  QStringLiteral(" Fire "), QStringLiteral(" St Clair "), kTok));
          }}},
        {QStringLiteral("agenciesAll"),
         {QByteArray("GET"), QStringLiteral("/v2/agency_admin.php"),
          []() -> QCoro::Task<QString> {
              // A county of blanks means no filter: the parameter is left out of the query
              // altogether, not sent empty.
              co_return dumped(co_await Api::adminFetchAgencies(QStringLiteral("ems"),
                                                                QStringLiteral("  "), kTok));
          }}},
        {QStringLiteral("agencySave"),
         {QByteArray("POST"), QStringLiteral("/v2/agency_admin.php"),
          []() -> QCoro::Task<QString> {
              // The body row expects these fields after action and agency and in the order written
              // here, so reordering them changes the expected text.
              Json fields = Json::parse(R"({"name":"Engine 1","id":4,"county":"Macomb"})");
              // The kind is lower-cased for saving as well, giving police in the body.
              co_await Api::adminSaveAgency(QStringLiteral("POLICE"), fields, kTok);
              co_return QStringLiteral("done");
          }}},
        {QStringLiteral("agencyDelete"),
         {QByteArray("POST"), QStringLiteral("/v2/agency_admin.php"),
          []() -> QCoro::Task<QString> {
              co_await Api::adminDeleteAgency(QStringLiteral("fire"), 4, kTok);
              co_return QStringLiteral("done");
          }}},
        {QStringLiteral("noticeAdd"),
         {QByteArray("POST"), QStringLiteral("/v2/important_notices_admin.php"),
          []() -> QCoro::Task<QString> {
              // The expiry goes out trimmed and twice, at the top level and inside the nested
              // notice object, like the other notice fields.
              co_return notices(co_await Api::adminAddNotice(
                  kTok, QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("warning"),
                  QStringLiteral("banner"), QStringLiteral(" 2030-01-01T00:00:00Z ")));
          }}},
        {QStringLiteral("noticeAddNoExpiry"),
         {QByteArray("POST"), QStringLiteral("/v2/important_notices_admin.php"),
          []() -> QCoro::Task<QString> {
              // An expiry of blanks counts as none, and the key must then be missing from both
              // places in the body.
              co_return notices(co_await Api::adminAddNotice(
                  kTok, QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("critical"),
                  QStringLiteral("banner"), QStringLiteral("   ")));
          }}},
        {QStringLiteral("noticeDelete"),
         {QByteArray("POST"), QStringLiteral("/v2/important_notices_admin.php"),
          []() -> QCoro::Task<QString> {
              // Notice ids are text and stay quoted in the body, unlike the numeric agency id
              // above.
              co_return notices(co_await Api::adminDeleteNotice(kTok, QStringLiteral("17")));
          }}},
        {QStringLiteral("changeLog"),
         {QByteArray("POST"), QStringLiteral("/v2/admin_change_log.php"),
          []() -> QCoro::Task<QString> {
              // The caller gives no limit; the call adds 500 by itself, in the address and in the
              // body.
              co_return dumped(co_await Api::adminFetchChangeLog(kTok));
          }}},
        {QStringLiteral("audit"),
         {QByteArray("GET"), QStringLiteral("/v2/subscriber_filter_audit.php"),
          []() -> QCoro::Task<QString> {
              // Asks for more rows than allowed: 9000 is brought down to 5000 in the query, and
              // true is written as 1.
              co_return dumped(co_await Api::fetchSubscriberFilterAudit(12, true, 9000, kTok));
          }}},
        {QStringLiteral("auditOne"),
         {QByteArray("GET"), QStringLiteral("/v2/subscriber_filter_audit.php"),
          []() -> QCoro::Task<QString> {
              // The other end of the range: -4 is raised to 1, and false is written as 0.
              co_return dumped(co_await Api::fetchSubscriberFilterAudit(12, false, -4, kTok));
          }}},
        {QStringLiteral("stats"),
         {QByteArray("POST"), QStringLiteral("/v2/admin_dashboard_stats.php"),
          []() -> QCoro::Task<QString> {
              // Returns the reply as text without decoding it, so the outcome rows can check that
              // not even outer blanks are touched.
              co_return co_await Api::getAdminDashboardStatsRaw(kTok);
          }}},
    };
    return table;
}
} // namespace

// The request and outcome rows go through the shared table helpers, with one addition: adding or
// deleting a notice may be followed by a second request for the list. That is why outcomes()
// scripts the list as well, and why a separate test covers that read failing after the change was
// made.
class TestApiReports : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        ApiTable::requestColumns();
        QTest::newRow("agencies: kind lower-cased, county trimmed")
            << "agencies" << QByteArray("agency=fire&county=St+Clair&token=tok-abcdef") << kStripped
            << QByteArray();
        QTest::newRow("agencies: no county")
            << "agenciesAll" << QByteArray("agency=ems&token=tok-abcdef") << kStripped
            << QByteArray();
        // The caller's fields are merged behind action and agency at the top level of the body,
        // not nested under a key of their own.
        QTest::newRow("agency save")
            << "agencySave" << QByteArray("token=tok-abcdef") << kJson + kStripped
            << QByteArray(
                   R"({"action":"save","agency":"police","name":"Engine 1","id":4,"county":"Macomb"})");
        QTest::newRow("agency delete")
            << "agencyDelete" << QByteArray("token=tok-abcdef") << kJson + kStripped
            << QByteArray(R"({"action":"delete","agency":"fire","id":4})");
        // The administration token is trimmed only and stays out of the address.
        QTest::newRow("notice add")
            << "noticeAdd" << QByteArray() << kJson + kTrimmed
            << QByteArray(
                   R"({"action":"add","title":"T","message":"M","severity":"warning","type":"banner",)"
                   R"("expires_at":"2030-01-01T00:00:00Z","notice":{"type":"banner","title":"T",)"
                   R"("message":"M","severity":"warning","expires_at":"2030-01-01T00:00:00Z"}})");
        // Compare the row above: expires_at disappears at both levels while every other field
        // stays.
        QTest::newRow("notice add, blank expiry")
            << "noticeAddNoExpiry" << QByteArray() << kJson + kTrimmed
            << QByteArray(
                   R"({"action":"add","title":"T","message":"M","severity":"critical","type":"banner",)"
                   R"("notice":{"type":"banner","title":"T","message":"M","severity":"critical"}})");
        QTest::newRow("notice delete")
            << "noticeDelete" << QByteArray() << kJson + kTrimmed
            << QByteArray(R"({"action":"delete","id":"17","notice":{"id":"17"}})");
        // The token is in the address, the headers and the body, stripped of its scheme word in
        // the body too.
        QTest::newRow("change log: 500 everywhere")
            << "changeLog" << QByteArray("limit=500&token=tok-abcdef") << kJson + kStripped
            << QByteArray(R"({"token":"tok-abcdef","limit":500})");
        QTest::newRow("audit clamps up")
            << "audit" << QByteArray("incident_id=12&include_rows=1&max_rows=5000&token=tok-abcdef")
            << kStripped << QByteArray();
        QTest::newRow("audit clamps down")
            << "auditOne" << QByteArray("incident_id=12&include_rows=0&max_rows=1&token=tok-abcdef")
            << kStripped << QByteArray();
        // Here the body carries the token with its scheme word still on, as this call only trims
        // it. The content type follows the token headers, whereas the other posting calls have it
        // first.
        QTest::newRow("stats: content type last")
            << "stats" << QByteArray()
            << kTrimmed + "|Content-Type: application/json; charset=utf-8"
            << QByteArray(R"({"token":"Bearer tok-abcdef"})");
    }
    void requests() { ApiTable::checkRequest(m_backend, ops(), Json{{"success", true}}); }

    void outcomes_data()
    {
        ApiTable::outcomeColumns();
        // The agency list puts up with text before the JSON: the leading word is skipped. The 2 is
        // dropped as it is not an object.
        QTest::newRow("agencies: list")
            << "agencies" << 200 << QByteArray(R"(Notice {"success":true,"agencies":[{"id":1},2]})")
            << R"([{"id":1}])";
        // The number 1 is good enough as success here, and departments stands in when there is no
        // agencies key.
        QTest::newRow("agencies: departments")
            << "agencies" << 200 << QByteArray(R"({"success":1,"departments":[{"id":2}]})")
            << R"([{"id":2}])";
        // A whole state's directory is taken out of its reply on another thread: every
        // agency there, in order, and nothing that is not an agency.
        const auto directory = [](const char* key, int count) {
            // Two lists grow side by side: what the reply carries, strays included, and what the
            // call must return.
            Json list = Json::array();
            Json kept = Json::array();
            for (int i = 1; i <= count; ++i) {
                const Json agency = {{"id", i}, {"dept_name", "Engine " + std::to_string(i)}};
                list.push_back(agency);
                kept.push_back(agency);
                // A bare number after every 500th agency puts strays in the middle and not just at
                // an end: 1500 agencies carry three of them, 999 carry one.
                if (i % 500 == 0) {
                    list.push_back(i);
                }
            }
            // The key is a parameter so that the same directory can be sent under agencies or
            // departments.
            const Json reply = {{"success", true}, {key, list}};
            return std::pair{QByteArray::fromStdString(reply.dump()),
                             QString::fromStdString(kept.dump())};
        };
        for (const auto& [name, key, count] :
             {std::tuple{"agencies: a whole state's list", "agencies", 1500},
              std::tuple{"agencies: a whole state's departments", "departments", 1500},
              std::tuple{"agencies: a list just short of a long one", "agencies", 999}}) {
            const auto [body, expected] = directory(key, count);
            QTest::newRow(name) << "agencies" << 200 << body << expected;
        }
        // Success with neither key is an empty directory, not an error.
        QTest::newRow("agencies: neither")
            << "agencies" << 200 << QByteArray(R"({"success":1})") << "[]";
        // A true ok does not make up for a false success in this call, though it does for the
        // change log.
        QTest::newRow("agencies: ok after false")
            << "agencies" << 200 << QByteArray(R"({"success":false,"ok":true})")
            << "Exception: Agency list failed.";
        // Only 200 will do here: a 201 fails even with success true in its body. The filter audit
        // accepts one.
        QTest::newRow("agencies: 201") << "agencies" << 201 << QByteArray(R"({"success":true})")
                                       << R"(Exception: The server answered 201 (Created).)";
        QTest::newRow("agencies: non-JSON, no body") << "agencies" << 200 << QByteArray("<html>")
                                                     << "Exception: Agency list returned non-JSON.";
        QTest::newRow("agencies: shape") << "agencies" << 200 << QByteArray("[]")
                                         << "Exception: Unexpected agency-admin-list JSON shape.";
        // An object without any success key counts as a failed save, so silence is not taken for
        // consent.
        QTest::newRow("agency save: fallback")
            << "agencySave" << 200 << QByteArray("{}") << "Exception: Agency save failed.";
        // The body is decoded before the status is judged, so a 500 with plain text is reported as
        // non-JSON and not by its status.
        QTest::newRow("agency save: non-JSON") << "agencySave" << 500 << QByteArray("x")
                                               << "Exception: Agency save returned non-JSON.";
        QTest::newRow("agency delete: error")
            << "agencyDelete" << 200 << QByteArray(R"({"success":false,"error":"In use"})")
            << "Exception: In use";
        // A lone 1 is valid JSON, so it passes decoding and fails on shape instead.
        QTest::newRow("agency delete: shape")
            << "agencyDelete" << 200 << QByteArray("1")
            << "Exception: Unexpected agency-admin-delete JSON shape.";

        // A true ok is enough without a success key, and the entry that is not an object is left
        // out.
        QTest::newRow("notice: list")
            << "noticeAdd" << 200
            << QByteArray(
                   R"({"ok":true,"notices":[{"id":3,"title":"A","severity":"warning"},"x"]})")
            << "[3:A:warning]";
        // A list that is present but empty is an answer in itself, so it must not set off the
        // reload that a missing one does.
        QTest::newRow("notice: empty list is empty")
            << "noticeDelete" << 200 << QByteArray(R"({"success":true,"notices":[]})") << "[]";
        // No list in a successful reply: the caller reloads instead of showing no notices.
        QTest::newRow("notice: no list, read anew")
            << "noticeAdd" << 200 << QByteArray(R"({"success":true})") << "[9:Reloaded:info]";
        // Stricter than the agency list: the number 1 is no success for a notice.
        QTest::newRow("notice: success 1") << "noticeAdd" << 200 << QByteArray(R"({"success":1})")
                                           << "Exception: Admin notice action failed.";
        // With no error key, the server's message supplies the failure text.
        QTest::newRow("notice: error text")
            << "noticeDelete" << 200 << QByteArray(R"({"success":false,"message":"Gone"})")
            << "Exception: Gone";
        // With nothing to decode, the status sentence is used instead of the non-JSON one.
        QTest::newRow("notice: empty body")
            << "noticeAdd" << 500 << QByteArray()
            << "Exception: The server answered 500 (Internal Server Error).";
        // Text before the JSON is refused here, although the agency list skips it.
        QTest::newRow("notice: lenient is not used")
            << "noticeAdd" << 200 << QByteArray(R"(x {"success":true})")
            << "Exception: Admin notices returned non-JSON.";
        QTest::newRow("notice: not a map") << "noticeAdd" << 200 << QByteArray("[]")
                                           << "Exception: Unexpected admin notice response.";
        QTest::newRow("notice: 403 error")
            << "noticeAdd" << 403 << QByteArray(R"({"error":"Denied"})") << "Exception: Denied";
        // Valid JSON, but a list has no error to offer, so the status sentence takes over.
        QTest::newRow("notice: 403 body") << "noticeAdd" << 403 << QByteArray(R"([1])")
                                          << "Exception: The server answered 403 (Forbidden).";
        // An empty error is passed over in favour of the status sentence, so the administrator
        // never sees a blank failure.
        QTest::newRow("notice: 403 empty error")
            << "noticeAdd" << 403 << QByteArray(R"({"error":""})")
            << "Exception: The server answered 403 (Forbidden).";

        QTest::newRow("log: rows")
            << "changeLog" << 200 << QByteArray(R"({"success":true,"logs":[{"id":1},null]})")
            << R"([{"id":1}])";
        // Here ok true outweighs success false, and logs of the wrong kind reads as no rows
        // instead of failing.
        QTest::newRow("log: ok true")
            << "changeLog" << 200 << QByteArray(R"({"success":false,"ok":true,"logs":{}})") << "[]";
        QTest::newRow("log: yes is no success")
            << "changeLog" << 200 << QByteArray(R"({"success":"yes"})")
            << "Exception: Unable to load change log.";
        // Unlike the agency and notice calls, this one adds the text it could not decode.
        QTest::newRow("log: non-JSON") << "changeLog" << 200 << QByteArray("oops")
                                       << "Exception: Change log returned non-JSON: oops";
        QTest::newRow("log: shape") << "changeLog" << 200 << QByteArray("[]")
                                    << "Exception: Unexpected admin-change-log JSON shape.";
        QTest::newRow("log: 500") << "changeLog" << 500 << QByteArray(R"({"message":"db"})")
                                  << "Exception: db";

        // Both the 201 and the word yes are accepted, and the whole object is handed back instead
        // of just its rows.
        QTest::newRow("audit: 201 yes")
            << "audit" << 201 << QByteArray(R"({"success":"yes","rows":[]})")
            << R"({"success":"yes","rows":[]})";
        // A true ok alone does not count for the audit, which wants success.
        QTest::newRow("audit: fallback")
            << "audit" << 200 << QByteArray(R"({"ok":true})") << "Exception: Audit failed.";
        QTest::newRow("audit: non-JSON")
            << "audit" << 200 << QByteArray("x") << "Exception: Filter audit returned non-JSON.";
        QTest::newRow("audit: shape")
            << "audit" << 200 << QByteArray("[]")
            << "Exception: Unexpected subscriber filter audit JSON shape.";
        QTest::newRow("audit: 404") << "audit" << 404 << QByteArray(R"({"error":"No incident"})")
                                    << "Exception: No incident";

        // The blanks around the object must survive, which shows that the text was not decoded and
        // written out again.
        QTest::newRow("stats: raw")
            << "stats" << 200 << QByteArray(R"( {"a":1} )") << R"( {"a":1} )";
        QTest::newRow("stats: error")
            << "stats" << 500 << QByteArray(R"({"error":"Denied"})") << "Exception: Denied";
        // An error page that is not JSON is not quoted; the status sentence replaces it.
        QTest::newRow("stats: html")
            << "stats" << 500 << QByteArray("<html>")
            << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("stats: empty")
            << "stats" << 500 << QByteArray()
            << "Exception: The server answered 500 (Internal Server Error).";
        // An empty message is ignored just as an empty error is for notices.
        QTest::newRow("stats: empty message") << "stats" << 403 << QByteArray(R"({"message":""})")
                                              << "Exception: The server answered 403 (Forbidden).";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes()
    {
        // Also read here, because the expected text decides whether a second request should have
        // been made.
        QFETCH(QString, expected);
        // Scripted for every row, before the call, so that a reload always finds an answer with a
        // notice no other row uses. Text showing 9:Reloaded:info can then only have come from this
        // list.
        m_backend.on(
            "GET", QStringLiteral("/v2/important_notices_list.php"),
            ScriptedReply::text(R"({"notices":[{"id":9,"title":"Reloaded","severity":"info"}]})"));
        ApiTable::checkOutcome(m_backend, ops());
        // The list is read anew only when the action's reply did not carry it.
        const bool reloaded =
            !m_backend.requestsTo(QStringLiteral("/v2/important_notices_list.php")).isEmpty();
        // Compares in both directions: a missing reload fails the row that needs one, and a
        // needless reload fails all the others.
        QCOMPARE(reloaded, expected == QStringLiteral("[9:Reloaded:info]"));
    }

    // A change the server made stands when the list cannot be read after it: no failure (the
    // administrator would make it twice), the list unknown.
    void noticeChangeStandsWhenTheListCannotBeRead_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status"); // of the list read; 0: it never answers
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("add, list read 500")
            << "noticeAdd" << 500 << QByteArray(R"({"error":"db"})");
        QTest::newRow("delete, list read not JSON")
            << "noticeDelete" << 200 << QByteArray("<html>");
        // Status 0 marks the read that hangs; it is never sent as a status.
        QTest::newRow("delete, list read times out") << "noticeDelete" << 0 << QByteArray();
    }
    void noticeChangeStandsWhenTheListCannotBeRead()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, list);
        // The 200 merely fills in for status 0, as a hanging reply is never delivered.
        ScriptedReply read = ScriptedReply::text(list, status ? status : 200, "application/json");
        read.hang = status == 0;
        if (read.hang) {
            // A hundredth of the usual waiting time, so that the hanging read runs out quickly
            // instead of holding up the test.
            Api::setTimeoutScaleForTest(0.01);
        }
        m_backend.onJson("POST", QStringLiteral("/v2/important_notices_admin.php"),
                         Json{{"success", true}});
        m_backend.on("GET", QStringLiteral("/v2/important_notices_list.php"), read);
        // Success with an unreadable list must come out as unknown: an exception would read as a
        // failed change, and [] would claim that no notices are left.
        QCOMPARE(ApiTable::outcomeOf(ops().value(op).run), QStringLiteral("unknown"));
        Api::setTimeoutScaleForTest(1.0);
        // Exactly one post, since a repeated one would make the change again. The list read is
        // likewise tried once and then given up.
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/v2/important_notices_admin.php")).size(), 1);
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/v2/important_notices_list.php")).size(), 1);
    }

    // Arguments are checked before anything is sent, and the token before the id. The pairs of
    // calls with id 0 show that order: with a token the id is reported, without one the token is.
    void checksSendNothing()
    {
        QCOMPARE(failureOf(Api::adminFetchAgencies(QStringLiteral("fire"), QString(),
                                                   QStringLiteral(" "))),
                 QStringLiteral("Exception: Missing token."));
        QCOMPARE(failureOf(Api::adminDeleteAgency(QStringLiteral("fire"), 0, kTok)),
                 QStringLiteral("Exception: Missing agency id."));
        QCOMPARE(failureOf(Api::adminDeleteAgency(QStringLiteral("fire"), 0, QString())),
                 QStringLiteral("Exception: Missing token."));
        // The notice id is fine here, so the failure can only come from the blank token.
        QCOMPARE(failureOf(Api::adminDeleteNotice(QStringLiteral("  "), QStringLiteral("1"))),
                 QStringLiteral("Exception: Missing admin token."));
        QCOMPARE(failureOf(Api::adminFetchChangeLog(QString())),
                 QStringLiteral("Exception: Missing user token."));
        QCOMPARE(failureOf(Api::fetchSubscriberFilterAudit(0, true, 5, kTok)),
                 QStringLiteral("Exception: Invalid incident id."));
        QCOMPARE(failureOf(Api::fetchSubscriberFilterAudit(0, true, 5, QString())),
                 QStringLiteral("Exception: Missing token."));
        // A tab counts as blank, so the token is judged after trimming.
        QCOMPARE(failureOf(Api::getAdminDashboardStatsRaw(QStringLiteral("\t"))),
                 QStringLiteral("Exception: Missing user token."));
        // Checked once at the end, which covers all the calls above: a single request from any of
        // them would fail it.
        QVERIFY(m_backend.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApiReports)
#include "test_api_reports.moc"
