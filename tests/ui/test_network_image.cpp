#include "ui/network_image.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(NetworkImage::State)

class TestNetworkImage : public QObject {
    Q_OBJECT

    QHttpServer m_server;
    quint16 m_port = 0;
    int m_requests = 0;

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_server.route(QStringLiteral("/img.png"), [this, png]() {
            ++m_requests;
            return QHttpServerResponse(QByteArray("image/png"), png);
        });
        m_server.route(QStringLiteral("/other.png"), [this, png]() {
            ++m_requests;
            return QHttpServerResponse(QByteArray("image/png"), png);
        });
        m_server.route(QStringLiteral("/broken"), [this]() {
            ++m_requests;
            return QHttpServerResponse(QByteArray("text/plain"), QByteArray("not an image"));
        });
        m_server.route(QStringLiteral("/missing.png"), [this]() {
            ++m_requests;
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        NetworkImage::clearCache();
        m_requests = 0;
    }

    void loadsThenServesFromTheCache()
    {
        NetworkImage first;
        QSignalSpy states(&first, &NetworkImage::stateChanged);
        first.setUrl(url(QStringLiteral("/img.png")));
        QCOMPARE(first.state(), NetworkImage::State::Loading);
        QTRY_COMPARE(first.state(), NetworkImage::State::Loaded);
        QCOMPARE(first.image().size(), QSize(40, 20));
        QVERIFY(NetworkImage::isCached(url(QStringLiteral("/img.png"))));

        NetworkImage second;
        second.setUrl(url(QStringLiteral("/img.png")));
        QCOMPARE(second.state(), NetworkImage::State::Loaded); // at once, no request
        QCOMPARE(m_requests, 1);
    }

    // The splash shows one photo in two widgets; they share one download, and so does a
    // failure. A widget gone while waiting takes nothing with it.
    void widgetsAskingAtOnceShareOneDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<NetworkImage::State>("state");
        QTest::newRow("image") << "/img.png" << NetworkImage::State::Loaded;
        QTest::newRow("404") << "/missing.png" << NetworkImage::State::Failed;
    }
    void widgetsAskingAtOnceShareOneDownload()
    {
        QFETCH(QString, path);
        QFETCH(NetworkImage::State, state);
        NetworkImage blurred;
        NetworkImage sharp;
        auto* gone = new NetworkImage;
        blurred.setBlurRadius(4);
        for (NetworkImage* image : {&blurred, &sharp, gone}) {
            image->setUrl(url(path));
            QCOMPARE(image->state(), NetworkImage::State::Loading);
        }
        delete gone;
        QTRY_COMPARE(sharp.state(), state);
        QTRY_COMPARE(blurred.state(), state);
        QCOMPARE(sharp.image().size(), blurred.image().size());
        QTest::qWait(50);
        QCOMPARE(m_requests, 1);
    }

    void failuresShowThePlaceholder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not an image") << "/broken";
        QTest::newRow("404") << "/missing.png";
    }
    void failuresShowThePlaceholder()
    {
        QFETCH(QString, path);
        NetworkImage image;
        image.setUrl(url(path));
        QTRY_COMPARE(image.state(), NetworkImage::State::Failed);
        QVERIFY(image.image().isNull());
        QVERIFY(!NetworkImage::isCached(url(path)));
    }

    void onlyTheLatestAddressCounts()
    {
        NetworkImage image;
        image.setUrl(url(QStringLiteral("/broken")));
        image.setUrl(url(QStringLiteral("/other.png")));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        QTRY_COMPARE(m_requests, 2);
        QTest::qWait(30);
        QCOMPARE(image.state(), NetworkImage::State::Loaded);
        QCOMPARE(image.url(), url(QStringLiteral("/other.png")));
    }

    void widgetGoneBeforeTheReplyIsNotTouched()
    {
        auto* image = new NetworkImage;
        image->setUrl(url(QStringLiteral("/img.png")));
        delete image;
        QTRY_COMPARE(m_requests, 1);
        // The reply lands in the cache without a widget to show it; ASan reports any other use.
        QTRY_VERIFY(NetworkImage::isCached(url(QStringLiteral("/img.png"))));
    }

    void blurredImageIsDrawn()
    {
        NetworkImage image;
        image.resize(80, 40);
        image.setBlurRadius(6);
        image.setUrl(url(QStringLiteral("/img.png")));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        const QImage shot = image.grab().toImage();
        // Red in the middle; the blur softens the edges towards transparency.
        QCOMPARE(QColor(shot.pixel(40, 20)).red() > 200, true);
    }

    void fitPlacesTheImage_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<QRectF>("expected");
        // A 40×20 image in a 100×100 area.
        QTest::newRow("cover fills and overflows")
            << int(NetworkImage::Fit::Cover) << QRectF(-50, 0, 200, 100);
        QTest::newRow("contain fits inside")
            << int(NetworkImage::Fit::Contain) << QRectF(0, 25, 100, 50);
    }
    void fitPlacesTheImage()
    {
        QFETCH(int, fit);
        QFETCH(QRectF, expected);
        QCOMPARE(NetworkImage::targetRect(QSizeF(40, 20), QRectF(0, 0, 100, 100),
                                          NetworkImage::Fit(fit)),
                 expected);
    }
};

QTEST_MAIN(TestNetworkImage)
#include "test_network_image.moc"
