// The HTTP layer over real loopback connections: deadlines that free their connection, size
// limits, replies cut short, redirects that stay on their origin and readable failure texts.
#include "backend/api_error.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "support/await.h"
#include "support/compressed.h"
#include "support/fake_backend.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
HttpRequest get(const QString& url, std::chrono::milliseconds timeout = 10s)
{
    HttpRequest request;
    request.url = QUrl(url);
    request.timeout = timeout;
    return request;
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const auto port = server.serverPort();
    server.close();
    return port;
}
// A network manager that notes, for the replies it makes, how many bytes each turn of this
// thread's event loop received. It looks at each piece before the reader takes it, and stalls
// this thread once, at the first piece, as a long frame does.
class TurnProbe : public QNetworkAccessManager {
public:
    TurnProbe()
    {
        // A zero-interval timer fires once per turn of the event loop.
        connect(&m_tick, &QTimer::timeout, this, [this] { m_thisTurn = 0; });
        m_tick.start(0);
    }
    qint64 total = 0;
    qint64 largestTurn = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (total == 0) {
                QThread::msleep(300);
            }
            const qint64 arrived = reply->bytesAvailable();
            total += arrived;
            m_thisTurn += arrived;
            largestTurn = std::max(largestTurn, m_thisTurn);
        });
        return reply;
    }

private:
    QTimer m_tick;
    qint64 m_thisTurn = 0;
};

// A reply that ends as Qt ended some replies whose connection closed before the announced length
// had come: finished, with a status, and fewer bytes than announced; with no error, or with the
// error Qt gives the status.
class EndedReply : public QNetworkReply {
public:
    EndedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
               QByteArray body, qint64 announced, int status, NetworkError error)
        : m_body(std::move(body))
    {
        if (error != NoError) {
            setError(error, QStringLiteral("Host requires authentication"));
        }
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setRawHeader("Content-Length", QByteArray::number(announced));
        setHeader(QNetworkRequest::ContentLengthHeader, announced);
        open(QIODevice::ReadOnly);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT metaDataChanged();
            Q_EMIT readyRead();
            setFinished(true);
            Q_EMIT finished();
        });
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

class EndingManager : public QNetworkAccessManager {
public:
    QByteArray body;
    qint64 announced = 0;
    int status = 200;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice*) override
    {
        return new EndedReply(request, operation, body, announced, status, error);
    }
};

// `data` as a gzip stream of one stored block, which is longer than `data` itself.
QByteArray gzipStored(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    const auto length = quint16(data.size());
    out += char(0x01); // the last block, stored
    out += char(length & 0xff);
    out += char(length >> 8);
    out += char(~length & 0xff);
    out += char((~length >> 8) & 0xff);
    out += data;
    for (const quint32 value : {crc, quint32(data.size())}) {
        for (int i = 0; i < 4; ++i) {
            out += char((value >> (8 * i)) & 0xff);
        }
    }
    return out;
}
} // namespace

class TestHttp : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    FakeBackend m_other; // another origin: same host, another port

