// The scanner-service client over real loopback HTTP against the fake scanner service: the
// candidate bases, the requests of every operation, the reply rules, failover between bases
// that hang, refuse or answer badly, audio addresses and the secrecy of the key.
#include "backend/api.h"
#include "platform/scheduler.h"
#include "scanner/scanner_api.h"
#include "support/await.h"
#include "support/fake_scanner_service.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>

// Drives a scanner client against a fake service with two bases and compares what the client
// returns or throws with the requests the service recorded. For each test or data row, init()
// builds the environment, the service and the deployment, and the deployment decides which
// addresses the client sees as its first, second and compiled-in bases. Helpers turn results and
// exceptions into plain text, so that data tables can state the expected outcome as a string.
// Tests that need a deadline to pass create a ManualScheduler before making the client and move
// its clock only after the hanging base has received the request. The metatype declared here lets
// a whole ScannerReply serve as a data column.
Q_DECLARE_METATYPE(ScannerReply)

using namespace std::chrono_literals;
using Mode = FakeScannerService::Mode;
using Op = std::function<QCoro::Task<QString>()>;

namespace {
// The client as the program makes it, on the scheduler in use: a test's ManualScheduler when it
// has one. A client lives until the scheduler in use changes, so that a request keeps it for
// every base it tries.
ScannerApi& api()
{
    static std::optional<ScannerApi> client;
    static Scheduler* on = nullptr;
    // Schedulers are compared by address. emplace() destroys the former client before building the
    // next one in the same storage, so call api() afresh for each operation instead of keeping its
    // reference across a change of scheduler.
    if (!client || on != &Scheduler::instance()) {
        on = &Scheduler::instance();
        client.emplace(*on);
    }
    return *client;
}

// The key that requests() expects as api_key on each operation, so it has to match the one the
// test deployment is set up with. The secrecy tests also search error texts for exactly this
// string.
const QString testKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

// Reduces an operation to one comparable string: "ok" when it completes, whatever its value, or
// the exception's full text when it throws. The task is moved in because it can be awaited by one
// owner only. Tests that care about the value await the task directly instead.
template <typename T> QString outcome(QCoro::Task<T>&& task, int timeoutMs = 30000)
{
    try {
        awaitTask(std::move(task), timeoutMs);
        return QStringLiteral("ok");
    } catch (const std::exception& e) {
        return fullText(e);
    }
}

// Lets a data row write its expected list as plain literals. The order is kept, which matters
// because the candidate lists are compared element by element.
QStringList strs(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items) {
        out << QString::fromUtf8(item);
    }
    return out;
}

// Replaces each {D} with the client's default host, so that the tables need not spell that host
// out. The text is taken by value, so the caller's string stays as it was.
QString fill(QString text, const QString& host)
{
    return text.replace(QStringLiteral("{D}"), host);
}

// Flattens a queue state into one line, so that a single comparison covers five members at once
// and a mismatch shows the whole state. Absent optionals print as 0: no current call and no held
// channel give "current=0" and "hold=0". Taking the task by value keeps it in this coroutine's
// frame until it has finished.
QCoro::Task<QString> describe(QCoro::Task<ScannerQueueState> task)
{
    const auto q = co_await std::move(task);
    QStringList parts;
    parts << QStringLiteral("current=%1").arg(q.current ? q.current->callId : 0);
    QStringList queued;
    for (const auto& c : q.queue) {
        queued << QString::number(c.callId);
    }
    parts << QStringLiteral("queue=[%1]").arg(queued.join(QLatin1Char(',')));
    parts << QStringLiteral("hold=%1").arg(q.holdChannelId.value_or(0));
    QStringList monitored;
    for (const auto id : q.monitoredChannelIds) {
        monitored << QString::number(id);
    }
    parts << QStringLiteral("monitored=[%1]").arg(monitored.join(QLatin1Char(',')));
    parts << QStringLiteral("mode=") + q.playbackMode;
    co_return parts.join(QLatin1Char(' '));
}

// Gives an operation without a result the same Task<QString> type as the others, so that the table
// in requests() can hold them all as Op.
QCoro::Task<QString> done(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return QStringLiteral("done");
}
} // namespace

