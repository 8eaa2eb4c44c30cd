#pragma once

// The tables of the endpoint tests (whose fixture is BackendTestCase): operations are rows run by
// name, the request each one sends is checked field by field (method, path, raw query, header
// order, body), and outcome rows pair a scripted reply with the operation's result or failure
// text.
#include "backend/json_read.h"
#include "platform/http.h"
#include "support/await.h"
#include "support/fake_backend.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <optional>

namespace ApiTable {

// Runs one operation and summarises its result as text.
using Run = std::function<QCoro::Task<QString>()>;

struct Op {
    QByteArray method;
    QString path; // "/v2/incident_update.php"
    Run run;
};
using Ops = QHash<QString, Op>;

// The headers of a recorded request that the client chooses (the network layer adds others):
// the authorisation and content headers, in the order sent.
inline HttpHeaders apiHeaders(const RecordedRequest& r)
{
    HttpHeaders out;
    for (const auto& [k, v] : r.headers) {
        const auto lower = k.toLower();
        if (lower == "content-type" || lower == "accept" || lower == "authorization" ||
            lower == "x-auth-token") {
            out.append({k, v});
        }
    }
    return out;
}

// The same as one text: "Content-Type: ...|Accept: ...|Authorization: ...|X-Auth-Token: ...".
inline QByteArray tokenHeaders(const RecordedRequest& r)
{
    QByteArrayList out;
    const HttpHeaders headers = apiHeaders(r);
    for (const auto& [k, v] : headers) {
        out << k + ": " + v;
    }
    return out.join('|');
}

// The token most tables send, with the prefix and blanks a client has to deal with.
inline const QString kTok = QStringLiteral(" Bearer tok-abcdef ");
// What the headers carry of it (as tokenHeaders writes them): the bare token, prefix and blanks
// stripped; or the token trimmed only, prefix and all.
inline const QByteArray kStripped =
    "Accept: application/json|Authorization: Bearer tok-abcdef|X-Auth-Token: tok-abcdef";
inline const QByteArray kTrimmed = "Accept: application/json|Authorization: Bearer Bearer "
                                   "tok-abcdef|X-Auth-Token: Bearer tok-abcdef";
// Comes before either on a request with a JSON body.
inline const QByteArray kJson = "Content-Type: application/json; charset=utf-8|";

// An operation's result as compact JSON text; a list as one array.
inline QString dumped(const Json& j)
{
    return QString::fromStdString(j.dump());
}
inline QString dumped(const QList<Json>& list)
{
    Json a = Json::array();
    for (const auto& j : list) {
        a.push_back(j);
    }
    return dumped(a);
}

// The result text of an operation, or its failure's full text ("Exception: ...").
inline QString outcomeOf(const Run& run)
{
    try {
        return awaitTask(run());
    } catch (const std::exception& e) {
        return fullText(e);
    }
}

// Request rows: the operation's name and what its endpoint must receive.
inline void requestColumns()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QByteArray>("headers"); // as tokenHeaders writes them
    QTest::addColumn<QByteArray>("body");
}

// Runs the row's operation against an endpoint answering `reply` and checks the one request the
// endpoint received; the operation's own result too when `expected` is given.
inline void checkRequest(FakeBackend& backend, const Ops& ops, const nlohmann::ordered_json& reply,
                         const std::optional<QString>& expected = std::nullopt)
{
    QFETCH(QString, op);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, body);
    QVERIFY2(ops.contains(op), qPrintable(op));
    const Op& d = ops[op];
    backend.onJson(d.method, d.path, reply);
    const auto outcome = outcomeOf(d.run);
    if (expected) {
        QCOMPARE(outcome, *expected);
    }
    // The endpoint is asked first and once; a follow-up read (a list after a change) may come
    // after.
    QVERIFY(!backend.requests().isEmpty());
    QCOMPARE(backend.requests().first().path, d.path);
    const auto toEndpoint = backend.requestsTo(d.path);
    QCOMPARE(toEndpoint.size(), 1);
    const auto& sent = toEndpoint.first();
    QCOMPARE(sent.method, d.method);
    QCOMPARE(sent.rawQuery, rawQuery);
    QCOMPARE(tokenHeaders(sent), headers);
    QCOMPARE(sent.body, body);
}

// Outcome rows: the operation's name, the endpoint's status and body, and the result text.
inline void outcomeColumns()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
}

// Runs the row's operation against the scripted reply and compares its result or failure text.
inline void checkOutcome(FakeBackend& backend, const Ops& ops)
{
    QFETCH(QString, op);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    QVERIFY2(ops.contains(op), qPrintable(op));
    const Op& d = ops[op];
    backend.on(d.method, d.path, ScriptedReply::text(reply, status, "application/json"));
    QCOMPARE(outcomeOf(d.run), expected);
}

// Outage rows: a status and a body every endpoint of a table answers with.
inline void outageColumns()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
}
inline void outageRows()
{
    outageColumns();
    const QByteArray said =
        R"({"success": false, "error": "Service temporarily unavailable, try later."})";
    for (const int status : {0, 299, 400, 429, 500, 503, 999}) {
        QTest::addRow("%d with the server's words", status) << status << said;
        QTest::addRow("%d with a bare refusal", status)
            << status << QByteArray(R"({"success":false})");
        QTest::addRow("%d with no body", status) << status << QByteArray();
    }
}

// Every operation of the table fails in a sentence when the server is out: the server's own
// words where it sent them, else the status in words; never raw JSON nor a bare "HTTP 503".
inline void checkOutages(FakeBackend& backend, const Ops& ops)
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    for (const Op& d : ops) {
        backend.on(d.method, d.path, ScriptedReply::text(reply, status, "application/json"));
    }
    const bool refused = status / 100 != 2;
    const bool said = reply.contains("error");
    QStringList wrong; // every operation that fails out of a sentence, not only the first
    for (auto it = ops.begin(); it != ops.end(); ++it) {
        const QString outcome = outcomeOf(it->run);
        const bool failed = outcome.startsWith(QStringLiteral("Exception: "));
        const bool sentence =
            failed
                ? !outcome.contains(QStringLiteral("HTTP ")) && !outcome.contains(u'{') &&
                      !outcome.contains(u'}') &&
                      (said ? outcome.contains(
                                  QStringLiteral("Service temporarily unavailable, try later."))
                            : !refused || outcome.contains(QStringLiteral("The server answered")))
                : !refused;
        if (!sentence) {
            wrong << it.key() + QStringLiteral(": ") + outcome;
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

} // namespace ApiTable