private Q_SLOTS:
    void init()
    {
        m_backend.reset();
        m_other.reset();
        Http::setDefaultReplyLimit(0);
    }
    void cleanupTestCase() { Http::setDefaultReplyLimit(0); }

    // Qt opens at most six connections per host; replies that outlive their deadline must not
    // keep them, or every later request to that host waits forever.
    void hungRequestsFreeTheirConnection()
    {
        ScriptedReply hang;
        hang.hang = true;
        m_backend.on("GET", QStringLiteral("/hang"), hang);
        m_backend.onJson("GET", QStringLiteral("/ok"), {{"ok", true}});

        // The deadline leaves a loaded machine time to put six requests on the wire; the test
        // waits for them, so the eighth request is known to queue behind six held connections.
        std::vector<QCoro::Task<HttpResponse>> hung;
        for (int i = 0; i < 7; ++i) {
            hung.push_back(
                Http::send(get(m_backend.origin() + QStringLiteral("/hang?n=%1").arg(i), 2s)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.requestsTo(QStringLiteral("/hang")).size() >= 6, 1800);
        QElapsedTimer clock;
        clock.start();
        // Its own deadline is far off: were the hung replies kept, it would wait it out and fail.
        const auto reply =
            awaitTask(Http::send(get(m_backend.origin() + QStringLiteral("/ok"), 10s)));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        for (auto& task : hung) {
            const auto failure = failureOf(std::move(task));
            QVERIFY(failure);
            QCOMPARE(*failure, QStringLiteral("No answer within 2 seconds."));
        }
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/ok")).size(), 1);
    }

    // Stopping a transfer closes its reply; nothing may read from it afterwards, which Qt would
    // report as a read from a device that is not open.
    void stoppedTransfersReadNothingMore_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit"); // 0: the built-in one
        QTest::addColumn<bool>("cancel");  // aborted by the owner of the network manager
        QTest::addColumn<QString>("error");
        // A cap the endless body does not reach before the deadline.
        const qint64 roomy = qint64(1) << 30;
        const QString late = QStringLiteral("No answer within 0.3 seconds.");
        QTest::newRow("no answer by the deadline")
            << QStringLiteral("/hang") << qint64(0) << false << late;
        QTest::newRow("body still coming at the deadline")
            << QStringLiteral("/endless") << roomy << false << late;
        QTest::newRow("cancelled while waiting for the answer")
            << QStringLiteral("/hang") << qint64(0) << true
            << QStringLiteral("The request was cancelled.");
        QTest::newRow("cancelled while the body comes")
            << QStringLiteral("/endless") << roomy << true
            << QStringLiteral("The request was cancelled.");
        QTest::newRow("body over the cap")
            << QStringLiteral("/endless") << qint64(1000) << false
            << QStringLiteral(
                   "The server's reply is larger than 1000 bytes; the transfer was stopped.");
    }
    void stoppedTransfersReadNothingMore()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QIODevice|not open")));
        ScriptedReply hang;
        hang.hang = true;
        m_backend.on("GET", QStringLiteral("/hang"), hang);
        ScriptedReply endless = ScriptedReply::text(QByteArray(512, 'a'), 200, "text/plain");
        endless.endless = true;
        m_backend.on("GET", QStringLiteral("/endless"), endless);
        QNetworkAccessManager manager;
        auto request = get(m_backend.origin() + path, cancel ? 20s : 300ms);
        request.maxReplyBytes = limit;
        request.manager = &manager;
        auto sending = Http::send(request);
        if (cancel) {
            QTRY_COMPARE(m_backend.requestsTo(path).size(), 1);
            const auto replies = manager.findChildren<QNetworkReply*>();
            QCOMPARE(replies.size(), 1);
            replies.first()->abort();
        }
        const auto failure = failureOf(std::move(sending));
        QVERIFY(failure);
        QCOMPARE(*failure, error);
        // Whatever the aborted reply still delivers arrives on the next turns.
        QTest::qWait(100);
    }

    void transportFailuresReadAsSentences_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("connection refused")
            << QStringLiteral("http://127.0.0.1:%1/v2/login_mobile.php?token=tok-123456")
                   .arg(closedPort())
            << QStringLiteral("Could not connect to the server: connection refused.");
        QTest::newRow("host lookup fails")
            << QStringLiteral("http://nelvo-alerts-test.invalid/v2/x.php")
            << QStringLiteral("Could not connect to the server: the host name "
                              "nelvo-alerts-test.invalid was not found.");
        // A TLS greeting to a plain-HTTP server gets a plain-text answer back.
        QTest::newRow("TLS handshake fails")
            << QStringLiteral("https://127.0.0.1:%1/v2/x.php").arg(m_backend.port())
            << QStringLiteral(
                   "Could not connect to the server securely: the TLS handshake failed.");
    }
    void transportFailuresReadAsSentences()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        try {
            awaitTask(Http::send(get(url)));
            QFAIL("the request succeeded");
        } catch (const TransportError& e) {
            QCOMPARE(displayText(e), shown);
            QCOMPARE(fullText(e), shown);
        }
    }

    // Whether a change whose send failed may have reached the server, by the kind of failure the
    // network layer reported, whatever its words: a connection never made (to the server or to
    // the proxy on the way) carried nothing; one that broke or was stopped later may have.
    void mayHaveReachedTheServerByTheKindReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mayHaveReached");
        const auto row = [](const char* name, QNetworkReply::NetworkError kind, bool reached) {
            QTest::newRow(name) << int(kind) << reached;
        };
        row("connection refused", QNetworkReply::ConnectionRefusedError, false);
        row("host not found", QNetworkReply::HostNotFoundError, false);
        row("connection timed out while being made", QNetworkReply::TimeoutError, false);
        row("TLS handshake failed", QNetworkReply::SslHandshakeFailedError, false);
        row("network session failed", QNetworkReply::NetworkSessionFailedError, false);
        row("network gone for a while", QNetworkReply::TemporaryNetworkFailureError, false);
        row("proxy refused the connection", QNetworkReply::ProxyConnectionRefusedError, false);
        row("proxy not found", QNetworkReply::ProxyNotFoundError, false);
        row("proxy asks for credentials", QNetworkReply::ProxyAuthenticationRequiredError, false);
        row("proxy closed the connection", QNetworkReply::ProxyConnectionClosedError, true);
        row("proxy timed out on the request", QNetworkReply::ProxyTimeoutError, true);
        row("proxy failed otherwise", QNetworkReply::UnknownProxyError, true);
        row("server closed after the request", QNetworkReply::RemoteHostClosedError, true);
        row("closed before the reply's headers", QNetworkReply::ContentReSendError, true);
        row("operation canceled", QNetworkReply::OperationCanceledError, true);
        row("reply broke the protocol", QNetworkReply::ProtocolFailure, true);
        row("unknown network failure", QNetworkReply::UnknownNetworkError, true);
    }
    void mayHaveReachedTheServerByTheKindReported()
    {
        QFETCH(int, kind);
        QFETCH(bool, mayHaveReached);
        EndingManager manager;
        manager.status = 0;
        manager.error = QNetworkReply::NetworkError(kind);
        auto request = get(QStringLiteral("http://127.0.0.1:9/v2/chat-send.php"));
        request.method = "POST";
        request.body = "message=hello";
        request.manager = &manager;
        try {
            awaitTask(Http::send(request));
            QFAIL("the request succeeded");
        } catch (const TransportError& e) {
            QCOMPARE(mayHaveReachedServer(e), mayHaveReached);
        }
    }

    // The same over real connections, and for the failures that are no kind of the network
    // layer's: the request's own deadline, and a request refused before it was sent.
    void mayHaveReachedTheServerOverRealConnections_data()
    {
        QTest::addColumn<QString>("path"); // on the fake backend; empty: a closed port
        QTest::addColumn<QString>("url");  // instead of the fake backend's, when given
        QTest::addColumn<bool>("mayHaveReached");
        QTest::newRow("connection refused")
            << QString() << u"http://127.0.0.1:%1/x"_s.arg(closedPort()) << false;
        QTest::newRow("not a web address") << QString() << u"ftp://127.0.0.1/x"_s << false;
        QTest::newRow("closed once the request came") << u"/close"_s << QString() << true;
        QTest::newRow("no answer by the deadline") << u"/hang"_s << QString() << true;
    }
    void mayHaveReachedTheServerOverRealConnections()
    {
        QFETCH(QString, path);
        QFETCH(QString, url);
        QFETCH(bool, mayHaveReached);
        ScriptedReply close;
        close.closeUnanswered = true;
        m_backend.on("POST", u"/close"_s, close);
        ScriptedReply hang;
        hang.hang = true;
        m_backend.on("POST", u"/hang"_s, hang);
        auto request = get(url.isEmpty() ? m_backend.origin() + path : url, 500ms);
        request.method = "POST";
        request.body = "message=hello";
        try {
            awaitTask(Http::send(request));
            QFAIL("the request succeeded");
        } catch (const TransportError& e) {
            QCOMPARE(mayHaveReachedServer(e), mayHaveReached);
        }
        if (!path.isEmpty()) {
            QCOMPARE(m_backend.requestsTo(path).size(), 1);
        }
    }

    void exceptionPrefixIsRemovedOnlyAsAWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading") << QStringLiteral("Exception: Invalid login response.")
                                 << QStringLiteral("Invalid login response.");
        QTest::newRow("only the first")
            << QStringLiteral("Exception: Exception: x") << QStringLiteral("Exception: x");
        QTest::newRow("after a prefix of the caller")
            << QStringLiteral("Submit error: Exception: HTTP 500")
            << QStringLiteral("Submit error: HTTP 500");
        QTest::newRow("inside a word stays")
            << QStringLiteral("ClientException: Connection refused")
            << QStringLiteral("ClientException: Connection refused");
        QTest::newRow("a whole word after one inside a word")
            << QStringLiteral("ClientException: Exception: x")
            << QStringLiteral("ClientException: x");
        QTest::newRow("none") << QStringLiteral("HTTP 404") << QStringLiteral("HTTP 404");
        QTest::newRow("empty") << QString() << QString();
    }
    void exceptionPrefixIsRemovedOnlyAsAWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(stripExceptionPrefix(text), shown);
    }

    void repliesOverTheirLimitAreStopped_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<qint64>("defaultLimit"); // 0: the built-in one
        QTest::addColumn<qint64>("requestLimit"); // 0: the default
        QTest::addColumn<QString>("error");       // empty: accepted
        QTest::newRow("endless body, built-in limit")
            << true << 0 << qint64(0) << qint64(0)
            << QStringLiteral("The server's reply is larger than 8 MB; the transfer was stopped.");
        QTest::newRow("endless body, limit of the process")
            << true << 0 << qint64(256 * 1024) << qint64(0)
            << QStringLiteral(
                   "The server's reply is larger than 256 KB; the transfer was stopped.");
        QTest::newRow("large announced body")
            << false << 20 * 1024 * 1024 << qint64(0) << qint64(0)
            << QStringLiteral("The server's reply is larger than 8 MB; the transfer was stopped.");
        QTest::newRow("request's own small limit")
            << false << 1001 << qint64(0) << qint64(1000)
            << QStringLiteral(
                   "The server's reply is larger than 1000 bytes; the transfer was stopped.");
        QTest::newRow("request's own limit, reached exactly")
            << false << 1000 << qint64(0) << qint64(1000) << QString();
        QTest::newRow("request's limit above the default")
            << false << 300 * 1024 << qint64(256 * 1024) << qint64(512 * 1024) << QString();
    }
    void repliesOverTheirLimitAreStopped()
    {
        QFETCH(bool, endless);
        QFETCH(int, bodyBytes);
        QFETCH(qint64, defaultLimit);
        QFETCH(qint64, requestLimit);
        QFETCH(QString, error);
        ScriptedReply big = ScriptedReply::text(QByteArray(bodyBytes, 'a'), 200, "text/plain");
        big.endless = endless;
        m_backend.on("GET", QStringLiteral("/big"), big);
        Http::setDefaultReplyLimit(defaultLimit);
        auto request = get(m_backend.origin() + QStringLiteral("/big"), 20s);
        request.maxReplyBytes = requestLimit;
        try {
            const auto reply = awaitTask(Http::send(request), 30000);
            QVERIFY2(error.isEmpty(), "an oversized reply was accepted");
            QCOMPARE(reply.body.size(), bodyBytes);
        } catch (const TransportError& e) {
            QCOMPARE(fullText(e), error);
        }
    }

    // A reply of megabytes that arrived while the window was busy is handed to the window's
    // thread a piece per turn, so that frames are painted while it is read; it still arrives
    // whole and in order. Also when the request had a body, and after a redirect.
    void longReplyIsHandedOverAPiecePerTurn_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("redirect"); // 0: the address answers itself
        QTest::newRow("read") << QByteArray("GET") << 0;
        QTest::newRow("post") << QByteArray("POST") << 0;
        QTest::newRow("post re-posted by a 307") << QByteArray("POST") << 307;
    }
    void longReplyIsHandedOverAPiecePerTurn()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, redirect);
        const qsizetype size = 5 * 1024 * 1024 + 123;
        QByteArray body;
        body.reserve(size);
        for (int i = 0; body.size() < size; ++i) {
            body += QByteArray::number(i) + ',';
        }
        body.truncate(size);
        // The server writes from a thread of its own, as a remote one does: the whole body is
        // on its way while this thread sleeps.
        QThread serverThread;
        FakeBackend server;
        server.on(method, QStringLiteral("/long"),
                  ScriptedReply::text(body, 200, "application/octet-stream"));
        if (redirect) {
            server.on(method, QStringLiteral("/old"), ScriptedReply::redirect(redirect, "/long"));
        }
        server.moveToThread(&serverThread);
        serverThread.start();
        const auto backHome = qScopeGuard([&] {
            QThread* home = QThread::currentThread();
            QMetaObject::invokeMethod(
                &server, [&] { server.moveToThread(home); }, Qt::BlockingQueuedConnection);
            serverThread.quit();
            serverThread.wait();
        });

        TurnProbe probe;
        auto request = get(server.origin() + (redirect ? u"/old"_s : u"/long"_s), 20s);
        request.method = method;
        if (method != "GET") {
            request.body = R"({"since":0})";
            request.headers = {{"Content-Type", "application/json"}};
        }
        request.manager = &probe;
        const auto reply = awaitTask(Http::send(request), 30000);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size(), body.size());
        QVERIFY(reply.body == body);
        QCOMPARE(probe.total, qint64(body.size()));
        QVERIFY2(probe.largestTurn <= 1024 * 1024,
                 qPrintable(QStringLiteral("%1 bytes in one turn").arg(probe.largestTurn)));
    }

    // Qt flags these statuses as errors of its own; they are answers, with their body.
    void errorStatusesAreResponses_data()
    {
        QTest::addColumn<int>("status");
        for (const int status : {400, 401, 403, 404, 405, 409, 500, 503}) {
            QTest::addRow("%d", status) << status;
        }
    }
    void errorStatusesAreResponses()
    {
        QFETCH(int, status);
        m_backend.on("GET", QStringLiteral("/status"),
                     ScriptedReply::json({{"error", "bad"}}, status));
        const auto reply =
            awaitTask(Http::send(get(m_backend.origin() + QStringLiteral("/status"))));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, QByteArray(R"({"error":"bad"})"));
    }

    // Announcing 100 bytes and closing after 3 is a broken transfer, not a short reply.
    void replyCutShortIsATransportFailure_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("error");
        QTest::newRow("3 of 100 bytes")
            << qint64(100)
            << QStringLiteral("The server closed the connection before its reply was complete.");
        QTest::newRow("complete") << qint64(3) << QString();
    }
    void replyCutShortIsATransportFailure()
    {
        QFETCH(qint64, announced);
        QFETCH(QString, error);
        auto reply = ScriptedReply::text("abc", 200, "text/plain");
        reply.announcedLength = announced;
        m_backend.on("GET", QStringLiteral("/short"), reply);
        try {
            const auto response =
                awaitTask(Http::send(get(m_backend.origin() + QStringLiteral("/short"))));
            QVERIFY2(error.isEmpty(), "a reply cut short was accepted");
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, QByteArray("abc"));
        } catch (const TransportError& e) {
            QCOMPARE(fullText(e), error);
        }
    }

    // A server or proxy restarting mid-reply closes the connection inside the status line or the
    // headers, or before its first byte on a connection that carried nothing before. Whether the
    // request took effect is unknown: one that changes something goes out once and fails in
    // words, also where a 307 or 308 re-posted it to a new address, and also on a server that
    // keeps its connections open; a read may be asked once more, not twice.
    void brokenReplyIsNeverSentAgainSilently_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("raw"); // empty: closed before any byte of a reply
        QTest::addColumn<int>("redirect");   // 0: the address answers itself
        QTest::addColumn<int>("mostSent");
        QTest::addColumn<bool>("kept"); // the server keeps connections open between requests
        const QByteArray midStatus = "HTTP/1.1 20";
        const QByteArray midHeaders = "HTTP/1.1 200 OK\r\nContent-Type: applic";
        const QByteArray unanswered;
        QTest::newRow("post, mid-status-line")
            << QByteArray("POST") << midStatus << 0 << 1 << false;
        QTest::newRow("post, mid-headers") << QByteArray("POST") << midHeaders << 0 << 1 << false;
        QTest::newRow("delete, mid-headers")
            << QByteArray("DELETE") << midHeaders << 0 << 1 << false;
        QTest::newRow("put, mid-status-line") << QByteArray("PUT") << midStatus << 0 << 1 << false;
        QTest::newRow("patch, mid-headers") << QByteArray("PATCH") << midHeaders << 0 << 1 << false;
        QTest::newRow("get, mid-status-line") << QByteArray("GET") << midStatus << 0 << 2 << false;
        QTest::newRow("get, mid-headers") << QByteArray("GET") << midHeaders << 0 << 2 << false;
        QTest::newRow("post re-posted by a 307, mid-headers")
            << QByteArray("POST") << midHeaders << 307 << 1 << false;
        QTest::newRow("post re-posted by a 308, mid-status-line")
            << QByteArray("POST") << midStatus << 308 << 1 << false;
        QTest::newRow("put re-sent by a 307, mid-headers")
            << QByteArray("PUT") << midHeaders << 307 << 1 << false;
        QTest::newRow("get sent on by a 302, mid-status-line")
            << QByteArray("GET") << midStatus << 302 << 2 << false;
        QTest::newRow("post read on by a 303, mid-headers")
            << QByteArray("POST") << midHeaders << 303 << 2 << false;
        QTest::newRow("post, closed unanswered on a new connection")
            << QByteArray("POST") << unanswered << 0 << 1 << false;
        QTest::newRow("get, closed unanswered on a new connection")
            << QByteArray("GET") << unanswered << 0 << 2 << false;
        QTest::newRow("post to a server that keeps connections, mid-status-line")
            << QByteArray("POST") << midStatus << 0 << 1 << true;
        QTest::newRow("post to a server that keeps connections, closed unanswered")
            << QByteArray("POST") << unanswered << 0 << 1 << true;
        QTest::newRow("get from a server that keeps connections, mid-headers")
            << QByteArray("GET") << midHeaders << 0 << 2 << true;
    }

    void brokenReplyIsNeverSentAgainSilently()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, raw);
        QFETCH(int, redirect);
        QFETCH(int, mostSent);
        QFETCH(bool, kept);
        if (kept) {
            // A connection the program keeps: the request may go out on it.
            m_backend.keepConnectionsAlive();
            m_backend.onJson("GET", u"/v2/ping.php"_s, {{"success", true}});
            awaitTask(Http::send(get(m_backend.origin() + u"/v2/ping.php"_s)));
        }
        ScriptedReply broken;
        broken.raw = raw;
        broken.closeUnanswered = raw.isEmpty();
        const QString asked = u"/v2/save_draft.php"_s;
        const QString breaks = redirect ? u"/v2/drafts/save.php"_s : asked;
        // A 303 sends a post on as a read of the new address.
        const QByteArray onward = redirect == 303 ? QByteArray("GET") : method;
        m_backend.on(onward, breaks, broken);
        if (redirect) {
            m_backend.on(method, asked, ScriptedReply::redirect(redirect, breaks.toUtf8()));
        }
        HttpRequest request = get(m_backend.origin() + asked);
        request.method = method;
        if (method != "GET") {
            request.body = R"({"title":"Brush fire"})";
            request.headers = {{"Content-Type", "application/json"}};
        }
        const auto failure = failureOf(Http::send(request));
        QVERIFY2(failure, "a broken reply was read as an answer");
        QCOMPARE(*failure, u"The server closed the connection before its reply was complete."_s);
        if (redirect) {
            QCOMPARE(m_backend.requestsTo(asked).size(), 1);
        }
        const auto sent = m_backend.requestsTo(breaks);
        QVERIFY2(!sent.isEmpty() && sent.size() <= mostSent,
                 qPrintable(u"sent %1 times"_s.arg(sent.size())));
        for (const auto& one : sent) {
            QCOMPARE(one.method, onward);
            QCOMPARE(one.body, onward == method ? request.body : QByteArray());
        }
        // The next request on the same manager is sent and answered as usual.
        m_backend.onJson(method, u"/v2/after.php"_s, {{"success", true}});
        request.url = QUrl(m_backend.origin() + u"/v2/after.php"_s);
        QCOMPARE(awaitTask(Http::send(request)).body, QByteArray(R"({"success":true})"));
        QCOMPARE(m_backend.requestsTo(u"/v2/after.php"_s).size(), 1);
    }

    // A server closes a kept connection once it has been idle a while, or once it has answered a
    // request that asked it to close; a request that goes out on it just then reaches nobody.
    // Here the server closes, unanswered, whatever comes on a connection that has served before.
    // A read is asked once more on a new connection, and a change goes out on a connection of its
    // own, which no earlier request left open: each is answered, and a change reaches the server
    // once.
    void requestOnAClosedKeptConnectionIsAnswered_data()
    {
        QTest::addColumn<QByteArray>("method");
        for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            QTest::newRow(method) << QByteArray(method);
        }
    }
    void requestOnAClosedKeptConnectionIsAnswered()
    {
        QFETCH(QByteArray, method);
        FakeBackend server;
        server.keepConnectionsAlive();
        QSet<int> served;
        const auto onceAConnection = [&served](const RecordedRequest& r) {
            ScriptedReply reply = ScriptedReply::json({{"success", true}});
            reply.closeUnanswered = served.contains(r.connection);
            served.insert(r.connection);
            return reply;
        };
        server.onHandler("GET", u"/v2/ping.php"_s, onceAConnection);
        server.onHandler(method, u"/v2/save.php"_s, onceAConnection);
        awaitTask(Http::send(get(server.origin() + u"/v2/ping.php"_s)));
        const int kept = server.last().connection;

        HttpRequest request = get(server.origin() + u"/v2/save.php"_s);
        request.method = method;
        if (method != "GET") {
            request.body = R"({"title":"Brush fire"})";
            request.headers = {{"Content-Type", "application/json"}};
        }
        const auto failure = failureOf(Http::send(request));
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        const auto sent = server.requestsTo(u"/v2/save.php"_s);
        QVERIFY(!sent.isEmpty());
        QVERIFY2(sent.last().connection != kept, "answered on the connection the server closed");
        QCOMPARE(sent.last().body, request.body);
        const auto onKept = std::count_if(
            sent.cbegin(), sent.cend(), [kept](const auto& one) { return one.connection == kept; });
        QCOMPARE(sent.size() - onKept, 1);
        if (method != "GET") {
            QCOMPARE(sent.size(), 1);
        }
    }

    // A read whose first reply broke off inside its status line or headers, or never began, is
    // asked once more, and the whole answer to that is the answer: the caller sees the 200, not
    // the broken first reply.
    void readAskedOnceMoreTakesItsSecondAnswer_data()
    {
        QTest::addColumn<QByteArray>("raw"); // empty: closed before any byte of a reply
        QTest::newRow("mid-status-line") << QByteArray("HTTP/1.1 20");
        QTest::newRow("mid-headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: applic");
        QTest::newRow("closed unanswered") << QByteArray();
    }
    void readAskedOnceMoreTakesItsSecondAnswer()
    {
        QFETCH(QByteArray, raw);
        ScriptedReply broken;
        broken.raw = raw;
        broken.closeUnanswered = raw.isEmpty();
        const QString feed = u"/v2/incidents_recent.php"_s;
        m_backend.enqueue("GET", feed, broken);
        m_backend.onJson("GET", feed, {{"incidents", nlohmann::ordered_json::array({7})}});
        HttpResponse reply;
        try {
            reply = awaitTask(Http::send(get(m_backend.origin() + feed)));
        } catch (const std::exception& e) {
            QFAIL(qPrintable(u"the second answer was not taken: "_s + fullText(e)));
        }
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray(R"({"incidents":[7]})"));
        QCOMPARE(m_backend.requestsTo(feed).size(), 2);
    }

    // Cookies a server sets (a load balancer's that keeps a client on one machine, say) go with
    // every later request under their path, a change sent on a connection of its own as a read,
    // and a change's reply sets them for the reads after it.
    void cookiesGoWithChangesAsWithReads()
    {
        const QString base = u"/v2/cookies/"_s;
        ScriptedReply read = ScriptedReply::json({{"success", true}});
        read.headers.append({QByteArray("Set-Cookie"), QByteArray("lb=one; Path=/v2/cookies")});
        m_backend.on("GET", base + u"first.php"_s, read);
        ScriptedReply saved = ScriptedReply::json({{"success", true}});
        saved.headers.append({QByteArray("Set-Cookie"), QByteArray("sid=two; Path=/v2/cookies")});
        m_backend.on("POST", base + u"save.php"_s, saved);
        m_backend.onJson("GET", base + u"after.php"_s, {{"success", true}});

        awaitTask(Http::send(get(m_backend.origin() + base + u"first.php"_s)));
        HttpRequest save = get(m_backend.origin() + base + u"save.php"_s);
        save.method = "POST";
        save.body = R"({"title":"Brush fire"})";
        save.headers = {{"Content-Type", "application/json"}};
        awaitTask(Http::send(save));
        awaitTask(Http::send(get(m_backend.origin() + base + u"after.php"_s)));

        QCOMPARE(m_backend.requestsTo(base + u"save.php"_s).value(0).header("Cookie"),
                 QByteArray("lb=one"));
        const QByteArray after =
            m_backend.requestsTo(base + u"after.php"_s).value(0).header("Cookie");
        QVERIFY2(after.contains("lb=one") && after.contains("sid=two"), after.constData());
        // Gone again, so that no other request carries them.
        for (const char* name : {"lb", "sid"}) {
            ScriptedReply expire = ScriptedReply::json({{"success", true}});
            expire.headers.append(
                {QByteArray("Set-Cookie"), QByteArray(name) + "=; Path=/v2/cookies; Max-Age=0"});
            m_backend.enqueue("GET", base + u"after.php"_s, expire);
            awaitTask(Http::send(get(m_backend.origin() + base + u"after.php"_s)));
        }
    }

    // The listener reports of a long watch: a direct and a fallback report sent together at
    // every tick. Every report reaches the server once and is answered, with no failure, from a
    // server that closes a connection once asked to without saying so, one that closes idle
    // connections on a timer, and ones that answer every request whole, keeping their
    // connections or closing each; a read from the timed server may be asked twice.
    void everyReportReachesTheServerOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("closeIdleAfterMs"); // -1: every reply says it closes, and does
        QTest::addColumn<bool>("asksToClose");     // each report asks its connection to close
        QTest::addColumn<int>("tickMs");           // 0: the next tick at once
        QTest::newRow("closes when asked, without saying so")
            << QByteArray("POST") << 0 << true << 0;
        QTest::newRow("closes idle connections on a timer")
            << QByteArray("POST") << 40 << false << 40;
        QTest::newRow("reads from a server that closes idle connections on a timer")
            << QByteArray("GET") << 40 << false << 40;
        QTest::newRow("answers whole, keeps its connections")
            << QByteArray("POST") << 0 << false << 0;
        QTest::newRow("answers whole, closes each connection")
            << QByteArray("POST") << -1 << false << 0;
    }
    void everyReportReachesTheServerOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, closeIdleAfterMs);
        QFETCH(bool, asksToClose);
        QFETCH(int, tickMs);
        FakeBackend server;
        if (closeIdleAfterMs >= 0) {
            server.keepConnectionsAlive(closeIdleAfterMs);
        }
        const QString path = u"/v2/scanner_listener.php"_s;
        server.onJson(method, path, {{"success", true}});
        constexpr int kReports = 400;
        QStringList failures;
        for (int n = 0; n < kReports; ++n) {
            HttpRequest report = get(server.origin() + path + u"?n=%1"_s.arg(n));
            report.method = method;
            if (method != "GET") {
                report.body = QByteArray("{\"kind\":\"") + (n % 2 ? "fallback" : "direct") + "\"}";
                report.headers = {{"Content-Type", "application/json"}};
            }
            if (asksToClose) {
                report.headers.append({QByteArray("Connection"), QByteArray("close")});
            }
            if (const auto failure = failureOf(Http::send(report))) {
                failures << u"report %1: %2"_s.arg(n).arg(*failure);
            }
            // The two reports of a tick go out together; the next tick comes a little early or
            // late against the server's idle timer.
            if (n % 2 == 1 && tickMs > 0) {
                QTest::qWait(tickMs - 3 + n % 7);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(u"%1 of %2 failed; first: %3"_s.arg(failures.size())
                                                    .arg(kReports)
                                                    .arg(failures.value(0))));
        QMap<QByteArray, int> received;
        for (const auto& one : server.requestsTo(path)) {
            ++received[one.rawQuery];
        }
        QCOMPARE(received.size(), kReports);
        const int most = method == "GET" ? 2 : 1;
        for (auto it = received.cbegin(); it != received.cend(); ++it) {
            QVERIFY2(
                it.value() <= most,
                qPrintable(
                    u"%1 received %2 times"_s.arg(QString::fromLatin1(it.key())).arg(it.value())));
        }
        QCOMPARE(server.repliesSent(), kReports);
    }

    // A reply that ends without an error but with fewer bytes than it announced is a broken
    // transfer; one that Qt ended with its status's error, and replies that announce a length
    // without a body, are answers.
    void endedShortOfItsLengthIsATransportFailure_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("broken");
        const int none = QNetworkReply::NoError;
        const QByteArray saved = R"({"success":true,"id":77})";
        QTest::newRow("a save's answer cut off")
            << QByteArray("POST") << 200 << saved << qint64(saved.size() + 50) << none << true;
        QTest::newRow("a save's answer whole")
            << QByteArray("POST") << 200 << saved << qint64(saved.size()) << none << false;
        QTest::newRow("a 401 whose body Qt stopped reading")
            << QByteArray("GET") << 401 << QByteArray("Fatal") << qint64(600 * 1024)
            << int(QNetworkReply::AuthenticationRequiredError) << false;
        QTest::newRow("HEAD announces a body it does not send")
            << QByteArray("HEAD") << 200 << QByteArray() << qint64(100) << none << false;
        QTest::newRow("304 announces a body it does not send")
            << QByteArray("GET") << 304 << QByteArray() << qint64(100) << none << false;
    }
    void endedShortOfItsLengthIsATransportFailure()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(int, error);
        QFETCH(bool, broken);
        EndingManager manager;
        manager.body = body;
        manager.announced = announced;
        manager.status = status;
        manager.error = QNetworkReply::NetworkError(error);
        auto request = get(QStringLiteral("http://127.0.0.1:9/drafts"));
        request.method = method;
        request.manager = &manager;
        try {
            const auto response = awaitTask(Http::send(request));
            QVERIFY2(!broken, "a reply short of its announced length was accepted");
            QCOMPARE(response.status, status);
            QCOMPARE(response.body, body);
        } catch (const TransportError& e) {
            QVERIFY2(broken, qPrintable(fullText(e)));
            QCOMPARE(
                fullText(e),
                QStringLiteral("The server closed the connection before its reply was complete."));
        }
    }

    // The API is asked for its replies as they are: Qt then leaves a body undecoded and keeps
    // its length, so a reply cut short is seen as cut short. A server that compresses anyway,
    // whole or cut, in any coding, is never read as if its reply were whole.
    void repliesAreReadOnlyAsSent_data()
    {
        QTest::addColumn<QByteArray>("encoding"); // empty: none named
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced"); // -1: the body's own length
        QTest::addColumn<QString>("error");    // empty: read whole
        const QString compressed = QStringLiteral(
            "The server sent its reply compressed, which was not asked for; it was not read.");
        const QString closed =
            QStringLiteral("The server closed the connection before its reply was complete.");
        // Letters in no pattern, so that the compressed body stays about as long.
        QByteArray saved = "{\"success\":true,\"id\":77,\"note\":\"";
        quint32 seed = 77;
        for (int i = 0; i < 1400; ++i) {
            seed = seed * 1103515245u + 12345u;
            saved += char('a' + (seed >> 16) % 26);
        }
        saved += "\"}";
        const QByteArray packed = Compressed::gzip(saved);
        QTest::newRow("plain, whole") << QByteArray() << saved << qint64(-1) << QString();
        QTest::newRow("identity named, whole")
            << QByteArray("identity") << saved << qint64(-1) << QString();
        QTest::newRow("plain, cut short")
            << QByteArray() << saved.left(439) << qint64(saved.size()) << closed;
        QTest::newRow("gzip of one stored block, whole")
            << QByteArray("gzip") << gzipStored("abc") << qint64(-1) << compressed;
        QTest::newRow("gzip announced at 1,439 bytes, 439 sent")
            << QByteArray("gzip") << packed.left(439) << qint64(1439) << compressed;
        QTest::newRow("half a gzip stream, its length right")
            << QByteArray("gzip") << packed.left(packed.size() / 2) << qint64(-1) << compressed;
        QTest::newRow("half a deflate stream, its length right")
            << QByteArray("deflate") << Compressed::deflate(saved).left(40) << qint64(-1)
            << compressed;
        QTest::newRow("brotli, cut") << QByteArray("br") << QByteArray("\x1b\x8f\x04\x00\x04", 5)
                                     << qint64(-1) << compressed;
        QTest::newRow("zstd, cut")
            << QByteArray("zstd") << QByteArray("\x28\xb5\x2f\xfd\x04\x58", 6) << qint64(-1)
            << compressed;
    }
    void repliesAreReadOnlyAsSent()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(QString, error);
        auto reply = ScriptedReply::text(body, 200, "application/json");
        if (!encoding.isEmpty()) {
            reply.headers.append({QByteArray("Content-Encoding"), encoding});
        }
        reply.announcedLength = announced;
        m_backend.on("POST", QStringLiteral("/save"), reply);
        auto request = get(m_backend.origin() + QStringLiteral("/save"));
        request.method = "POST";
        request.body = "{\"street\":\"12 Main St\"}";
        try {
            const auto response = awaitTask(Http::send(request));
            QVERIFY2(error.isEmpty(), "a reply that was not whole was read as whole");
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, body);
        } catch (const TransportError& e) {
            QVERIFY2(!error.isEmpty(), qPrintable(fullText(e)));
            QCOMPARE(fullText(e), error);
        }
        const auto sent = m_backend.requestsTo(QStringLiteral("/save"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Accept-Encoding"), QByteArray("identity"));
    }

    // A small reply that decodes to a thousand times its size (zeros compress that well) ends
    // at once with its reason, not at the request's deadline with a time-out.
    void compressionBombEndsBeforeItsDeadline_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        const QByteArray zeros(16 * 1024 * 1024, '\0');
        QTest::newRow("gzip") << QByteArray("gzip") << Compressed::gzip(zeros);
        QTest::newRow("deflate") << QByteArray("deflate") << Compressed::deflate(zeros);
    }
    void compressionBombEndsBeforeItsDeadline()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QVERIFY(body.size() < 32 * 1024);
        auto reply = ScriptedReply::text(body, 200, "application/json");
        reply.headers.append({QByteArray("Content-Encoding"), encoding});
        m_backend.on("GET", QStringLiteral("/bomb"), reply);
        auto request = get(m_backend.origin() + QStringLiteral("/bomb"), 6s);
        request.maxReplyBytes = 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        const auto failure = failureOf(Http::send(request));
        QVERIFY(failure);
        QCOMPARE(*failure,
                 QStringLiteral("The server sent its reply compressed, which was not asked for; "
                                "it was not read."));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A header is sent only when nothing in it can end the line: a value holding a line break
    // (from a token a server handed out) would add headers of the server's choosing.
    void headersThatCouldEndTheirLineAreNeverSent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("error"); // empty: sent
        const auto refused = [](const char* name) {
            return QStringLiteral("The request was not sent: its %1 header holds a line break or "
                                  "another control character.")
                .arg(QLatin1String(name));
        };
        const QString badName =
            QStringLiteral("The request was not sent: one of its header names is not a valid "
                           "header name.");
        QTest::newRow("CR LF in a value")
            << QByteArray("X-Auth-Token") << QByteArray("tok-1\r\nX-Evil: 1")
            << refused("X-Auth-Token");
        QTest::newRow("bare LF in a value")
            << QByteArray("Authorization") << QByteArray("Bearer tok-1\nX-Evil: 1")
            << refused("Authorization");
        QTest::newRow("bare CR in a value")
            << QByteArray("X-Auth-Token") << QByteArray("tok-1\rX-Evil: 1")
            << refused("X-Auth-Token");
        QTest::newRow("NUL in a value") << QByteArray("X-Auth-Token")
                                        << QByteArray("tok-1\0tail", 10) << refused("X-Auth-Token");
        QTest::newRow("escape in a value")
            << QByteArray("X-Auth-Token") << QByteArray("tok-\x1b[2J") << refused("X-Auth-Token");
        QTest::newRow("DEL in a value")
            << QByteArray("X-Auth-Token") << QByteArray("tok-\x7f") << refused("X-Auth-Token");
        QTest::newRow("line break in a name")
            << QByteArray("X-Evil: 1\r\nX-Auth-Token") << QByteArray("tok-1") << badName;
        QTest::newRow("colon in a name") << QByteArray("X-Evil:") << QByteArray("1") << badName;
        QTest::newRow("empty name") << QByteArray() << QByteArray("1") << badName;
        QTest::newRow("plain value with spaces and UTF-8")
            << QByteArray("X-Note") << QByteArray("Bearer tok-1 caf\xc3\xa9") << QString();
    }
    void headersThatCouldEndTheirLineAreNeverSent()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QString, error);
        m_backend.onJson("GET", QStringLiteral("/me"), {{"ok", true}});
        auto request = get(m_backend.origin() + QStringLiteral("/me"));
        request.headers = {{"Accept", "application/json"}, {name, value}};
        const auto failure = failureOf(Http::send(request));
        if (error.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QCOMPARE(m_backend.requests().size(), 1);
            QCOMPARE(m_backend.last().header(name), value);
            return;
        }
        QCOMPARE(failure.value_or(QStringLiteral("(sent)")), error);
        QVERIFY(!failure->contains(u"tok-1"));
        // Nothing was opened: a plain request sent after it is the only one the server sees.
        request.headers = {{"Accept", "application/json"}};
        QVERIFY(!failureOf(Http::send(request)));
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.last().header("X-Evil"), QByteArray());
    }

    // A host that sets a cookie and sends the client back to the same address, or answers a post
    // with a 303 to the same script, is followed: only the hop limit ends a chain.
    void redirectsBackToTheSameAddressAreFollowed_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("followedWith");
        QTest::newRow("302 read setting a cookie") << QByteArray("GET") << 302 << QByteArray("GET");
        QTest::newRow("303 post to the same script")
            << QByteArray("POST") << 303 << QByteArray("GET");
        QTest::newRow("307 post setting a cookie")
            << QByteArray("POST") << 307 << QByteArray("POST");
    }
    void redirectsBackToTheSameAddressAreFollowed()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, followedWith);
        const QString path = u"/v2/save_draft.php"_s;
        const auto answer = [status](const RecordedRequest& r) {
            if (r.header("Cookie").contains("visited=1") || (status == 303 && r.method == "GET")) {
                return ScriptedReply::json({{"success", true}});
            }
            auto back = ScriptedReply::redirect(status, "/v2/save_draft.php?id=4");
            back.headers.append(
                std::pair<QByteArray, QByteArray>("Set-Cookie", "visited=1; Path=/"));
            return back;
        };
        m_backend.onHandler("GET", path, answer);
        m_backend.onHandler("POST", path, answer);
        HttpRequest request = get(m_backend.origin() + path + u"?id=4"_s);
        request.method = method;
        if (method == "POST") {
            request.body = R"({"title":"Brush fire"})";
            request.headers = {{"Content-Type", "application/json"}};
        }
        QNetworkAccessManager manager; // a cookie jar of its own
        request.manager = &manager;
        const auto failure = failureOf(Http::send(request));
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        const auto sent = m_backend.requestsTo(path);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].method, method);
        QCOMPARE(sent[1].method, followedWith);
        QCOMPARE(sent[1].rawQuery, QByteArray("id=4"));
    }

    // Credentials in headers, queries and bodies never follow a redirect to another origin.
    void redirectsStayOnTheirOrigin_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toOtherOrigin");
        QTest::newRow("302 on the same origin is followed") << QByteArray("GET") << 302 << false;
        QTest::newRow("307 on the same origin re-posts there")
            << QByteArray("POST") << 307 << false;
        QTest::newRow("302 to another origin") << QByteArray("GET") << 302 << true;
        QTest::newRow("301 to another origin") << QByteArray("GET") << 301 << true;
        QTest::newRow("307 re-posting a token to another origin")
            << QByteArray("POST") << 307 << true;
        QTest::newRow("308 re-posting a token to another origin")
            << QByteArray("POST") << 308 << true;
    }
    void redirectsStayOnTheirOrigin()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, toOtherOrigin);
        auto& target = toOtherOrigin ? m_other : m_backend;
        m_backend.on(
            method, QStringLiteral("/old"),
            ScriptedReply::redirect(status, (target.origin() + QStringLiteral("/new")).toUtf8()));
        target.on(method, QStringLiteral("/new"), ScriptedReply::text("moved", 200, "text/plain"));

        HttpRequest request = get(m_backend.origin() + QStringLiteral("/old?token=tok-123456"));
        request.method = method;
        request.headers = {{"Authorization", "Bearer tok-123456"}, {"X-Auth-Token", "tok-123456"}};
        if (method == "POST") {
            request.body = "admin_token=adm-123456&note=x";
            request.headers.append(std::pair<QByteArray, QByteArray>(
                "Content-Type", "application/x-www-form-urlencoded"));
        }
        try {
            const auto reply = awaitTask(Http::send(request));
            QVERIFY2(!toOtherOrigin, "a redirect to another origin was followed");
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, QByteArray("moved"));
            const auto moved = m_backend.requestsTo(QStringLiteral("/new"));
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved.first().method, method);
            QCOMPARE(moved.first().body, request.body);
        } catch (const TransportError& e) {
            QVERIFY2(toOtherOrigin, qPrintable(fullText(e)));
            QCOMPARE(fullText(e),
                     QStringLiteral("The server redirected the request to another site; the "
                                    "redirect was not followed."));
        }
        QCOMPARE(m_other.requests().size(), 0);
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/old")).size(), 1);
    }

    // A request's credentials belong to its service: a redirect elsewhere on the same origin
    // (the scanner beside the API) is not followed, judged once its path is resolved.
    void redirectsStayInTheirService_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("followedTo"); // empty: refused
        QTest::newRow("302 within the service")
            << QByteArray("GET") << 302 << u"/v2/new"_s << u"/v2/new"_s;
        QTest::newRow("302 to the scanner on the same origin")
            << QByteArray("GET") << 302 << u"/scanner/recent_calls.php"_s << QString();
        QTest::newRow("relative redirect climbing out")
            << QByteArray("GET") << 302 << u"../scanner/recent_calls.php"_s << QString();
        QTest::newRow("dot segments under the service")
            << QByteArray("GET") << 302 << u"/v2/x/../new"_s << u"/v2/new"_s;
        QTest::newRow("dot segments out of the service")
            << QByteArray("GET") << 302 << u"/v2/../scanner/recent_calls.php"_s << QString();
        QTest::newRow("encoded dot segments out of the service")
            << QByteArray("GET") << 302 << u"/v2/%2E%2E/scanner/recent_calls.php"_s << QString();
        QTest::newRow("a longer name is no sub-path")
            << QByteArray("GET") << 302 << u"/v2x/new"_s << QString();
        QTest::newRow("307 re-posting to the scanner")
            << QByteArray("POST") << 307 << u"/scanner/recent_calls.php"_s << QString();
    }
    void redirectsStayInTheirService()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, followedTo);
        m_backend.on(method, u"/v2/old"_s, ScriptedReply::redirect(status, location.toUtf8()));
        for (const QString& path : {u"/v2/new"_s, u"/scanner/recent_calls.php"_s, u"/v2x/new"_s}) {
            m_backend.on(method, path, ScriptedReply::text("moved", 200, "text/plain"));
        }
        HttpRequest request = get(m_backend.origin() + u"/v2/old?token=tok-123456"_s);
        request.method = method;
        request.service = QUrl(m_backend.origin() + u"/v2"_s);
        request.headers = {{"Authorization", "Bearer tok-123456"}, {"X-Auth-Token", "tok-123456"}};
        if (method == "POST") {
            request.body = "token=tok-123456";
        }
        try {
            const auto reply = awaitTask(Http::send(request));
            QVERIFY2(!followedTo.isEmpty(), "a redirect out of the service was followed");
            QCOMPARE(reply.body, QByteArray("moved"));
            QCOMPARE(m_backend.last().path, followedTo);
        } catch (const TransportError& e) {
            QVERIFY2(followedTo.isEmpty(), qPrintable(fullText(e)));
            QCOMPARE(fullText(e), u"The server redirected the request to another service; the "
                                  u"redirect was not followed."_s);
        }
        QCOMPARE(m_backend.requestsTo(u"/scanner/recent_calls.php"_s).size(), 0);
        QCOMPARE(m_backend.requestsTo(u"/v2x/new"_s).size(), 0);
    }

    // A redirect loop, and a chain too long, end soon and in a sentence, for a post (Qt fails a
    // body re-posted four times in no words) as for a read.
    void redirectLoopsReadAsASentence_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("step"); // 0: to itself; else the next address of a chain
        QTest::addColumn<QString>("expected");
        const QString loop = u"The server redirected the request in a loop; it was not followed."_s;
        const QString tooMany = u"The server redirected the request too many times."_s;
        QTest::newRow("307 post to itself") << QByteArray("POST") << 307 << 0 << loop;
        QTest::newRow("302 read to itself") << QByteArray("GET") << 302 << 0 << loop;
        QTest::newRow("307 post through a long chain") << QByteArray("POST") << 307 << 1 << tooMany;
    }
    void redirectLoopsReadAsASentence()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(int, step);
        QFETCH(QString, expected);
        m_backend.onHandler(
            method, u"/v2/auth_login.php"_s, [status, step](const RecordedRequest& r) {
                const int at =
                    QUrlQuery(QString::fromLatin1(r.rawQuery)).queryItemValue(u"n"_s).toInt();
                return ScriptedReply::redirect(status, "/v2/auth_login.php?n=" +
                                                           QByteArray::number(at + step));
            });
        HttpRequest request = get(m_backend.origin() + u"/v2/auth_login.php?n=0"_s);
        request.method = method;
        if (method == "POST") {
            request.body = R"({"login":"a"})";
            request.headers = {{"Content-Type", "application/json"}};
        }
        try {
            const HttpResponse answered = awaitTask(Http::send(request));
            // What came back, and after how many requests, says which hop ended the chain.
            QFAIL(qPrintable(
                u"a redirect loop was answered: %1 %2 after %3 requests"_s.arg(answered.status)
                    .arg(QString::fromUtf8(answered.body.left(200)))
                    .arg(m_backend.requestsTo(u"/v2/auth_login.php"_s).size())));
        } catch (const TransportError& e) {
            QCOMPARE(fullText(e), expected);
        }
        const auto sent = m_backend.requestsTo(u"/v2/auth_login.php"_s);
        QVERIFY(sent.size() <= 11);
        if (step > 0) {
            // Each address of a chain is asked once: a post that reached one twice was stored
            // twice there.
            QSet<QByteArray> asked;
            for (const auto& one : sent) {
                QVERIFY2(!asked.contains(one.rawQuery), one.rawQuery.constData());
                asked.insert(one.rawQuery);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
