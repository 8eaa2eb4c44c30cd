// The incident operations over real HTTP against the fake backend.
#include "backend/api_incidents.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTemporaryDir>
// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
using ApiTable::dumped;
using ApiTable::kJson;
using ApiTable::kStripped;

// The bare token without a prefix. The table below spells out variants of it with spaces or a
// Bearer prefix, to show which operations clean it and how far.
const QString kToken = QStringLiteral("tok-abcdef");

// The operations return different types, so the coroutines flatten them to text: JSON is dumped, a
// struct becomes a line such as "id=12 posted=0 error=", and a call without a result yields
// "done". That lets one set of checks compare them all.
const ApiTable::Ops& ops()
{
    static const ApiTable::Ops table = {
        {QStringLiteral("recent"),
         {"GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
          []() -> QCoro::Task<QString> {
              // The prefix is in lower case on purpose: the expected query carries tok-abcdef
              // alone, so the prefix is recognised whatever its case here.
              co_return dumped(
                  co_await Api::fetchRecentIncidents(200, QStringLiteral("bearer tok-abcdef")));
          }}},
        {QStringLiteral("recentPublic"),
         {"GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::fetchRecentIncidents(80, std::nullopt));
          }}},
        {QStringLiteral("byId"),
         {"GET", QStringLiteral("/v2/incident.php"),
          []() -> QCoro::Task<QString> {
              // The text is optional in the record; a missing one prints as nothing after "text=".
              const auto r = co_await Api::fetchIncidentById(12, QStringLiteral("tok-abcdef"));
              co_return QStringLiteral("id=%1 text=%2").arg(r.id).arg(r.text.value_or(QString()));
          }}},
        {QStringLiteral("update"),
         {"POST", QStringLiteral("/v2/incident_update.php"),
          []() -> QCoro::Task<QString> {
              // The update text and the token both have spaces around them. The expected body
              // holds "x" and the expected query tok-abcdef, so both are trimmed before sending.
              ZelIncident sent{.id = 12, .updateText = QStringLiteral(" x ")};
              const auto r = co_await Api::updateIncident(sent, QStringLiteral(" tok-abcdef "));
              co_return QStringLiteral("id=%1 posted=%2 error=%3")
                  .arg(r.incident.id)
                  .arg(int(r.socialPosted))
                  .arg(r.socialError);
          }}},
        {QStringLiteral("delete"),
         {"POST", QStringLiteral("/v2/incident_delete.php"),
          []() -> QCoro::Task<QString> {
              // Nothing is returned, so reaching the next line is the sign of success; a failure
              // leaves through an exception.
              co_await Api::deleteIncident(12, QStringLiteral(" Bearer tok-abcdef "));
              co_return QStringLiteral("done");
          }}},
        {QStringLiteral("errorFlag"),
         {"POST", QStringLiteral("/v2/incident_error_flag.php"),
          []() -> QCoro::Task<QString> {
              // The flag comes before the id in the argument list. False is sent as an explicit
              // value in the body, not left out.
              co_return dumped(
                  co_await Api::incidentErrorFlag(false, 12, QStringLiteral("tok-abcdef")));
          }}},
        {QStringLiteral("ondrel"),
         {"POST", QStringLiteral("/v2/incident_ondrel_post.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(
                  co_await Api::incidentPostToOndrel(12, QStringLiteral("tok-abcdef")));
          }}},
    };
    return table;
}

// The headers expected of a POST with a JSON body and a token freed of its prefix. The delete row
// spells out its own list, because that operation keeps the prefix.
const QByteArray kPostAuth = kJson + kStripped;
} // namespace

