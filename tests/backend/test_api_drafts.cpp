// The draft operations over real HTTP against the fake backend.
#include "backend/api_drafts.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTest>

namespace {
using ApiTable::dumped;
using ApiTable::kJson;
using ApiTable::kTok;
using ApiTable::kTrimmed;

// Builds the table on the first call and returns the same object afterwards. An entry pairs a name
// with the HTTP method, the path and a coroutine that makes the call and turns its result into
// text. The data rows below name an entry in their first column, so a renamed key must be changed
// there too.
const ApiTable::Ops& ops()
{
    static const ApiTable::Ops table = {
        {QStringLiteral("save"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_draft_save.php"),
          []() -> QCoro::Task<QString> {
              // The id is set between title and zip so that its place can be checked: the expected
              // body has 17 where 3 stood, still ahead of zip.
              Json payload = Json::object();
              payload["title"] = "t";
              payload["id"] = 3;
              payload["zip"] = "1";
              co_return dumped(co_await Api::incidentDraftSave(17, payload, kTok));
          }}},
        {QStringLiteral("saveNew"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_draft_save.php"),
          []() -> QCoro::Task<QString> {
              // With no id argument the payload's own id stays, so 3 is what the server receives.
              Json payload = Json::parse(R"({"title":"t","id":3})");
              co_return dumped(co_await Api::incidentDraftSave(std::nullopt, payload, kTok));
          }}},
        {QStringLiteral("saveAppend"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_draft_save.php"),
          []() -> QCoro::Task<QString> {
              Json payload = Json::parse(R"({"title":"t"})");
              co_return dumped(co_await Api::incidentDraftSave(17, payload, kTok));
          }}},
        {QStringLiteral("saveZero"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_draft_save.php"),
          []() -> QCoro::Task<QString> {
              // An id of 0 is not written into the payload: the expected body is the title alone,
              // whereas 17 in the entry above is appended.
              Json payload = Json::parse(R"({"title":"t"})");
              co_return dumped(co_await Api::incidentDraftSave(0, payload, kTok));
          }}},
        {QStringLiteral("get"),
         {QByteArray("GET"), QStringLiteral("/v2/incident_draft_get.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::incidentDraftGet(5, kTok));
          }}},
        {QStringLiteral("delete"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_draft_delete.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::incidentDraftDelete(5, kTok));
          }}},
        {QStringLiteral("list"),
         {QByteArray("GET"), QStringLiteral("/v2/incident_drafts_list.php"),
          []() -> QCoro::Task<QString> {
              // The call passes no limit, yet the expected query is limit=100, so the operation
              // supplies that number itself.
              co_return dumped(co_await Api::incidentDraftList(kTok));
          }}},
        {QStringLiteral("deleteAll"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_drafts_delete_all.php"),
          []() -> QCoro::Task<QString> {
              // The confirm flag in the expected body is likewise added by the operation, not by
              // the caller.
              co_return dumped(co_await Api::incidentDraftDeleteAll(kTok));
          }}},
    };
    return table;
}
// The trimmed token, prefix and all, travels only in the headers.
const QByteArray kPost = kJson + kTrimmed;
} // namespace

