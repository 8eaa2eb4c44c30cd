// Real playback on an incident detail page: the audio plug-in's own player plays a short MP3
// served from loopback through the dispatch-audio script, asked for the raw stream, and the row
// reads "Play" again when the clip has ended; a clip whose server never answers shows that it
// loads, then says in a sentence that it did not come.
#include "audio_playback/audio_playback_implementation.h"
#include "incident_world.h"
#include "incidents/incident_detail.h"
#include "platform/web_audio.h"
#include "support/audio_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QLibrary>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace IncidentTest;
using WidgetHelpers::button;

class TestDetailPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_audio.route(u"/v2/da.php"_s, [this](const QHttpServerRequest& request) {
            m_rawValues << QUrlQuery(request.url()).queryItemValue(u"raw"_s);
            return QHttpServerResponse("audio/mpeg", mp3Silence(15));
        });
        const quint16 port = m_audio.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        m_base = u"http://127.0.0.1:"_s + QString::number(port);
    }

    void playsToTheEnd()
    {
        IncidentWorld w;
        w.world.audio = webAudioOnly(realPlayerFactory());
        IncidentWorld::signIn(2);
        json record = {
            {"incident",
             {{"id", 501},
              {"audio_attachments",
               {{{"id", 7},
                 {"label", "Tones"},
                 {"audio_url", (m_base + u"/v2/da.php?id=7&raw=0"_s).toStdString()}}}}}}};
        w.backend.onJson("GET", u"/v2/incident.php"_s, record);
        RecentIncidentDetailPage::Options options;
        options.incident.id = 501;
        const QPointer page = new RecentIncidentDetailPage(w.services(), options);
        w.nav->push(page);
        QTRY_VERIFY(card(page, u"Attached Dispatch Audio"_s));
        QVERIFY(page);
        button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s)->click();
        QVERIFY(button(card(page, u"Attached Dispatch Audio"_s), u"Stop"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!m_rawValues.isEmpty(), 10000);
        QCOMPARE(m_rawValues.first(), u"1"_s);
        // The clip ends by itself: the row offers Play again, no error is shown.
        QTRY_VERIFY_WITH_TIMEOUT(button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s),
                                 15000);
        QCOMPARE(WidgetHelpers::labelTexts(card(page, u"Attached Dispatch Audio"_s)),
                 (QStringList{u"Attached Dispatch Audio"_s, u"Tones"_s}));
    }

    void clipThatNeverComesSaysSo()
    {
        // Connections are taken by the system and never read: a server that never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        IncidentWorld w;
        w.world.audio = webAudioOnly(realPlayerFactory());
        IncidentWorld::signIn(2);
        const QString address =
            u"http://127.0.0.1:%1/v2/da.php?id=8&raw=1"_s.arg(silent.serverPort());
        json record = {
            {"incident",
             {{"id", 502},
              {"audio_attachments",
               {{{"id", 8}, {"label", "Tones"}, {"audio_url", address.toStdString()}}}}}}};
        w.backend.onJson("GET", u"/v2/incident.php"_s, record);
        RecentIncidentDetailPage::Options options;
        options.incident.id = 502;
        const QPointer page = new RecentIncidentDetailPage(w.services(), options);
        w.nav->push(page);
        QTRY_VERIFY(card(page, u"Attached Dispatch Audio"_s));
        QVERIFY(page);
        button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s)->click();
        const auto shown = [&] {
            return WidgetHelpers::labelTexts(card(page, u"Attached Dispatch Audio"_s));
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(u"Loading audio\u2026"_s), 5000);
        QVERIFY(button(card(page, u"Attached Dispatch Audio"_s), u"Stop"_s));
        // Given up, it says so in words of its own, never the media framework's; Play again.
        QTRY_VERIFY_WITH_TIMEOUT(button(card(page, u"Attached Dispatch Audio"_s), u"Play"_s),
                                 30000);
        const QStringList texts = shown();
        QVERIFY2(texts.contains(kClipDidNotCome), qPrintable(texts.join(u" | "_s)));
        QVERIFY(!texts.contains(u"Loading audio\u2026"_s));
        QVERIFY(!texts.join(u' ').contains(u"Stream"_s));
    }

private:
    static inline const QString kClipDidNotCome =
        u"The audio did not come in time. Try Play again, or Open it."_s;
    QHttpServer m_audio;
    QString m_base;
    QStringList m_rawValues;
};

int main(int argc, char** argv)
{
    NullSoundServer sound;
    if (!sound.start()) {
        return 1;
    }
    QApplication app(argc, argv);
    TestDetailPlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_detail_playback.moc"