class TestApiIncidents : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        ApiTable::requestColumns();
        // The stripped token is expected twice, in the query and in the headers.
        QTest::newRow("recent, bearer stripped")
            << "recent" << QByteArray("limit=200&token=tok-abcdef") << kStripped << QByteArray();
        // With no token the query parameter disappears altogether instead of being sent empty, and
        // no authorisation headers are expected.
        QTest::newRow("recent without token")
            << "recentPublic" << QByteArray("limit=80") << QByteArray("Accept: application/json")
            << QByteArray();
        QTest::newRow("by id") << "byId" << QByteArray("id=12&token=tok-abcdef") << kStripped
                               << QByteArray();
        // The one update text goes out under two keys. The table's incident sets just its id and
        // text, so post_to_facebook is true without the caller asking for it.
        QTest::newRow("update")
            << "update" << QByteArray("token=tok-abcdef") << kPostAuth
            << QByteArray(
                   R"({"id":12,"new_update":"x","update_text":"x","post_to_facebook":true})");
        // The delete endpoint gets the trimmed token as held, prefix included.
        QTest::newRow("delete keeps the prefix")
            << "delete" << QByteArray("token=Bearer+tok-abcdef")
            << QByteArray("Content-Type: application/json; charset=utf-8|Accept: application/json|"
                          "Authorization: Bearer Bearer tok-abcdef|X-Auth-Token: Bearer tok-abcdef")
            << QByteArray(R"({"incident_id":12})");
        // For this operation and the partner post the query stays empty: the token travels in the
        // headers alone.
        QTest::newRow("error flag") << "errorFlag" << QByteArray() << kPostAuth
                                    << QByteArray(R"({"incident_id":12,"flagged":false})");
        QTest::newRow("partner post")
            << "ondrel" << QByteArray() << kPostAuth << QByteArray(R"({"incident_id":12})");
    }
    void requests()
    {
        // One reply serves the whole table, so it carries both a success flag and an incident
        // whose id matches the 12 that is asked for. No result text is given, unlike in the drafts
        // test, because the results have different forms.
        ApiTable::checkRequest(m_backend, ops(),
                               Json{{"success", true}, {"incident", {{"id", 12}}}});
    }

    void outcomes_data()
    {
        ApiTable::outcomeColumns();
        // The bare list is accepted as it is, and the 5 is dropped because it is not an object.
        QTest::newRow("recent: objects kept")
            << "recent" << 200 << QByteArray(R"([{"id":1},5])") << R"([{"id":1}])";
        // An object under incidents does not end the search; the list under data is taken instead.
        QTest::newRow("recent: data when incidents is no list")
            << "recent" << 200 << QByteArray(R"({"incidents":{},"data":[{"id":2}]})")
            << R"([{"id":2}])";
        // Two objects make the brace slice invalid, so the bracket slice is read.
        QTest::newRow("recent: stray text")
            << "recent" << 200 << QByteArray(R"(Warning: x [{"id":3},{"id":4}] )")
            << R"([{"id":3},{"id":4}])";
        // A list under an unknown key is refused and not read as an empty result, so a changed
        // reply cannot pass for a quiet day.
        QTest::newRow("recent: shape") << "recent" << 200 << QByteArray(R"({"x":[]})")
                                       << "Exception: Unexpected recent-incidents response shape.";
        // One unreadable value fails its own incident at most, never the list.
        QTest::newRow("recent: lone surrogate reads as U+FFFD")
            << "recent" << 200 << QByteArray(R"([{"id":1,"text":"cut \ud83d"},{"id":2}])")
            << "[{\"id\":1,\"text\":\"cut \uFFFD\"},{\"id\":2}]";
        // Neither 1e400 nor -2e999 fits a double. Incidents 2 and 3 are dropped, the latter for a
        // number nested in a list, while 1 and 4 survive in their order.
        QTest::newRow("recent: number out of range fails its incident")
            << "recent" << 200
            << QByteArray(R"({"incidents":[{"id":1},{"id":2,"lat":1e400},{"id":3,"n":[-2e999]},)"
                          R"({"id":4}]})")
            << R"([{"id":1},{"id":4}])";
        // An empty body is an error, not an empty list.
        QTest::newRow("recent: empty body")
            << "recent" << 200 << QByteArray() << "Exception: Recent incidents returned non-JSON.";
        // The message for a 404 names the last part of the path and leaves out the body.
        QTest::newRow("recent: 404") << "recent" << 404 << QByteArray("x")
                                     << "Exception: 404 Not Found: incidents_last24_filtered.php";
        // A short plain-text body is appended to the status sentence, unlike the HTML in the
        // update rows below.
        QTest::newRow("recent: 500")
            << "recent" << 500 << QByteArray("boom")
            << "Exception: The server answered 500 (Internal Server Error): boom";

        // The reply says false, yet it returns the incident with the id that was sent, and that
        // counts as proof of the save. The rows after it show that false without such a record
        // fails.
        QTest::newRow("update: false with the sent incident succeeds")
            << "update" << 200 << QByteArray(R"({"success":false,"incident":{"id":12}})")
            << "id=12 posted=0 error=";
        QTest::newRow("update: false, no incident")
            << "update" << 200 << QByteArray(R"({"success":false,"message":"m"})")
            << "Exception: m";
        QTest::newRow("update: false, no text")
            << "update" << 200 << QByteArray(R"({"success":false})") << "Exception: Update failed.";
        // The capital letters in "OK" do not matter. No record comes back, so the id of 12 in the
        // result is that of the incident sent.
        QTest::newRow("update: ok OK")
            << "update" << 200 << QByteArray(R"({"ok":"OK"})") << "id=12 posted=0 error=";
        // The floating-point 1.0 is refused although the integer 1 in the next row is accepted:
        // the type of the number counts, not just its value.
        QTest::newRow("update: 1.0 is no success")
            << "update" << 200 << QByteArray(R"({"success":1.0})") << "Exception: Update failed.";
        // The record may also sit one level down, under data. A status of 201 is as good as 200
        // for this operation.
        QTest::newRow("update: data.incident")
            << "update" << 201
            << QByteArray(R"({"success":1,"data":{"incident":{"id":12,"text":"t"}}})")
            << "id=12 posted=0 error=";
        // The record of another incident never takes the place of the one saved.
        const QString otherUpdated = QStringLiteral(
            "Exception: The server answered the update of incident #12 with another incident; "
            "open the incident again to see whether it was saved.");
        // Success is claimed, but id 99 is not the 12 that was sent, so the caller gets a failure
        // that leaves open whether the save took place.
        QTest::newRow("update: another incident")
            << "update" << 200 << QByteArray(R"({"success":true,"incident":{"id":99}})")
            << otherUpdated;
        QTest::newRow("update: another incident under data")
            << "update" << 201 << QByteArray(R"({"success":1,"data":{"incident":{"id":99}}})")
            << otherUpdated;
        // A record without an id is the record sent, as when none comes back.
        QTest::newRow("update: a record without its id")
            << "update" << 200 << QByteArray(R"({"success":true,"incident":{"text":"x"}})")
            << "id=12 posted=0 error=";
        // A missing id is tolerated when the reply reports success, but it is no proof against a
        // false: overriding that takes the id that was sent.
        QTest::newRow("update: false with a record without its id")
            << "update" << 200 << QByteArray(R"({"success":false,"incident":{"text":"x"}})")
            << "Exception: Update failed.";
        // The posted flag is read from social.facebook, and the true there becomes the 1 in the
        // result line.
        QTest::newRow("update: social posted")
            << "update" << 200
            << QByteArray(R"({"success":true,"social":{"facebook":{"posted":true}}})")
            << "id=12 posted=1 error=";
        // Three places can hold an error. " a " is trimmed, the blank one is dropped and "b" is
        // kept, so the join gives "a • b" with no empty part in the middle.
        QTest::newRow("update: social errors joined")
            << "update" << 200
            << QByteArray(
                   R"({"success":true,"social_error":" a ","social":{"error":" ","facebook":{"error":"b"}}})")
            << "id=12 posted=0 error=a • b";
        QTest::newRow("update: html 500")
            << "update" << 500 << QByteArray("<html>x</html>")
            << "Exception: The server answered 500 (Internal Server Error).";
        // The body is valid JSON but has no error text to offer, so the status sentence is used
        // without quoting the list.
        QTest::newRow("update: list 500")
            << "update" << 500 << QByteArray("[1]")
            << "Exception: The server answered 500 (Internal Server Error).";
        QTest::newRow("update: 403 error")
            << "update" << 403 << QByteArray(R"({"error":"no"})") << "Exception: no";
        // With a status of 200 there is no status error to report, so a list ends in the
        // operation's own fallback sentence.
        QTest::newRow("update: list 200")
            << "update" << 200 << QByteArray("[1]") << "Exception: Update failed.";

        QTest::newRow("delete: success")
            << "delete" << 200 << QByteArray(R"({"success":true})") << "done";
        // A list gets a sentence about the shape here, where the update gives its general failure.
        QTest::newRow("delete: list") << "delete" << 200 << QByteArray("[]")
                                      << "Exception: Unexpected incident-delete JSON shape.";
        QTest::newRow("delete: 403")
            << "delete" << 403 << QByteArray(R"({"error":"Forbidden"})") << "Exception: Forbidden";
        QTest::newRow("delete: false")
            << "delete" << 200 << QByteArray(R"({"success":false})") << "Exception: Delete failed.";
        // Valid JSON after stray text is not picked out for a delete; the whole body is quoted as
        // non-JSON. The error flag in the next row does accept such a reply.
        QTest::newRow("delete: strict")
            << "delete" << 200 << QByteArray(R"(x {"success":true})")
            << R"(Exception: Delete incident returned non-JSON: x {"success":true})";

        QTest::newRow("flag: lenient")
            << "errorFlag" << 200 << QByteArray(R"(Notice {"success":"yes"})")
            << R"({"success":"yes"})";
        // The body is quoted after the colon, so an empty one leaves the message ending in a colon
        // and a space.
        QTest::newRow("flag: empty")
            << "errorFlag" << 200 << QByteArray() << "Exception: Error flag returned non-JSON: ";
        QTest::newRow("flag: not ok") << "errorFlag" << 200 << QByteArray(R"({"ok":false})")
                                      << "Exception: Error flag failed.";
        // A 201 fails here even though the body reports success, whereas the update above accepts
        // that status.
        QTest::newRow("flag: 201") << "errorFlag" << 201 << QByteArray(R"({"success":true})")
                                   << R"(Exception: The server answered 201 (Created).)";

        QTest::newRow("partner: reply returned")
            << "ondrel" << 200 << QByteArray(R"({"success":true,"post_id":"p1"})")
            << R"({"success":true,"post_id":"p1"})";
        QTest::newRow("partner: failed") << "ondrel" << 200 << QByteArray(R"({"success":false})")
                                         << "Exception: ONDREL post failed.";
        // The partner post quotes the body, markup included, and does not mention the 502. The
        // update turns HTML into a status sentence instead.
        QTest::newRow("partner: html") << "ondrel" << 502 << QByteArray("<b>bad</b>")
                                       << "Exception: ONDREL post returned non-JSON: <b>bad</b>";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    // Runs the outage rows over the whole table, so an entry added to ops() is covered without a
    // new row.
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes() { ApiTable::checkOutcome(m_backend, ops()); }

    // A row gives the direct reply, the list reply, the result and the number of requests. The
    // count tells the two paths apart: 1 means the direct reply settled the matter, 2 means the
    // list was asked as well.
    void byIdFallback_data()
    {
        QTest::addColumn<int>("status"); // 0: the direct request hangs
        QTest::addColumn<QByteArray>("direct");
        QTest::addColumn<QByteArray>("recent");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        // The first entry has an id that is no number and must be skipped without ending the
        // search. The second holds its id as text with spaces, under incident_id, and still has to
        // match 12.
        const QByteArray recent =
            R"({"incidents":[{"id":"x"},{"incident_id":" 12 ","text":"from list"}]})";
        QTest::newRow("direct incident object")
            << 200 << QByteArray(R"( {"incident":{"id":12,"text":"direct"}} )") << recent
            << "id=12 text=direct" << 1;
        // The record may come without a wrapper and with its id under incident_id. The 203 shows
        // that a success status other than 200 is accepted.
        QTest::newRow("direct bare record")
            << 203 << QByteArray(R"({"incident_id":12,"text":"bare"})") << recent
            << "id=12 text=bare" << 1;
        // Past the size read in the asking turn: read on the reader thread, with the same
        // outcomes.
        QByteArray photos;
        // Builds the inside of a JSON list, with a comma before each object but the first. An
        // object takes more than 60 bytes, so 2000 of them come to over 120,000. The escaped
        // slashes are valid JSON.
        for (int i = 0; i < 2000; ++i) {
            photos += (i ? ",{" : "{") + QByteArray("\"url\":\"https:\\/\\/photos.example\\/") +
                      QByteArray::number(i) + ".jpg\",\"status\":\"approved\"}";
        }
        QTest::newRow("long direct incident object")
            << 200
            << QByteArray(R"({"incident":{"id":12,"text":"long direct","photos":[)") + photos +
                   "]}}"
            << recent << "id=12 text=long direct" << 1;
        // The filler alone is 64 KB, so the failure to parse happens on the long path and must
        // still lead to the list.
        QTest::newRow("long non-JSON falls back")
            << 200 << "<html>" + QByteArray(64 * 1024, 'x') + "</html>" << recent
            << "id=12 text=from list" << 2;
        QTest::newRow("500 falls back")
            << 500 << QByteArray(R"({"error":"x"})") << recent << "id=12 text=from list" << 2;
        // Valid JSON with neither an incident object nor an id is no answer at all, so the list is
        // asked. An incident object that merely lacks its id is accepted further down.
        QTest::newRow("other shape falls back")
            << 200 << QByteArray(R"({"success":true})") << recent << "id=12 text=from list" << 2;
        QTest::newRow("non-JSON falls back")
            << 200 << QByteArray("<html>") << recent << "id=12 text=from list" << 2;
        QTest::newRow("time-out falls back")
            << 0 << QByteArray() << recent << "id=12 text=from list" << 2;
        // The direct request fails and the list holds just 13, so after both requests the caller
        // is told that the incident was not found.
        QTest::newRow("not in the list") << 404 << QByteArray() << QByteArray(R"([{"id":13}])")
                                         << "Exception: Incident not found in last 24 hours." << 2;
        // Asked for 12, answered with 11 (a cache that ignores the query): refused, and the
        // list is not searched instead.
        const QString other = QStringLiteral("Exception: The server sent another incident instead "
                                             "of incident #12; it is not shown.");
        QTest::newRow("another incident object is refused")
            << 200 << QByteArray(R"({"incident":{"id":11,"text":"wrong"}})") << recent << other
            << 1;
        // The id is text here and is still compared as a number: "11" is recognised as another
        // incident, not as a missing id.
        QTest::newRow("another bare record is refused")
            << 200 << QByteArray(R"({"incident_id":"11","text":"wrong"})") << recent << other << 1;
        // A record without an id is the one asked for.
        QTest::newRow("a record without its id is the one asked for")
            << 200 << QByteArray(R"({"incident":{"text":"no id"}})") << recent << "id=12 text=no id"
            << 1;
        // When the list itself cannot be read, its own error is passed on; "not found" would claim
        // a search that never took place.
        QTest::newRow("list errors reach the caller")
            << 404 << QByteArray() << QByteArray("oops")
            << "Exception: Recent incidents returned non-JSON." << 2;
    }
    void byIdFallback()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, direct);
        QFETCH(QByteArray, recent);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        // A status of 0 is not a real one, so the reply is built with 200 and then marked to hang
        // in the next step.
        ScriptedReply reply =
            ScriptedReply::text(direct, status ? status : 200, "application/json");
        reply.hang = status == 0;
        if (reply.hang) {
            // Shortens the time-outs to a hundredth, since the hanging row would otherwise wait
            // for the full one.
            Api::setTimeoutScaleForTest(0.01);
        }
        m_backend.on("GET", QStringLiteral("/v2/incident.php"), reply);
        // The list is scripted for the one-request rows too. An unwanted fallback would then find
        // its answer and show up in the count.
        m_backend.on("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                     ScriptedReply::text(recent, 200, "application/json"));
        QCOMPARE(ApiTable::outcomeOf(ops().value(QStringLiteral("byId")).run), expected);
        QCOMPARE(m_backend.requests().size(), requests);
        // The fallback must ask for 200 incidents and pass the same token on to the list.
        if (requests == 2) {
            QCOMPARE(m_backend.last().rawQuery, QByteArray("limit=200&token=tok-abcdef"));
        }
    }

    // The session token belongs to the API: a redirect to the scanner service on the same
    // origin is not followed, so the token reaches nothing there.
    void redirectToAnotherServiceIsNotFollowed()
    {
        m_backend.on("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                     ScriptedReply::redirect(302, "/scanner/recent_calls.php?limit=5"));
        // The target of the redirect is scripted with a valid empty list, so following it would
        // succeed and the comparison below would fail.
        m_backend.onJson("GET", QStringLiteral("/scanner/recent_calls.php"), Json::array());
        // This message comes without the "Exception: " prefix found in most other rows, so the
        // comparison also covers the kind of failure.
        QCOMPARE(ApiTable::outcomeOf(ops().value(QStringLiteral("recent")).run),
                 QStringLiteral("The server redirected the request to another service; the "
                                "redirect was not followed."));
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/scanner/recent_calls.php")).size(), 0);
    }

    // A blank token counts as none. The direct endpoint is then left out, and the list is asked
    // without a token parameter.
    void byIdWithoutTokenSearchesTheListAtOnce()
    {
        // The braces nest three deep for a reason: the innermost pair is a key with its value, the
        // next makes the object and the outer one lists the array's items. The result is a list of
        // one object.
        m_backend.onJson("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                         Json::array({{{"id", 12}}}));
        QCOMPARE(awaitTask(Api::fetchIncidentById(12, QStringLiteral("  "))).id, 12);
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.last().path, QStringLiteral("/v2/incidents_last24_filtered.php"));
        QCOMPARE(m_backend.last().rawQuery, QByteArray("limit=200"));
    }

    void argumentChecksSendNothing_data()
    {
        // The number selects a case in the switch of the test slot, so rows and cases must be kept
        // in step.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("by id 0") << 0 << "Exception: Missing incident id.";
        QTest::newRow("update without token")
            << 1 << "Exception: Missing user token. Please log in again.";
        // Where a row's name speaks of order, the call has more than one bad argument, and the
        // message shows which check runs first.
        QTest::newRow("delete: token first") << 2 << "Exception: Missing token.";
        QTest::newRow("delete id 0") << 3 << "Exception: Missing incident id.";
        QTest::newRow("flag id 0") << 4 << "Exception: Missing incident id.";
        QTest::newRow("partner id 0") << 5 << "Exception: Missing incident id.";
        QTest::newRow("photo: token first") << 6 << "Exception: Missing token.";
        QTest::newRow("photo: id before file") << 7 << "Exception: Missing incident id.";
        QTest::newRow("photo: blank path") << 8 << "Exception: Missing photo file.";
    }
    void argumentChecksSendNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, expected);
        const QString t = kToken;
        // Stays empty if a call succeeds against expectation. The comparison then sees an empty
        // text, which matches no row.
        std::optional<QString> failure;
        switch (which) {
        case 0:
            failure = failureOf(Api::fetchIncidentById(0, t));
            break;
        case 1:
            failure = failureOf(Api::updateIncident(ZelIncident{.id = 1}, QStringLiteral("  ")));
            break;
        case 2:
            failure = failureOf(Api::deleteIncident(0, QString()));
            break;
        case 3:
            failure = failureOf(Api::deleteIncident(0, t));
            break;
        case 4:
            failure = failureOf(Api::incidentErrorFlag(true, 0, t));
            break;
        case 5:
            // A negative id is refused with the same sentence as 0.
            failure = failureOf(Api::incidentPostToOndrel(-3, t));
            break;
        case 6:
            // Path, id and token are all missing here, and the token is the one reported. The next
            // case supplies the token, which brings the id forward, and the last one leaves just
            // the path at fault.
            failure = failureOf(Api::uploadIncidentPhoto(QString(), 0, QString()));
            break;
        case 7:
            failure = failureOf(Api::uploadIncidentPhoto(QString(), 0, t));
            break;
        case 8:
            // A path of spaces counts as missing, so it is caught before any attempt to open a
            // file.
            failure = failureOf(Api::uploadIncidentPhoto(QStringLiteral("   "), 5, t));
            break;
        }
        QCOMPARE(failure.value_or(QString()), expected);
        QVERIFY(m_backend.requests().isEmpty());
    }

    // Uploads a small file whose name holds a quote and a line break, then checks the multipart
    // body part by part as the backend received it.
    void photoUpload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("we\"ird\nname.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA");
        // Closing writes the buffered bytes to disk; the upload opens the file by its path and
        // would otherwise find it empty.
        f.close();
        m_backend.onJson("POST", QStringLiteral("/v2/upload-incident-photo.php"),
                         Json{{"success", true}, {"status", "Pending"}}, 201);
        const auto reply =
            awaitTask(Api::uploadIncidentPhoto(path, 12, QStringLiteral("Bearer tok-abcdef")));
        // The extra brackets are needed because the preprocessor would split the macro's argument
        // at the commas inside the braces.
        QCOMPARE(reply, (Json{{"success", true}, {"status", "Pending"}}));
        const auto sent = m_backend.last();
        // The two places differ on purpose: the query carries the token without its prefix, while
        // the header puts Bearer in front of the token as held, prefix included.
        QCOMPARE(sent.rawQuery, QByteArray("token=tok-abcdef"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer Bearer tok-abcdef"));
        // The boundary can differ from one request to the next, so the comparison stops before its
        // value.
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(sent.body.contains(
            "content-disposition: form-data; name=\"incident_id\"\r\n\r\n12\r\n"));
        // The quote becomes %22 and the line break %0D%0A, although the name holds a bare newline.
        // Unescaped, they would end the quoted name or the header line early. The second macro
        // argument prints the whole body if the check fails.
        QVERIFY2(sent.body.contains("content-type: application/octet-stream\r\n"
                                    "content-disposition: form-data; name=\"photo\"; "
                                    "filename=\"we%22ird%0D%0Aname.jpg\"\r\n\r\n"
                                    "JPEGDATA\r\n"),
                 sent.body.constData());
        // The id has to come ahead of the file in the body, so a server reading in order knows the
        // incident before the photo arrives.
        QVERIFY(sent.body.indexOf("incident_id") < sent.body.indexOf("name=\"photo\""));
    }

    void photoUploadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // For a body that is not JSON the text is quoted and the 413 is not mentioned.
        QTest::newRow("non-JSON") << 413 << QByteArray("Too large")
                                  << "Exception: Photo upload returned non-JSON: Too large";
        // The server's text is found under detail here, a third key besides the error and message
        // used in other rows.
        QTest::newRow("status text")
            << 500 << QByteArray(R"({"detail":"disk full"})") << "Exception: disk full";
        QTest::newRow("not a success")
            << 200 << QByteArray(R"({"success":false})") << "Exception: Photo upload failed.";
        QTest::newRow("list") << 200 << QByteArray("[1]")
                              << "Exception: Unexpected incident-photo-upload JSON shape.";
        // The reply to an upload is a short object; anything near this size is not one.
        const QByteArray huge = "{\"success\":true,\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}";
        // The padding alone is 70 * 1024 = 71,680 bytes, beyond the cap of 65,536. The body is
        // valid and reports success, so the size must be what stops it.
        QTest::newRow("reply over its cap")
            << 200 << huge << "The server's reply is larger than 64 KB; the transfer was stopped.";
    }
    void photoUploadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file stays empty, which is enough: these rows depend on the reply, and an empty
        // photo is still sent.
        f.close();
        m_backend.on("POST", QStringLiteral("/v2/upload-incident-photo.php"),
                     ScriptedReply::text(reply, status, "application/json"));
        QCOMPARE(failureOf(Api::uploadIncidentPhoto(path, 12, kToken)).value_or(QString()),
                 expected);
    }

    void photoFileMissing()
    {
        const auto failure = failureOf(
            Api::uploadIncidentPhoto(QStringLiteral("/nonexistent/dir/p.jpg"), 12, kToken));
        // A file that cannot be opened is reported with a type prefix of its own, unlike a refused
        // argument, and before any request goes out.
        QVERIFY(failure && failure->startsWith(QStringLiteral("FileSystemException: ")));
        QVERIFY(m_backend.requests().isEmpty());
    }

    // A reply too long to read within a frame is read, and handed to the reader, on a worker
    // thread: the items arrive complete and in order, and a failure reads as for a short reply.
    void longReplyIsReadOffTheCallingThread_data()
    {
        // An empty failure text marks the row that should succeed; the test slot branches on it.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("list") << 200 << QString();
        QTest::newRow("server error")
            << 500 << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
    }
    void longReplyIsReadOffTheCallingThread()
    {
        QFETCH(int, status);
        QFETCH(QString, failure);
        Json many = Json::array();
        // An item takes over 50 bytes, so 6000 of them exceed 300,000. The token is planted in the
        // text so that the error row can show that a quoted body does not reveal it.
        for (int id = 1; id <= 6000; ++id) {
            many.push_back({{"id", id}, {"type", "Structure Fire"}, {"text", "tok-abcdef"}});
        }
        // Makes 6001 entries in all. The counts of 6000 below hold because this one is dropped.
        many.push_back("not an object");
        m_backend.on("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                     ScriptedReply::json(many, status));
        // Guards the premise of the test: should the inline limit grow past this body, the reply
        // would be read on the calling thread and the rest would prove nothing.
        QVERIFY(QByteArray::fromStdString(many.dump()).size() > Api::inlineDecodeLimit);
        QThread* readOn = nullptr;
        QList<qint64> ids;
        // The coroutine reaches the captured variables through this closure object, so it must
        // stay alive until the task has ended.
        auto fetch = [&]() -> QCoro::Task<void> {
            co_await Api::fetchRecentIncidents(200, kToken, [&](Api::RecentItems read) {
                // Runs on the worker thread and writes to locals of the test without a lock. That
                // holds because the test reads them after failureOf has returned, when the task is
                // over.
                readOn = QThread::currentThread();
                for (const Json& item : read.items) {
                    ids.append(item["id"].get<qint64>());
                }
            });
        };
        const auto failed = failureOf(fetch());
        if (!failure.isEmpty()) {
            // Just the start is compared, since an excerpt of the body may follow the sentence.
            // That excerpt must not contain the token, and the reader must not have been given a
            // single item.
            QVERIFY(failed && failed->startsWith(failure));
            QVERIFY(!failed->contains(kToken));
            QVERIFY(ids.isEmpty());
            return;
        }
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
        // The first half proves that the reader ran at all, the second that it ran on another
        // thread.
        QVERIFY(readOn && readOn != QThread::currentThread());
        QCOMPARE(ids.size(), 6000);
        QCOMPARE(ids.first(), 1);
        QCOMPARE(ids.last(), 6000);
        // The list the other callers get is the same.
        QCOMPARE(awaitTask(Api::fetchRecentIncidents(200, kToken)).size(), 6000);
    }

    // The server repeats the token in its error body, and the body is quoted in the message. The
    // token has to be replaced while the text around it stays readable.
    void errorTextsHideTheToken()
    {
        m_backend.on("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                     ScriptedReply::text("bad token tok-abcdef", 500, "text/plain"));
        const auto failure = failureOf(Api::fetchRecentIncidents(200, kToken));
        QCOMPARE(failure.value_or(QString()),
                 QStringLiteral("Exception: The server answered 500 (Internal Server Error): bad "
                                "token [redacted]"));
        // Reading the optional is allowed here: QCOMPARE leaves the slot on a mismatch, and an
        // absent failure would not have matched.
        QVERIFY(!failure->contains(kToken));
    }
};

// Runs the slots with a core application alone, which supplies the event loop that the network
// calls and awaited tasks need.
QTEST_GUILESS_MAIN(TestApiIncidents)
#include "test_api_incidents.moc"