// QTest runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, so such a pair must be renamed together.
class TestApiDrafts : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        // The columns have to exist before the first row is added. A row then gives the table
        // entry, the raw query, the headers and the body, with an empty value where nothing is
        // expected.
        ApiTable::requestColumns();
        QTest::newRow("save keeps the payload's id in place")
            << "save" << QByteArray() << kPost << QByteArray(R"({"title":"t","id":17,"zip":"1"})");
        QTest::newRow("save without id leaves the payload")
            << "saveNew" << QByteArray() << kPost << QByteArray(R"({"title":"t","id":3})");
        QTest::newRow("save appends the id")
            << "saveAppend" << QByteArray() << kPost << QByteArray(R"({"title":"t","id":17})");
        QTest::newRow("save with id 0")
            << "saveZero" << QByteArray() << kPost << QByteArray(R"({"title":"t"})");
        QTest::newRow("get") << "get" << QByteArray("id=5") << kTrimmed << QByteArray();
        QTest::newRow("delete") << "delete" << QByteArray() << kPost << QByteArray(R"({"id":5})");
        QTest::newRow("list") << "list" << QByteArray("limit=100") << kTrimmed << QByteArray();
        QTest::newRow("delete all")
            << "deleteAll" << QByteArray() << kPost << QByteArray(R"({"confirm":true})");
    }
    void requests()
    {
        // The last argument is the scripted reply in its dumped form, since the draft operations
        // hand a successful reply back as it came.
        ApiTable::checkRequest(m_backend, ops(), Json{{"success", true}},
                               QStringLiteral(R"({"success":true})"));
    }

    void outcomes_data()
    {
        // A row here gives the entry, the status and body the backend answers with, and the
        // resulting text: the dumped reply on success, or the failure starting with its exception
        // type.
        ApiTable::outcomeColumns();
        QTest::newRow("save: reply returned")
            << "save" << 200 << QByteArray(R"({"success":true,"draft":{"id":17}})")
            << R"({"success":true,"draft":{"id":17}})";
        // The markup is left out of the message; the status sentence stands alone.
        QTest::newRow("save: html 500")
            << "save" << 500 << QByteArray("<html>")
            << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("get: 401 error")
            << "get" << 401 << QByteArray(R"({"error":"Expired"})") << "Exception: Expired";
        // The text "yes" counts as success, as does the number 1 under ok in a later row.
        QTest::newRow("get: yes") << "get" << 200 << QByteArray(R"({"success":"yes"})")
                                  << R"({"success":"yes"})";
        // Without an error or message text in the reply, the operation falls back to its own
        // sentence.
        QTest::newRow("get: false")
            << "get" << 200 << QByteArray(R"({"success":false})") << "Exception: Draft get failed.";
        QTest::newRow("list: ok 1")
            << "list" << 200 << QByteArray(R"({"ok":1,"drafts":[]})") << R"({"ok":1,"drafts":[]})";
        QTest::newRow("list: message")
            << "list" << 200 << QByteArray(R"({"success":false,"message":"Nope"})")
            << "Exception: Nope";
        QTest::newRow("list: shape")
            << "list" << 200 << QByteArray("[]") << "Exception: Unexpected draft-list JSON shape.";
        // Success alone is not enough for a delete: a deleted key that is present must also hold a
        // true value. False and null fail, 1 passes, and a reply without the key is accepted.
        QTest::newRow("delete: deleted false")
            << "delete" << 200 << QByteArray(R"({"success":true,"deleted":false})")
            << "Exception: Draft was not deleted (permission denied or already deleted).";
        QTest::newRow("delete: deleted null")
            << "delete" << 200 << QByteArray(R"({"success":true,"deleted":null})")
            << "Exception: Draft was not deleted (permission denied or already deleted).";
        QTest::newRow("delete: deleted 1")
            << "delete" << 200 << QByteArray(R"({"success":true,"deleted":1})")
            << R"({"success":true,"deleted":1})";
        QTest::newRow("delete: no key")
            << "delete" << 200 << QByteArray(R"({"success":true})") << R"({"success":true})";
        // Both checks would fail here. The general sentence shows that success is tested before
        // deleted.
        QTest::newRow("delete: failure before the check")
            << "delete" << 200 << QByteArray(R"({"success":false,"deleted":false})")
            << "Exception: Draft delete failed.";
        QTest::newRow("delete all: fallback")
            << "deleteAll" << 200 << QByteArray(R"({"success":0})")
            << "Exception: Draft delete-all failed.";
        QTest::newRow("delete all: non-JSON")
            << "deleteAll" << 200 << QByteArray("x")
            << "Exception: Draft bulk delete returned non-JSON: x";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes() { ApiTable::checkOutcome(m_backend, ops()); }

    void argumentChecks()
    {
        // The token is blank and the payload empty, so the message also fixes the order: the token
        // is checked first.
        QCOMPARE(failureOf(Api::incidentDraftSave(1, Json::object(), QStringLiteral(" "))),
                 QStringLiteral("Exception: Missing token."));
        // An empty object counts as no payload, even with a valid id and token.
        QCOMPARE(failureOf(Api::incidentDraftSave(1, Json::object(), kTok)),
                 QStringLiteral("Exception: Missing draft payload."));
        QCOMPARE(failureOf(Api::incidentDraftGet(0, kTok)),
                 QStringLiteral("Exception: Missing draft id."));
        QCOMPARE(failureOf(Api::incidentDraftDelete(-1, kTok)),
                 QStringLiteral("Exception: Missing draft id."));
        QCOMPARE(failureOf(Api::incidentDraftList(QString())),
                 QStringLiteral("Exception: Missing token."));
        // The checks must come before any network traffic, so the backend has seen no request
        // after all five calls.
        QVERIFY(m_backend.requests().isEmpty());
    }
};

// Starts the tests with a core application, which gives the event loop without needing a display.
// The moc include after it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestApiDrafts)
#include "test_api_drafts.moc"