// Qt Test runs init() and cleanup() around each test function, and again for each row when a
// function has a matching _data function. No row therefore sees the service, queue or addresses
// left by the one before.
class TestScannerApi : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeScannerService> m_service;
    // Built from the environment's prefs, so it must not outlive m_env. Being declared last, it is
    // also destroyed first if the members are torn down without cleanup().
    std::unique_ptr<ScannerTestDeployment> m_deployment;

    // Base 0 behind the API base's host, base 1 as the deployment's scanner base; the
    // compiled-in addresses after them are a refusing loopback port unless builtIn names others.
    void pointAt(const QString& apiBase, const QString& scannerBase,
                 const QStringList& builtIn = {ScannerTestDeployment::deadBase()})
    {
        // Ends the old deployment before the new one is constructed. With the assignment alone,
        // make_unique would run first and the old destructor would run after the new set-up.
        m_deployment.reset();
        m_deployment = std::make_unique<ScannerTestDeployment>(m_env->prefs(), apiBase, scannerBase,
                                                               QString(), builtIn);
    }
    void pointAtService()
    {
        // The usual arrangement: the client derives base 0 from the API address by replacing /v2
        // with /scanner, and takes base 1 from the scanner setting as given.
        pointAt(m_service->origin(0) + QStringLiteral("/v2"), m_service->baseUrl(1));
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: pointAtService() needs the prefs of the environment and the addresses
        // of both service bases, so these two must exist first.
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<FakeScannerService>(2);
        pointAtService();
        Api::setTimeoutScaleForTest(1.0);
    }
    void cleanup()
    {
        // Runs even when a check has ended the test early, so the shortened time-outs of
        // clientGoneMidRequestTriesNoFurtherBase() cannot reach a later test.
        Api::setTimeoutScaleForTest(1.0);
        m_deployment.reset();
        m_service.reset();
        m_env.reset();
    }

    // ---- base candidates ----

    void baseCandidates_data()
    {
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<QString>("scannerBase");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both on the default host: just its two /scanner forms, API base's first")
            << "https://{D}/v2"
            << "https://{D}/scanner" << strs({"https://{D}/scanner", "https://www.{D}/scanner"});
        QTest::newRow("www API base first, then its bare twin")
            << "https://www.{D}/v2"
            << "" << strs({"https://www.{D}/scanner", "https://{D}/scanner"});
        // The blanks around the scanner base are deliberate: the expected entry has none, so the
        // setting must be trimmed before it is used.
        QTest::newRow("own hosts, then the defaults")
            << "http://127.0.0.1:81/v2"
            << " http://127.0.0.1:82/scanner "
            << strs({"http://127.0.0.1:81/scanner", "http://127.0.0.1:82/scanner",
                     "https://{D}/scanner", "https://www.{D}/scanner"});
        QTest::newRow("trailing slash and none count as one")
            << "http://10.1.2.3/v2"
            << "http://10.1.2.3/scanner/"
            << strs({"http://10.1.2.3/scanner", "https://{D}/scanner", "https://www.{D}/scanner"});
        // The empty API base adds nothing. The setting is on the default host, so its other form
        // is added with the same /audio-svc path, and the two /scanner defaults follow because
        // their path differs, which makes four entries.
        QTest::newRow("scanner base on the www twin keeps its path for both forms")
            << ""
            << "https://www.{D}/audio-svc/"
            << strs({"https://www.{D}/audio-svc", "https://{D}/audio-svc", "https://{D}/scanner",
                     "https://www.{D}/scanner"});
        // An address without a scheme and a setting of blanks are both skipped rather than
        // repaired, so only the defaults remain.
        QTest::newRow("unusable values: the two built-in addresses")
            << "api.example.org/v2"
            << "  " << strs({"https://{D}/scanner", "https://www.{D}/scanner"});
    }
    void baseCandidates()
    {
        QFETCH(QString, apiBase);
        QFETCH(QString, scannerBase);
        QFETCH(QStringList, expected);
        const auto host = ScannerApi::defaultScannerHost();
        // With an empty host the placeholders would vanish from the settings and the expected list
        // alike, and the comparison would no longer say anything about the default host.
        QVERIFY(!host.isEmpty());
        pointAt(fill(apiBase, host), fill(scannerBase, host));
        // Only the list is built here, nothing is sent: the compiled-in addresses themselves.
        ScannerApi::setBuiltInBasesForTest({});
        // The expected rows carry the same placeholder as the settings, so both sides must be
        // filled with the same host before they are compared.
        for (auto& e : expected) {
            e = fill(e, host);
        }
        QCOMPARE(ScannerApi::scannerBaseCandidates(), expected);
    }

    // ---- requests of every operation ----

    void requests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("fields"); // query of a GET, body of a POST
        // The key comes last in each row. Fields are compared as raw bytes, so their order and
        // encoding are part of what is tested, not just their names and values.
        const QByteArray k = "&api_key=" + testKey.toLatin1();
        QTest::newRow("channels") << "fetchChannels" << QByteArray("GET") << "channels.php"
                                  << "limit=1200&active_only=1" + k;
        QTest::newRow("recent calls")
            << "fetchRecentCalls" << QByteArray("GET") << "recent_calls.php"
            << "limit=400&minutes=30" + k;
        QTest::newRow("queue state") << "fetchQueueState" << QByteArray("GET") << "queue_state.php"
                                     << "user_id=7&limit=75" + k;
        QTest::newRow("fallbacks")
            << "fetchMainChannelFallbacks" << QByteArray("GET") << "main_channel_fallbacks.php"
            << "user_id=7" + k;
        QTest::newRow("clear") << "clearQueue" << QByteArray("POST") << "queue_clear.php"
                               << "user_id=7&startup=1" + k;
        QTest::newRow("reset") << "resetQueue" << QByteArray("POST") << "queue_reset.php"
                               << "user_id=7" + k;
        // Call id 0 means that no particular call is named, so call_id must be left out of the
        // body altogether, not sent as call_id=0.
        QTest::newRow("skip without a call") << "skip0" << QByteArray("POST") << "queue_skip.php"
                                             << "user_id=7" + k;
        QTest::newRow("skip a call") << "skip12" << QByteArray("POST") << "queue_skip.php"
                                     << "user_id=7&call_id=12" + k;
        QTest::newRow("hold without a channel")
            << "holdOn" << QByteArray("POST") << "queue_hold.php"
            << "user_id=7&enabled=1" + k;
        QTest::newRow("hold channel 0 is no channel")
            << "holdOn0" << QByteArray("POST") << "queue_hold.php"
            << "user_id=7&enabled=1" + k;
        QTest::newRow("release a channel") << "holdOff4" << QByteArray("POST") << "queue_hold.php"
                                           << "user_id=7&enabled=0&channel_id=4" + k;
        QTest::newRow("playback mode")
            << "tonesOnly" << QByteArray("POST") << "queue_playback_mode.php"
            << "user_id=7&playback_mode=tones_only" + k;
        QTest::newRow("monitor") << "monitor" << QByteArray("POST") << "channel_monitor_set.php"
                                 << "user_id=7&channel_id=4&enabled=1" + k;
        QTest::newRow("avoid") << "avoid" << QByteArray("POST") << "channel_avoid_set.php"
                               << "user_id=7&channel_id=4&avoided=1" + k;
        QTest::newRow("report down")
            << "reportDown" << QByteArray("POST") << "main_channel_report_down.php"
            << "user_id=7&channel_id=4" + k;
    }
    void requests()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QString, file);
        QFETCH(QByteArray, fields);
        // Maps the op column to a call of the client, because a data row cannot easily hold a
        // coroutine. The lambdas capture nothing: a coroutine lambda reads its captures from the
        // closure object, which would then have to outlive the task. api() is evaluated when the
        // entry is called, not when the table is built.
        const QHash<QString, Op> ops{
            {QStringLiteral("fetchChannels"),
             []() -> QCoro::Task<QString> {
                 co_return QString::number((co_await api().fetchChannels()).size());
             }},
            {QStringLiteral("fetchRecentCalls"),
             []() -> QCoro::Task<QString> {
                 co_return QString::number((co_await api().fetchRecentCalls()).size());
             }},
            {QStringLiteral("fetchQueueState"), [] { return describe(api().fetchQueueState(7)); }},
            {QStringLiteral("fetchMainChannelFallbacks"),
             []() -> QCoro::Task<QString> {
                 co_return QString::number((co_await api().fetchMainChannelFallbacks(7)).size());
             }},
            {QStringLiteral("clearQueue"), [] { return describe(api().clearQueue(7)); }},
            {QStringLiteral("resetQueue"), [] { return describe(api().resetQueue(7)); }},
            {QStringLiteral("skip0"), [] { return describe(api().skipQueue(7, 0)); }},
            {QStringLiteral("skip12"), [] { return describe(api().skipQueue(7, 12)); }},
            {QStringLiteral("holdOn"), [] { return describe(api().setQueueHold(7, true)); }},
            {QStringLiteral("holdOn0"), [] { return describe(api().setQueueHold(7, true, 0)); }},
            {QStringLiteral("holdOff4"), [] { return describe(api().setQueueHold(7, false, 4)); }},
            {QStringLiteral("tonesOnly"),
             [] { return describe(api().setPlaybackMode(7, QStringLiteral("tones_only"))); }},
            {QStringLiteral("monitor"), [] { return done(api().setChannelMonitor(7, 4, true)); }},
            {QStringLiteral("avoid"), [] { return done(api().setChannelAvoid(7, 4)); }},
            {QStringLiteral("reportDown"), [] { return api().reportMainChannelDown(7, 4); }},
        };
        // A misspelt op in the data would otherwise give an empty function, and calling that
        // throws std::bad_function_call instead of naming the problem.
        QVERIFY(ops.contains(op));
        QCOMPARE(outcome(ops.value(op)()), QStringLiteral("ok"));
        // Both bases are serving here, so a second request would mean that the client asked again
        // after a good answer.
        QCOMPARE(m_service->requests().size(), 1);
        const auto r = m_service->requests().first();
        QCOMPARE(r.base, 0);
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, QStringLiteral("/scanner/") + file);
        // A GET carries its fields in the query and a POST in the body. For "skip a call" the body
        // must be exactly user_id=7&call_id=12 followed by the key.
        QCOMPARE(method == "GET" ? r.rawQuery : r.body, fields);
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        // A GET has no body, so it must not declare a content type; header() is expected to give
        // an empty value for it.
        QCOMPARE(r.header("Content-Type"),
                 method == "GET" ? QByteArray()
                                 : QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        // The scanner is addressed by its api_key field alone. These two checks make sure that no
        // authorization or token header goes along with it.
        QVERIFY(r.header("Authorization").isEmpty());
        QVERIFY(r.header("X-Auth-Token").isEmpty());
    }

    // ---- what the service answers, as read by the client ----

    void queueCommandsChangeTheQueue()
    {
        // The first call enqueued for a user becomes current and later ones wait behind it, hence
        // current=1 and queue=[2,3,4] below. Calls 2 and 3 share channel 4, which the hold and
        // avoid steps rely on. User 8 gets one call to show that commands for user 7 leave other
        // queues alone.
        m_service->enqueueCall(
            7, Json{{"id", 1}, {"channel_id", 3}, {"started_at", "2026-03-14 10:00:00"}});
        m_service->enqueueCall(7, Json{{"id", 2}, {"channel_id", 4}});
        m_service->enqueueCall(7, Json{{"id", 3}, {"channel_id", 4}});
        m_service->enqueueCall(7, Json{{"id", 4}, {"channel_id", 5}});
        m_service->enqueueCall(8, Json{{"id", 9}, {"channel_id", 5}});
        m_service->setMonitored(7, {3, 4, 5});

        QCOMPARE(awaitTask(describe(api().fetchQueueState(7))),
                 u"current=1 queue=[2,3,4] hold=0 monitored=[3,4,5] mode=normal");
        // The steps build on each other, so their order cannot change. Skipping without an id ends
        // current call 1 and moves call 2 up; skipping id 4 next removes that waiting call and
        // leaves the current one playing.
        QCOMPARE(awaitTask(describe(api().skipQueue(7, 0))),
                 u"current=2 queue=[3,4] hold=0 monitored=[3,4,5] mode=normal");
        QCOMPARE(awaitTask(describe(api().skipQueue(7, 4))),
                 u"current=2 queue=[3] hold=0 monitored=[3,4,5] mode=normal");
        // No channel is named, so the hold falls on the channel of the current call: call 2 is on
        // channel 4, which gives hold=4.
        QCOMPARE(awaitTask(describe(api().setQueueHold(7, true))),
                 u"current=2 queue=[3] hold=4 monitored=[3,4,5] mode=normal");
        QCOMPARE(awaitTask(describe(api().setPlaybackMode(7, QStringLiteral("tones_only")))),
                 u"current=2 queue=[3] hold=4 monitored=[3,4,5] mode=tones_only");
        // Avoiding channel 4 drops waiting call 3 and takes the channel out of the monitored list,
        // while current call 2 and the hold on the same channel stay. Monitoring 6 then turns
        // [3,5] into [3,5,6].
        awaitTask(api().setChannelAvoid(7, 4));
        awaitTask(api().setChannelMonitor(7, 6, true));
        QCOMPARE(awaitTask(describe(api().fetchQueueState(7))),
                 u"current=2 queue=[] hold=4 monitored=[3,5,6] mode=tones_only");
        // A reset drops the current call, the queue and the hold, but the monitored channels and
        // the playback mode survive it.
        QCOMPARE(awaitTask(describe(api().resetQueue(7))),
                 u"current=0 queue=[] hold=0 monitored=[3,5,6] mode=tones_only");
        // Another listener's queue is untouched, and a startup clear empties it.
        QCOMPARE(awaitTask(describe(api().fetchQueueState(8))),
                 u"current=9 queue=[] hold=0 monitored=[] mode=normal");
        const auto cleared = awaitTask(api().clearQueue(8));
        QVERIFY(!cleared.current);
        QVERIFY(cleared.meta);
        // An invalid mode is the service's own error.
        QCOMPARE(outcome(api().setPlaybackMode(8, QStringLiteral("loud"))),
                 u"Exception: Invalid playback mode.");
    }

    void listsAndTexts()
    {
        // Entries that are not objects are skipped one by one instead of failing the list: four
        // entries give two channels. The second has no name, so its label is what it is displayed
        // by.
        m_service->setChannels(
            Json::parse(R"([{"id":1,"name":"A"},"junk",7,{"id":2,"label":"B"}])"));
        // Only the second call has an audio address, and that is what makes its audio count as
        // available.
        m_service->setRecentCalls(Json::parse(R"([{"id":11},{"id":12,"audio_url":"/a.mp3"}])"));
        // Of four entries two remain: channel 3 with a true flag and channel 5 with the text "1".
        // The null entry is skipped. The escaped slashes in the address are ordinary JSON and read
        // as plain ones.
        m_service->setFallbacks(Json::parse(
            R"([{"channel_id":3,"active":true,"stream_url":"https:\/\/s.example.org/3"},
                {"channel_id":4,"active":"yes"},{"channel_id":5,"active":"1"},null])"));
        const auto channels = awaitTask(api().fetchChannels());
        QCOMPARE(channels.size(), 2);
        QCOMPARE(channels[1].resolvedDisplayName(), u"B");
        const auto calls = awaitTask(api().fetchRecentCalls());
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls[1].audioAvailable);
        const auto fallbacks = awaitTask(api().fetchMainChannelFallbacks(7));
        QCOMPARE(fallbacks.size(), 2); // "yes" does not make a stream active
        QCOMPARE(fallbacks[0].channelId, 3);
        QCOMPARE(fallbacks[1].channelId, 5);

        // The service's own message is returned when there is one. The scripted reply that follows
        // has only success, so the client must supply its standard sentence.
        QCOMPARE(awaitTask(api().reportMainChannelDown(7, 4)), u"Thanks, the backup stream is on.");
        m_service->script(QStringLiteral("main_channel_report_down.php"),
                          ScannerReply::json({{"success", true}}));
        QCOMPARE(awaitTask(api().reportMainChannelDown(7, 4)),
                 u"Channel reported down. Backup audio is now available.");
        // A reply without the members gives empty lists, not a failure.
        m_service->script(QStringLiteral("channels.php"),
                          ScannerReply::json({{"channels", "none"}}));
        QVERIFY(awaitTask(api().fetchChannels()).isEmpty());
    }

    // ---- reply rules, in their order ----

    void replyRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A status word sent as plain text is read as the status in words.
        QTest::newRow("plain Not Found")
            << 404 << QByteArray("text/plain") << QByteArray("Not Found")
            << "Exception: The server answered 404 (Not Found).";
        // A proxy's page is told by its status; the page itself goes to the log only.
        QTest::newRow("a proxy's error page")
            << 503 << QByteArray("text/html")
            << QByteArray("<html><body><h1>Service Unavailable</h1></body></html>")
            << "Exception: The server answered 503 (Service Unavailable).";
        // The text after the colon is empty because the body is. Even with status 200 an empty
        // body is a failure, not an empty result.
        QTest::newRow("empty body") << 200 << QByteArray("application/json") << QByteArray()
                                    << "Exception: Server returned non-JSON: ";
        // Valid JSON is not enough: the outermost value has to be an object, so a list fails with
        // a message of its own.
        QTest::newRow("a list") << 200 << QByteArray("application/json") << QByteArray("[1,2]")
                                << "Exception: Unexpected scanner response shape.";
        // The attachment error is looked at before status and success, so it fails a reply that
        // calls itself successful. Its text is trimmed before it is put into the message.
        QTest::newRow("attachment error wins over a 200")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"success":true,"social":{"audio_attachment_error":" too long "}})")
            << "Exception: Audio attachment failed: too long";
        QTest::newRow("attachment error wins over a 500 message")
            << 500 << QByteArray("application/json")
            << QByteArray(R"({"message":"boom","social":{"audio_attachment_error":"bad clip"}})")
            << "Exception: Audio attachment failed: bad clip";
        QTest::newRow("blank attachment error is no error")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"social":{"audio_attachment_error":"  "}})") << "ok";
        QTest::newRow("500 message")
            << 500 << QByteArray("application/json")
            << QByteArray(R"({"message":"Queue locked","error":"x"})") << "Exception: Queue locked";
        // A null message counts as absent, so the error member is used next. With neither text, as
        // in the following row, the status is put into words.
        QTest::newRow("500 error when message is null")
            << 500 << QByteArray("application/json")
            << QByteArray(R"({"message":null,"error":"Nope"})") << "Exception: Nope";
        QTest::newRow("503 without texts")
            << 503 << QByteArray("application/json") << QByteArray(R"({"a":1})")
            << "Exception: The server answered 503 (Service Unavailable).";
        QTest::newRow("success false")
            << 200 << QByteArray("application/json") << QByteArray(R"({"success":false})")
            << "Exception: Scanner request failed.";
        QTest::newRow("success false with error")
            << 200 << QByteArray("application/json")
            << QByteArray(R"({"success":false,"error":"Unknown user"})")
            << "Exception: Unknown user";
        // Only the JSON value false marks a failure. The text "false" does not, so this reply
        // passes.
        QTest::newRow("success text false is a success")
            << 200 << QByteArray("application/json") << QByteArray(R"({"success":"false"})")
            << "ok";
        // Byte E9 is é in ISO-8859-1 but is malformed as UTF-8 here, so the expected text comes
        // out only if the declared charset is honoured.
        QTest::newRow("Latin-1 as declared")
            << 500 << QByteArray("application/json; charset=iso-8859-1")
            << QByteArray("{\"message\":\"caf\xe9\"}") << QStringLiteral("Exception: caf\u00e9");
        // Without a declared charset the bytes C3 A9 must become the single letter é, not two
        // Latin-1 characters. The body is also read as JSON although its content type says plain
        // text.
        QTest::newRow("no charset: read as UTF-8 first")
            << 500 << QByteArray("text/plain") << QByteArray("{\"message\":\"caf\xc3\xa9\"}")
            << QStringLiteral("Exception: caf\u00e9");
        // Byte FF cannot occur in UTF-8. The declared charset is not replaced by a guess: the body
        // is refused as JSON, and the error text shows U+FFFD in place of the byte.
        QTest::newRow("malformed UTF-8 as declared is no JSON")
            << 200 << QByteArray("application/json; charset=utf-8")
            << QByteArray("{\"a\":\"\xff\"}")
            << QStringLiteral("Exception: Server returned non-JSON: {\"a\":\"\ufffd\"}");
    }
    void replyRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_service->script(QStringLiteral("channels.php"),
                          ScannerReply::text(body, status, contentType));
        QCOMPARE(outcome(api().fetchChannels()), expected);
        // Reply-rule failures end the operation: the second base is never asked.
        QCOMPARE(m_service->requests().size(), 1);
    }

    // ---- failover ----

    void failover_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<int>>("basesAsked");
        const auto served = QStringLiteral("ok");
        // The last column lists the bases that received a request, not those that were tried. A
        // hanging base has received it and appears as 0, whereas a refusing base never sees it, so
        // the refused rows list only base 1.
        QTest::newRow("hang: time-out, next base")
            << int(Mode::Hang) << false << served << QList<int>{0, 1};
        QTest::newRow("hang on a POST") << int(Mode::Hang) << true << served << QList<int>{0, 1};
        QTest::newRow("refused: next base")
            << int(Mode::Refuse) << false << served << QList<int>{1};
        QTest::newRow("refused on a POST") << int(Mode::Refuse) << true << served << QList<int>{1};
        QTest::newRow("closed before the header: next base")
            << int(Mode::CloseEarly) << false << served << QList<int>{0, 1};
        // Base 0 has answered here, if badly, and the client moves on only when no answer came.
        // The error text quotes the body.
        QTest::newRow("not JSON: no retry") << int(Mode::Garbage) << false
                                            << "Exception: Server returned non-JSON: "
                                               "<html><body><h1>502 Bad Gateway</h1></body></html>"
                                            << QList<int>{0};
        QTest::newRow("500 JSON: no retry")
            << int(Mode::ServerError) << true << "Exception: Scanner backend unavailable."
            << QList<int>{0};
    }
    void failover()
    {
        QFETCH(int, mode);
        QFETCH(bool, post);
        QFETCH(QString, expected);
        QFETCH(QList<int>, basesAsked);
        // An attempt's deadline runs on the scheduler: a base that never answers is given up
        // when the test moves the clock, once that base has the request. A shortened real
        // deadline instead also cut answers that a loaded machine was slow to deliver.
        ManualScheduler time;
        // Mode and call are set before the operation is started, because a QCoro task begins to
        // run as soon as it is called and not when it is awaited.
        m_service->setMode(0, Mode(mode));
        m_service->enqueueCall(7, Json{{"id", 5}});
        auto task = post ? api().skipQueue(7, 5) : api().fetchQueueState(7);
        if (Mode(mode) == Mode::Hang) {
            // Waits in real time until base 0 holds the request. Moving the clock earlier could
            // end the attempt before the request arrived, and base 0 would then be missing from
            // the bases asked.
            QTRY_VERIFY_WITH_TIMEOUT(!m_service->requests().isEmpty(), 60000);
            time.advance(ScannerApi::attemptTimeout);
        }
        QCOMPARE(outcome(std::move(task), 60000), expected);
        // The network layer itself sends a request again once on a connection that closed
        // before any answer; a base counts once however often it was reached.
        QList<int> asked;
        // Merges only neighbouring repeats: requests to 0, 0, 1 become [0,1], while 0, 1, 0 would
        // stay as it is and fail the comparison, so a return to an earlier base is still noticed.
        for (const auto& r : m_service->requests()) {
            if (asked.isEmpty() || asked.last() != r.base) {
                asked << r.base;
            }
        }
        QCOMPARE(asked, basesAsked);
    }

    void failedHostLookupMovesOn()
    {
        // The .invalid top-level domain is reserved and never resolves, so the first base fails at
        // the name lookup. Only base 1 belongs to the fake service, which is why exactly one
        // request is recorded.
        pointAt(QStringLiteral("http://nelvo-scanner-host.invalid/v2"), m_service->baseUrl(1));
        m_service->enqueueCall(7, Json{{"id", 5}});
        const auto state = awaitTask(api().fetchQueueState(7), 60000);
        QVERIFY(state.current);
        QCOMPARE(state.current->callId, 5);
        QCOMPARE(m_service->requests().size(), 1);
        QCOMPARE(m_service->requests().first().base, 1);
    }

    void everyBaseFailingRaisesTheLastError()
    {
        // Bases 2 and 3 stand where the compiled-in addresses are asked, after the deployment's.
        // The deployment's two refuse, the first compiled-in one never answers and the last
        // refuses: its network error, not the time-out before it, is what remains.
        const int builtIn = m_service->addBase(Mode::Hang);
        const int builtInWww = m_service->addBase(Mode::Refuse);
        pointAt(m_service->origin(0) + QStringLiteral("/v2"), m_service->baseUrl(1),
                {m_service->baseUrl(builtIn), m_service->baseUrl(builtInWww)});
        // Must exist before api() is called below, so that the client is built on this scheduler
        // and its deadline waits for advance().
        ManualScheduler time;
        m_service->setMode(0, Mode::Refuse);
        m_service->setMode(1, Mode::Refuse);
        auto task = api().fetchChannels();
        // The two deployment bases refuse and leave no record, so the first recorded request shows
        // that the client has reached the hanging compiled-in base. Only then may the clock move.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->requests().isEmpty(), 60000);
        time.advance(ScannerApi::attemptTimeout);
        try {
            awaitTask(std::move(task), 60000);
            QFAIL("expected a failure");
        } catch (const TransportError& e) {
            // Three properties of the last error: it is not the time-out of the base before, it is
            // still of the kind that would move on had there been another base, and its text lacks
            // the "Exception: " prefix that reply-rule failures carry.
            QVERIFY2(!dynamic_cast<const TimeoutError*>(&e), qPrintable(e.message()));
            QVERIFY2(ScannerApi::isRetryableScannerException(e), qPrintable(e.message()));
            QVERIFY(!e.fullText().startsWith(u"Exception: "));
        }
        QVERIFY(!m_service->requests().isEmpty());
        // Refusing bases record nothing, so only the hanging one may appear. Its number of
        // requests is left open, since the network layer may repeat one by itself.
        for (const auto& r : m_service->requests()) {
            QCOMPARE(r.base, builtIn);
        }
    }

    void retryRule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("time-out") << "timeout" << QString() << true;
        QTest::newRow("refused") << "transport"
                                 << "ClientException: Connection refused" << true;
        QTest::newRow("unknown host") << "transport"
                                      << "ClientException: Host scanner.invalid not found" << true;
        QTest::newRow("failed host lookup wording")
            << "transport"
            << "ClientException: Failed host lookup: 'x'" << true;
        QTest::newRow("no address wording")
            << "transport"
            << "ClientException: No address associated with hostname" << true;
        QTest::newRow("closed before the header")
            << "transport"
            << "ClientException: Connection closed before full header was received" << true;
        // A transport error is not enough to move on. A failed TLS handshake or an undecodable
        // body ends the operation, unlike a refused connection or an unknown host.
        QTest::newRow("broken TLS") << "transport"
                                    << "ClientException: SSL handshake failed" << false;
        QTest::newRow("undecodable body")
            << "transport"
            << "FormatException: the reply body is not valid UTF-8." << false;
        // Contains the words "Connection refused" on purpose: the error's type must be considered
        // as well as its wording, or a service that quotes such a phrase would trigger a failover.
        QTest::newRow("reply-rule error")
            << "app"
            << "Server returned non-JSON: Connection refused" << false;
    }
    void retryRule()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, retryable);
        // The kind column selects the exception type to construct. The time-out row leaves its
        // message empty because that type is built from a duration instead.
        if (kind == u"timeout") {
            QCOMPARE(ScannerApi::isRetryableScannerException(TimeoutError(std::chrono::seconds(8))),
                     retryable);
        } else if (kind == u"transport") {
            QCOMPARE(ScannerApi::isRetryableScannerException(TransportError(message)), retryable);
        } else {
            QCOMPARE(ScannerApi::isRetryableScannerException(AppError(message)), retryable);
        }
    }

    // ---- audio addresses ----

    void resolveAudioUri_data()
    {
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString svc = QStringLiteral("{svc}/v2");
        // A leading slash replaces the whole path, so /scanner does not appear in the result,
        // while the relative path in the next row is placed under it. Blanks around the text are
        // dropped.
        QTest::newRow("slash path on the first base's origin, explicit port kept")
            << svc << " /audio/1.mp3 "
            << "{svc}/audio/1.mp3?api_key={key}";
        QTest::newRow("relative path under the first base")
            << svc << "audio/1.mp3"
            << "{svc}/scanner/audio/1.mp3?api_key={key}";
        // Only the origin changes; path and query stay. As there is a query already, the key is
        // joined with & instead of a question mark.
        QTest::newRow("default host moves to the first base, query kept")
            << svc << "https://{D}/scanner/audio/1.mp3?x=1"
            << "{svc}/scanner/audio/1.mp3?x=1&api_key={key}";
        QTest::newRow("www default host too") << svc << "https://www.{D}/a.mp3"
                                              << "{svc}/a.mp3?api_key={key}";
        QTest::newRow("a key already present stays") << svc << "{svc}/a.mp3?api_key=own"
                                                     << "{svc}/a.mp3?api_key=own";
        QTest::newRow("the scanner base's host gets the key")
            << svc << "{svc1}/scanner/audio/x.m3u8"
            << "{svc1}/scanner/audio/x.m3u8?api_key={key}";
        // The key is for the scanner's own hosts. An address elsewhere is returned unchanged, so
        // the key is not disclosed to a third host.
        QTest::newRow("another host gets no key") << svc << "https://cdn.example.org/clip.mp3?t=2"
                                                  << "https://cdn.example.org/clip.mp3?t=2";
        QTest::newRow("first base without a port") << "https://{D}/v2"
                                                   << "/a.mp3"
                                                   << "https://{D}/a.mp3?api_key={key}";
        // Scheme, host and port all come from the first base: http and 8080 both disappear, and
        // the result is https on the www host without a port.
        QTest::newRow("default host to a first base without a port")
            << "https://www.{D}/v2"
            << "http://{D}:8080/b.mp3"
            << "https://www.{D}/b.mp3?api_key={key}";
        // Judged once the path is resolved: the key never goes to the API beside the scanner.
        QTest::newRow("dot segments back to the API get no key")
            << svc << "audio/../../v2/auth_me.php?x=1"
            << "{svc}/v2/auth_me.php?x=1";
        QTest::newRow("a slash path into the API gets no key")
            << svc << "/scanner/../v2/auth_me.php"
            << "{svc}/v2/auth_me.php";
        QTest::newRow("dot segments within the scanner keep the key")
            << svc << "/scanner/a/../b.mp3"
            << "{svc}/scanner/b.mp3?api_key={key}";
        QTest::newRow("blank") << svc << "   "
                               << "<none>";
        // The bracket of the IPv6 host is never closed, so the text cannot be parsed as an address
        // and gives no result.
        QTest::newRow("not an address") << svc << "http://[::1/a.mp3"
                                        << "<none>";
    }
    void resolveAudioUri()
    {
        QFETCH(QString, apiBase);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto host = ScannerApi::defaultScannerHost();
        // Fills the API base, the input and the expected address alike, because the service's
        // origins are known only once it is running.
        auto fillAll = [&](QString t) {
            t = fill(t, host);
            t.replace(QStringLiteral("{svc1}"), m_service->origin(1));
            t.replace(QStringLiteral("{svc}"), m_service->origin(0));
            t.replace(QStringLiteral("{key}"), testKey);
            return t;
        };
        pointAt(fillAll(apiBase), m_service->baseUrl(1));
        // An absent result is turned into the visible marker used in the table, so that it
        // compares as text and cannot be mistaken for an empty address.
        QCOMPARE(ScannerApi::resolveAudioUri(fillAll(text)).value_or(QStringLiteral("<none>")),
                 fillAll(expected));
        QVERIFY(!ScannerApi::resolveAudioUri(std::nullopt));
    }

    void resolvedAudioIsServed()
    {
        // The fake service's audio is reachable through the resolved address, key and all.
        for (const bool hls : {false, true}) {
            // Only the path is kept, so resolving it has to supply both the origin of base 0 and
            // the key before the request can succeed.
            const auto path = QUrl(m_service->audioUrl(0, QStringLiteral("call-5"), hls)).path();
            const auto address = ScannerApi::resolveAudioUri(path);
            QVERIFY(address);
            HttpRequest request;
            request.url = QUrl(*address);
            const auto reply = awaitTask(Http::send(request));
            QCOMPARE(reply.status, 200);
            QCOMPARE(m_service->requests().last().field(QStringLiteral("api_key")), testKey);
            if (hls) {
                QCOMPARE(reply.header("Content-Type"), QByteArray("application/vnd.apple.mpegurl"));
                // A playlist must open with the #EXTM3U line and name its clip by a relative
                // address on a line of its own, which a player resolves against the playlist's
                // address.
                QVERIFY(reply.body.startsWith("#EXTM3U\n"));
                QVERIFY(reply.body.contains("\ncall-5.mp3\n"));
            } else {
                QCOMPARE(reply.header("Content-Type"), QByteArray("audio/mpeg"));
                // The first two bytes are checked as well as the length, because an empty body
                // would pass the length check alone: 0 is a multiple of 417 too.
                QCOMPARE(reply.body.left(2), QByteArray("\xFF\xFB"));
                QCOMPARE(reply.body.size() % 417, 0);
            }
        }
    }

    // ---- the key never shows ----

    void keyNeverInErrorTexts_data()
    {
        QTest::addColumn<ScannerReply>("reply");
        const auto key = testKey.toUtf8();
        // Each row makes the service echo the key in a different place: a failure message, a body
        // that is not JSON, and the error member of a reply with success false. They reach the
        // error text by different reply rules.
        QTest::newRow("JSON message echoing the address") << ScannerReply::json(
            {{"message",
              ("Bad request /scanner/channels.php?limit=1200&api_key=" + key).toStdString()}},
            400);
        // With a success status: a failing one is told by its status alone.
        QTest::newRow("plain body echoing the key") << ScannerReply::text(
            "Forbidden for key " + key + " from 127.0.0.1", 200, "text/plain");
        QTest::newRow("success false quoting the form") << ScannerReply::json(
            {{"success", false}, {"error", ("api_key=" + key + "&user_id=7").toStdString()}});
    }
    void keyNeverInErrorTexts()
    {
        QFETCH(ScannerReply, reply);
        m_service->script(QStringLiteral("channels.php"), reply);
        const auto text = outcome(api().fetchChannels());
        // The prefix shows that the reply failed by a rule and not in transport. Requiring the
        // [redacted] mark shows that the echoed text was kept with the key replaced, rather than
        // the key being absent because the text was dropped.
        QVERIFY2(text.startsWith(u"Exception: "), qPrintable(text));
        QVERIFY2(!text.contains(testKey), qPrintable(text));
        QVERIFY2(text.contains(u"[redacted]"), qPrintable(text));
    }

    // ---- speed: failover does not multiply waits ----

    void refusedBaseCostsNoWait()
    {
        // Best of several runs on a busy machine: the second base's reply alone, and the same
        // operation with a refusing first base.
        auto bestOf = [this](Mode first) {
            m_service->setMode(0, first);
            // Starts at the largest value so that the first run always replaces it. Taking the
            // minimum of seven runs filters out pauses of the machine, which an average would
            // include.
            qint64 best = std::numeric_limits<qint64>::max();
            for (int i = 0; i < 7; ++i) {
                QElapsedTimer clock;
                clock.start();
                awaitTask(api().fetchQueueState(7));
                best = std::min(best, clock.elapsed());
            }
            return best;
        };
        // Both settings now lead to base 1, and equal addresses count once, so this measures a
        // single good base. pointAtService() has to restore base 0 before the second measurement.
        pointAt(m_service->origin(1) + QStringLiteral("/v2"), m_service->baseUrl(1));
        const auto direct = bestOf(Mode::Serve);
        pointAtService();
        const auto refused = bestOf(Mode::Refuse);
        qInfo("second base alone: %lld ms; after a refusing first base: %lld ms", direct, refused);
        // Compares the difference, not the absolute times, so that a slow machine shifts both
        // sides. A negative difference passes as well.
        QVERIFY2(refused - direct < 100,
                 qPrintable(QStringLiteral("%1 ms vs %2 ms").arg(refused).arg(direct)));
    }

    void hangingBaseCostsOneAttemptOnTheScheduler()
    {
        ManualScheduler time;
        m_service->setMode(0, Mode::Hang);
        m_service->enqueueCall(7, Json{{"id", 5}});
        auto task = api().fetchQueueState(7);
        // The hanging base must have the request before the clock moves, otherwise the count of
        // one further down could not be relied on.
        QTRY_COMPARE(m_service->requests().size(), 1);
        QCOMPARE(time.nextDue(), std::chrono::milliseconds(8s));
        // Stops one millisecond short of the 8000 ms limit. The real wait that follows lets the
        // event loop deliver a request to base 1, had the client moved on too early.
        time.advance(7999ms);
        QTest::qWait(100);
        QCOMPARE(m_service->requests().size(), 1); // still waiting for the first base
        time.advance(1ms);
        const auto state = awaitTask(std::move(task));
        QVERIFY(state.current);
        // 7999 ms and 1 ms add up to the limit of one attempt.
        QCOMPARE(state.current->callId, 5);
        // One attempt's wait and no other: the second base answered without more time passing.
        QCOMPARE(time.elapsed(), std::chrono::milliseconds(8s));
        QCOMPARE(m_service->requests().size(), 2);
        QCOMPARE(m_service->requests().last().base, 1);
    }

    void clientGoneMidRequestTriesNoFurtherBase()
    {
        // Several requests wait on a base that never answers when the client and its scheduler
        // go (a signed-out scanner). Each ends with its base's time-out once the network layer
        // gives up; none arms a deadline on the scheduler that is gone or asks the next base.
        Api::setTimeoutScaleForTest(0.05);
        // Base 1 is still serving, so a client that moved on would be answered and the missing
        // time-out text would show it.
        m_service->setMode(0, Mode::Hang);
        auto time = std::make_unique<ManualScheduler>();
        // Built directly and not through api(), whose client stays alive between calls: this test
        // must destroy the client while its requests are pending.
        auto client = std::make_unique<ScannerApi>(*time);
        std::vector<QCoro::Task<ScannerQueueState>> waiting;
        for (int i = 0; i < 3; ++i) {
            // The tasks are kept outside the client, so they survive its destruction and can still
            // be awaited for their errors.
            waiting.push_back(client->fetchQueueState(7));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_service->requests().size(), 3, 60000);
        // The client goes first because it was built on a reference to the scheduler. Both are
        // gone before any task is awaited, so whatever the tasks do next has neither to rely on.
        client.reset();
        time.reset();
        for (auto& task : waiting) {
            const auto text = outcome(std::move(task), 60000);
            QVERIFY2(text.contains(u"No answer within "), qPrintable(text));
        }
        // A short real wait gives a stray request to the next base time to arrive, so that an
        // unchanged count of three means something.
        QTest::qWait(50);
        QCOMPARE(m_service->requests().size(), 3);
        for (const auto& r : m_service->requests()) {
            QCOMPARE(r.base, 0);
        }
    }

    void hangingBaseCostsOneAttempt()
    {
        // Real time, the program's own 8-second limit: one attempt, then the second base.
        m_service->setMode(0, Mode::Hang);
        QElapsedTimer clock;
        clock.start();
        // The allowance of 20 seconds is longer than two attempts of 8, so a doubled wait would be
        // reported by the upper bound below, with its measured time, and not by this await giving
        // up.
        const auto state = awaitTask(api().fetchQueueState(7), 20000);
        const auto elapsed = clock.elapsed();
        qInfo("hanging first base, answer from the second after %lld ms", elapsed);
        QCOMPARE(state.playbackMode, u"normal");
        // The network layer's own deadline runs on a coarse timer, which may fire up to 5% early.
        QVERIFY2(elapsed >= 7500, qPrintable(QString::number(elapsed)));
        // A second full wait would bring the total to about 16 seconds, so this bound separates
        // one attempt from two and still leaves 1.5 seconds for the second base's answer.
        QVERIFY2(elapsed < 9500, qPrintable(QString::number(elapsed)));
        QCOMPARE(m_service->requests().size(), 2);
    }
};

// Provides an application object and event loop without a GUI, which the awaited network requests
// need. The moc output is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestScannerApi)
#include "test_scanner_api.moc"
