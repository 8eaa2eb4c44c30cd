// The submission reference operations over real HTTP against the fake backend.
#include "backend/api_reference.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTest>

namespace {
using ApiTable::dumped;
using ApiTable::kStripped;

// Maps an operation key to its method, its path and a coroutine that makes one call and turns the
// result into text. Rows pick an entry by key in their first column, and the outage check is
// handed the whole table. Results have to be text because an outcome row holds a plain string to
// compare with, whether the call returns or throws.
const ApiTable::Ops& ops()
{
    // Built on the first call and handed out by reference afterwards. The lambdas capture nothing,
    // which matters for coroutines: captures live in the lambda object, not in the coroutine
    // frame, and could be gone when the coroutine resumes.
    static const ApiTable::Ops table = {
        {QStringLiteral("buttons"),
         {QByteArray("GET"), QStringLiteral("/v2/quick_dispatch_get.php"),
          []() -> QCoro::Task<QString> {
              // The scheme word is given on purpose: the request row expects just tok-abcdef in
              // the address, so the call has to take the prefix off.
              co_return dumped(
                  co_await Api::fetchQuickDispatchButtons(QStringLiteral("Bearer tok-abcdef")));
          }}},
        {QStringLiteral("save"),
         {QByteArray("POST"), QStringLiteral("/v2/quick_dispatch_set.php"),
          []() -> QCoro::Task<QString> {
              QList<Json> buttons{Json::parse(R"({"label":"Fire","n":1})")};
              // The lower-case scheme word shows that the prefix is recognised in either case; the
              // address is again expected to carry the token alone.
              co_await Api::saveQuickDispatchButtons(buttons, QStringLiteral("bearer tok-abcdef"));
              // The call yields no value, so a fixed word stands for having finished without an
              // exception.
              co_return QStringLiteral("saved");
          }}},
        {QStringLiteral("counties"),
         {QByteArray("GET"), QStringLiteral("/v2/counties.php"),
          []() -> QCoro::Task<QString> {
              // The separator makes the filtering visible: an empty name left in the list would
              // show up as two bars in a row or a bar at an end.
              co_return (co_await Api::fetchCounties(QStringLiteral(" tok-abcdef "))).join(u'|');
          }}},
        {QStringLiteral("countiesPublic"),
         {QByteArray("GET"), QStringLiteral("/v2/counties.php"),
          []() -> QCoro::Task<QString> {
              // No token at all is allowed here and the request still goes out, unlike the button
              // calls, which send nothing without one.
              co_return (co_await Api::fetchCounties(std::nullopt)).join(u'|');
          }}},
        {QStringLiteral("departments"),
         {QByteArray("GET"), QStringLiteral("/v2/departments.php"),
          []() -> QCoro::Task<QString> {
              // The trailing space is deliberate. It has to reach the server as St+Clair+, so
              // trimming the name in the call would break the request row.
              co_return dumped(
                  co_await Api::fetchDepartmentsForCounty(QStringLiteral("St Clair ")));
          }}},
        {QStringLiteral("types"),
         {QByteArray("GET"), QStringLiteral("/v2/incident_types.php"),
          []() -> QCoro::Task<QString> {
              // A bare token, with no scheme word; its row expects the same kStripped headers as
              // the prefixed and padded spellings above.
              co_return dumped(co_await Api::fetchIncidentTypesRaw(QStringLiteral("tok-abcdef")));
          }}},
        {QStringLiteral("typesAlias"),
         {QByteArray("GET"), QStringLiteral("/v2/incident_types.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::fetchIncidentTypes(QStringLiteral("tok-abcdef")));
          }}},
        {QStringLiteral("zip"),
         {QByteArray("GET"), QStringLiteral("/v2/lookup-county.php"),
          []() -> QCoro::Task<QString> {
              // Covers trimming and shortening together: the blanks go and the four-digit
              // extension is cut, leaving 48060 in the query.
              co_return dumped(co_await Api::lookupCountyByZip(QStringLiteral(" 48060-1234 ")));
          }}},
    };
    return table;
}
} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, and runs the slot once
// for every row added there. The fake server, m_backend, comes from the base class; tests script
// its replies first, make the call, then look at what it recorded.
class TestApiReference : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        // Columns must exist before the first row, and each row streams its values in their order:
        // operation, query, headers, body. A plain literal is stored as a QString, so the byte
        // columns need an explicit QByteArray.
        ApiTable::requestColumns();
        QTest::newRow("buttons: bare token")
            << "buttons" << QByteArray("token=tok-abcdef") << kStripped << QByteArray();
        // The one button given to the call must appear under both buttons and items. Headers are
        // compared as one text joined by bars, so their order counts too.
        QTest::newRow("save: the list twice, content type last")
            << "save" << QByteArray("token=tok-abcdef")
            << kStripped + "|Content-Type: application/json; charset=utf-8"
            << QByteArray(
                   R"({"buttons":[{"label":"Fire","n":1}],"items":[{"label":"Fire","n":1}]})");
        QTest::newRow("counties: token only in headers")
            << "counties" << QByteArray() << kStripped << QByteArray();
        QTest::newRow("counties without token")
            << "countiesPublic" << QByteArray() << QByteArray("Accept: application/json")
            << QByteArray();
        QTest::newRow("departments: name untrimmed, no headers")
            << "departments" << QByteArray("county_name=St+Clair+") << QByteArray() << QByteArray();
        QTest::newRow("types") << "types" << QByteArray() << kStripped << QByteArray();
        QTest::newRow("zip: first five")
            << "zip" << QByteArray("zip=48060") << QByteArray() << QByteArray();
    }
    void requests() { ApiTable::checkRequest(m_backend, ops(), Json::array()); }

    void outcomes_data()
    {
        // Operation, status, reply body and expected text. Failures are written as the exception's
        // text, so one column serves results and errors alike.
        ApiTable::outcomeColumns();
        // For reading, a missing endpoint means no buttons; saving to a missing endpoint fails
        // instead, as its own 404 row shows.
        QTest::newRow("buttons: 404 is none") << "buttons" << 404 << QByteArray() << "[]";
        QTest::newRow("buttons: non-JSON is none")
            << "buttons" << 200 << QByteArray("<html>") << "[]";
        QTest::newRow("buttons: null is none") << "buttons" << 200 << QByteArray("null") << "[]";
        // Entries that are not objects are dropped without failing the call: the 4 goes and three
        // of the four entries remain.
        QTest::newRow("buttons: list objects")
            << "buttons" << 200 << QByteArray(R"([{"a":1},{"b":2},{"c":3},4])")
            << R"([{"a":1},{"b":2},{"c":3}])";
        // Two rules in one body: success false does not stop a read, and a buttons value of the
        // wrong kind gives way to items.
        QTest::newRow("buttons: items when buttons is no list")
            << "buttons" << 200
            << QByteArray(R"({"success":false,"buttons":{"x":1},"items":[{"a":1}]})")
            << R"([{"a":1}])";
        // Lists are looked for at the top level only, so this one goes unseen. The counties call
        // does look inside data.
        QTest::newRow("buttons: data object not searched")
            << "buttons" << 200 << QByteArray(R"({"data":{"buttons":[{"a":1}]}})") << "[]";
        QTest::newRow("buttons: 500")
            << "buttons" << 500 << QByteArray("err")
            << "Exception: Quick buttons: The server answered 500 (Internal Server Error): err";

        // A 200 counts as saved unless an object in the body says otherwise, so plain text and a
        // bare list both pass.
        QTest::newRow("save: non-JSON is success")
            << "save" << 200 << QByteArray("done") << "saved";
        QTest::newRow("save: list is success") << "save" << 200 << QByteArray("[]") << "saved";
        // An object must carry a real boolean true; the number 1 is refused, and with no error
        // text the fixed sentence is used.
        QTest::newRow("save: success 1 is not") << "save" << 200 << QByteArray(R"({"success":1})")
                                                << "Exception: Quick button save failed.";
        QTest::newRow("save: ok true after false")
            << "save" << 200 << QByteArray(R"({"success":false,"ok":true})") << "saved";
        // An error key that is present wins even when empty, so nothing follows the colon and the
        // fixed sentence is not used.
        QTest::newRow("save: empty error")
            << "save" << 200 << QByteArray(R"({"success":false,"error":""})") << "Exception: ";
        QTest::newRow("save: 404") << "save" << 404 << QByteArray()
                                   << "Exception: Quick button save endpoint not installed.";
        QTest::newRow("save: 500")
            << "save" << 500 << QByteArray("x")
            << "Exception: Quick button save: The server answered 500 (Internal Server Error): x";

        // Five entries become three: text is trimmed, the empty one and the null are dropped, and
        // 7 is turned into text. Duplicates stay, in the order received.
        QTest::newRow("counties: texts")
            << "counties" << 200 << QByteArray(R"([" Macomb ","",null,7,"Macomb"])")
            << "Macomb|7|Macomb";
        QTest::newRow("counties: data.counties")
            << "counties" << 200 << QByteArray(R"({"data":{"counties":["A"]}})") << "A";
        QTest::newRow("counties: shape") << "counties" << 200 << QByteArray(R"({"x":1})")
                                         << "Exception: Unexpected counties response shape.";
        QTest::newRow("counties: 404")
            << "counties" << 404 << QByteArray() << "Exception: 404 Not Found: counties.php";
        QTest::newRow("counties: 503")
            << "counties" << 503 << QByteArray("down")
            << "Exception: Counties: The server answered 503 (Service Unavailable): down";

        QTest::newRow("departments: under departments")
            << "departments" << 200 << QByteArray(R"({"departments":[{"id":1},"x"]})")
            << R"([{"id":1}])";
        // Unlike counties, this call does not open a data object, so even a well-formed list
        // inside it is an unexpected shape.
        QTest::newRow("departments: data object")
            << "departments" << 200 << QByteArray(R"({"data":{"departments":[]}})")
            << "Exception: Unexpected departments response shape.";
        QTest::newRow("departments: 404")
            << "departments" << 404 << QByteArray() << "Exception: 404 Not Found: departments.php";

        QTest::newRow("types: under types")
            << "types" << 200 << QByteArray(R"({"types":[{"t":"Fire"}]})") << R"([{"t":"Fire"}])";
        // The list sits under data here and under types in the row above, so both keys are
        // exercised.
        QTest::newRow("types alias: same")
            << "typesAlias" << 200 << QByteArray(R"({"data":[{"t":"EMS"}]})") << R"([{"t":"EMS"}])";
        QTest::newRow("types: shape") << "types" << 200 << QByteArray(R"({"types":{}})")
                                      << "Exception: Unexpected incident-types response shape.";
        // The body is quoted as it came, markup included.
        QTest::newRow("types: 500") << "types" << 500 << QByteArray("<b>x</b>")
                                    << "Exception: Incident types: The server answered 500 "
                                       "(Internal Server Error): <b>x</b>";

        // Only a missing or null county_name falls through to county. An empty one is a value, so
        // Macomb is not used. The numeric fips comes back as text.
        QTest::newRow("zip: empty name kept")
            << "zip" << 200 << QByteArray(R"({"county_name":"","county":"Macomb","fips":26099})")
            << R"({"county_name":"","fips":"26099"})";
        // Null moves on to county, which is trimmed, and without fips the county_fips value is
        // taken.
        QTest::newRow("zip: fallbacks")
            << "zip" << 200
            << QByteArray(R"({"county_name":null,"county":" Macomb ","county_fips":"26099"})")
            << R"({"county_name":"Macomb","fips":"26099"})";
        QTest::newRow("zip: neither")
            << "zip" << 200 << QByteArray("{}") << R"({"county_name":"","fips":""})";
        QTest::newRow("zip: not an object")
            << "zip" << 200 << QByteArray("[]") << "Exception: Unexpected county lookup response.";
        QTest::newRow("zip: 404") << "zip" << 404 << QByteArray()
                                  << "Exception: 404 Not Found: lookup-county.php";
        QTest::newRow("zip: 500")
            << "zip" << 500 << QByteArray("x")
            << "Exception: County lookup: The server answered 500 (Internal Server Error): x";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes() { ApiTable::checkOutcome(m_backend, ops()); }

    // A malformed 200 body fails in the JSON decoder's own words, not a text of ours, cut to a
    // readable length like every failure text: the decoder quotes what it read, which for an
    // unterminated string is the whole rest of the body.
    void strictListsUseTheDecodersError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>");
        // The string never closes, so the decoder reads on through all 204800 filler characters;
        // quoted whole, they would make the failure text just as long.
        QTest::newRow("unterminated long string")
            << (QByteArray("[{\"name\":\"") + QByteArray(200 * 1024, 'x'));
    }
    void strictListsUseTheDecodersError()
    {
        QFETCH(QByteArray, body);
        m_backend.on("GET", QStringLiteral("/v2/departments.php"), ScriptedReply::text(body, 200));
        const auto failure = failureOf(Api::fetchDepartmentsForCounty(QStringLiteral("A")));
        // The prefix tells the decoder's error apart from the sentences above, which begin with
        // Exception.
        QVERIFY(failure && failure->startsWith(QStringLiteral("FormatException: ")));
        QVERIFY2(failure->size() <= kKeptFailureLength + 1,
                 qPrintable(QString::number(failure->size())));
    }

    // Input that cannot work is turned away before anything is sent. A blank token gives an empty
    // list when reading buttons but a failure when saving them.
    void noRequestWithout()
    {
        QCOMPARE(awaitTask(Api::fetchQuickDispatchButtons(QStringLiteral(" \t "))).size(), 0);
        QCOMPARE(failureOf(Api::saveQuickDispatchButtons({}, QString())),
                 QStringLiteral("Exception: Missing user token."));
        // Four digits once trimmed. The check has to follow the trimming, as the padded text is
        // six characters long.
        QCOMPARE(failureOf(Api::lookupCountyByZip(QStringLiteral(" 4806 "))),
                 QStringLiteral("Exception: ZIP must be 5 digits."));
        // Has to come before the valid lookup below, which does reach the server.
        QVERIFY(m_backend.requests().isEmpty());
        // Letters are the server's to judge.
        m_backend.onJson("GET", QStringLiteral("/v2/lookup-county.php"), Json::object());
        // Five letters pass, so the local check is about length and not about digits. The scripted
        // empty object is a valid answer, giving empty fields.
        awaitTask(Api::lookupCountyByZip(QStringLiteral("abcde")));
        QCOMPARE(m_backend.last().rawQuery, QByteArray("zip=abcde"));
    }

    // An empty list is a legitimate save, not missing input: it must be sent, and under both keys,
    // instead of being skipped.
    void emptyButtonListIsSent()
    {
        m_backend.onJson("POST", QStringLiteral("/v2/quick_dispatch_set.php"),
                         Json{{"success", true}});
        awaitTask(Api::saveQuickDispatchButtons({}, QStringLiteral("tok")));
        QCOMPARE(m_backend.last().body, QByteArray(R"({"buttons":[],"items":[]})"));
    }
};

QTEST_GUILESS_MAIN(TestApiReference)
#include "platform/errors.h"
#include "test_api_reference.moc"
