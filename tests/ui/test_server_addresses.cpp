// Addresses a server chose (a photo, a clip, any request) are fetched only over http and https:
// file:, qrc:, data: and the rest are refused before anything is opened, by every loader.
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/web_audio.h"
#include "support/await.h"
#include "support/fake_plugins.h"
#include "ui/network_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

Q_DECLARE_METATYPE(NetworkImage::State)

namespace {
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
} // namespace

class TestServerAddresses : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // FILE and FIFO stand for a readable image file and a named pipe nobody writes to: opening
    // the pipe would block the UI thread for good.
    QUrl address(QString text) const
    {
        text.replace(QStringLiteral("FILE"), m_dir.filePath(QStringLiteral("photo.png")))
            .replace(QStringLiteral("FIFO"), m_dir.filePath(QStringLiteral("pipe")));
        return QUrl(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile photo(m_dir.filePath(QStringLiteral("photo.png")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write(pngBytes());
        photo.close();
        QCOMPARE(
            ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
            0);
    }

    void addressesThatAreNotWebAreRefused_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("address");
        const auto dataImage =
            QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64());
        for (const char* loader : {"image", "audio", "request"}) {
            const QString l = QString::fromLatin1(loader);
            QTest::newRow(qPrintable(l + QStringLiteral(" file:")))
                << l << QStringLiteral("file://FILE");
            QTest::newRow(qPrintable(l + QStringLiteral(" FIFO")))
                << l << QStringLiteral("file://FIFO");
            QTest::newRow(qPrintable(l + QStringLiteral(" data:"))) << l << dataImage;
            QTest::newRow(qPrintable(l + QStringLiteral(" qrc:")))
                << l << QStringLiteral("qrc:/photo.png");
            QTest::newRow(qPrintable(l + QStringLiteral(" ftp:")))
                << l << QStringLiteral("ftp://127.0.0.1/a");
            QTest::newRow(qPrintable(l + QStringLiteral(" relative")))
                << l << QStringLiteral("photo.png");
        }
    }
    void addressesThatAreNotWebAreRefused()
    {
        QFETCH(QString, loader);
        QFETCH(QString, address);
        const QUrl url = this->address(address);
        if (loader == QStringLiteral("image")) {
            NetworkImage::clearCache();
            NetworkImage image;
            image.setUrl(url);
            QTRY_VERIFY(image.state() != NetworkImage::State::Loading);
            QVERIFY(image.image().isNull());
            QVERIFY(!NetworkImage::isCached(url));
        } else if (loader == QStringLiteral("audio")) {
            // The door every screen's player comes through: the application entry wraps the
            // host's factory this way before it hands it to the world.
            auto fake = std::make_shared<FakeAudioPlayerFactory>();
            auto player = webAudioOnly(fake)->createPlayer();
            QStringList errors;
            player->setOnError([&errors](const QString& m) { errors << m; });
            player->play(url, QStringLiteral("audio/mpeg"));
            QTRY_COMPARE(errors, QStringList{Http::notAWebAddressText()});
            for (const auto& call : fake->player(0)->log()->commands) {
                QVERIFY2(call.action != QStringLiteral("play"), qPrintable(call.url.toString()));
            }
            // A web address still plays.
            const QUrl web(QStringLiteral("https://cdn.example.net/a.mp3"));
            player->play(web, QStringLiteral("audio/mpeg"));
            QCOMPARE(fake->player(0)->log()->commands.back().action, QStringLiteral("play"));
            QCOMPARE(fake->player(0)->log()->commands.back().url, web);
        } else {
            HttpRequest request;
            request.url = url;
            QString failure;
            try {
                awaitTask(Http::send(request));
            } catch (const TransportError& e) {
                failure = e.message();
            }
            QCOMPARE(failure, Http::notAWebAddressText());
        }
    }
};

QTEST_MAIN(TestServerAddresses)
#include "test_server_addresses.moc"
