// What a failure reads as on a screen: sentences, with the network layer's own terms kept for
// the log.
#include "platform/errors.h"
#include "platform/http.h"
#include "support/await.h"
#include "support/fake_backend.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class TestErrorTexts : public QObject {
    Q_OBJECT

    FakeBackend m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        ScriptedReply hang;
        hang.hang = true;
        m_backend.on("GET", u"/hang"_s, hang);
    }

    // A request that gets no answer in time: the failure carries the request's deadline, and the
    // screen and the log say it in the same words.
    void aTimeOutReadsAsASentence_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one second") << 1000 << u"No answer within 1 second."_s;
        QTest::newRow("part of a second") << 300 << u"No answer within 0.3 seconds."_s;
    }
    void aTimeOutReadsAsASentence()
    {
        QFETCH(int, ms);
        QFETCH(QString, shown);
        HttpRequest request;
        request.url = QUrl(m_backend.origin() + u"/hang"_s);
        request.timeout = std::chrono::milliseconds(ms);
        try {
            awaitTask(Http::send(request));
            QFAIL("the request was answered");
        } catch (const TimeoutError& e) {
            QCOMPARE(e.deadline(), std::chrono::milliseconds(ms));
            QCOMPARE(displayText(e), shown);
            QCOMPARE(fullText(e), shown);
        }
    }

    // The same words wherever the failure's full text stands in a longer message.
    void networkTermsInWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a time-out after a caller's prefix")
            << u"Submit error: "_s + fullText(TimeoutError(std::chrono::seconds(20)))
            << u"Submit error: No answer within 20 seconds."_s;
        QTest::newRow("other text stays") << u"Could not connect to the server: connection "
                                             "refused."_s
                                          << u"Could not connect to the server: connection "
                                             "refused."_s;
        QTest::newRow("a full text after a caller's prefix")
            << u"Submit error: Exception: Type retired"_s << u"Submit error: Type retired"_s;
        QTest::newRow("only the first exception word")
            << u"Exception: Exception: x"_s << u"Exception: x"_s;
        QTest::newRow("inside a word stays")
            << u"ClientException: bad"_s << u"ClientException: bad"_s;
        QTest::newRow("empty") << QString() << QString();
        // A reply that is no JSON: its body (a proxy's page, a status word) is for the log.
        const QString unreadable = u"The server's answer could not be read."_s;
        QTest::newRow("unreadable, no body")
            << u"Exception: Admin notices returned non-JSON."_s << unreadable;
        QTest::newRow("unreadable, a page")
            << u"Exception: Draft save returned non-JSON: <html><body>OK</body></html>"_s
            << unreadable;
        QTest::newRow("unreadable, several lines")
            << u"Exception: Login returned non-JSON: Bad\ngateway\n"_s << unreadable;
        QTest::newRow("unreadable, after a caller's prefix")
            << u"Save failed: Exception: Server returned non-JSON: Not Found"_s
            << u"Save failed: "_s + unreadable;
        // A parser's account of a reply it could not read is for the log too.
        QTest::newRow("a decoder's message")
            << u"FormatException: [json.exception.parse_error.101] parse error at line 1, column "
               u"1: attempting to parse an empty input"_s
            << unreadable;
        QTest::newRow("a decoder's message after a caller's prefix")
            << u"Unable to load recent dispatch audio: FormatException: the reply body is not "
               u"valid UTF-8."_s
            << u"Unable to load recent dispatch audio: "_s + unreadable;
        QTest::newRow("a decoder's bare message")
            << u"Counties failed: [json.exception.type_error.302] type must be string, but is "
               u"null"_s
            << u"Counties failed: "_s + unreadable;
    }
    void networkTermsInWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(inWords(text), shown);
    }
};

QTEST_MAIN(TestErrorTexts)
#include "test_error_texts.moc"
