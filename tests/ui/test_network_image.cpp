#include "ui/network_image.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#define NELVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NELVO_SANITIZED 1
#endif
#endif

Q_DECLARE_METATYPE(NetworkImage::State)

namespace {

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// CPU time of the calling thread, so that a loaded machine's waits do not count as work.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The longest stretch of work on the window's thread between two turns of its event loop, while
// this lives: a timer that fires at every turn notes the thread's time spent since the last.
class TurnWatch {
public:
    TurnWatch()
    {
        m_last = threadCpuMs();
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = threadCpuMs();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

// Pixels along row `y` of `shot`, within `reach` of its middle, that are neither of the two
// colours on either side of an edge there between red and blue: none for a hard edge, more the
// softer it is. The blur also fades the image's own edges into the background; those lie
// further out.
int pixelsBetweenRedAndBlue(const QImage& shot, int y, int reach)
{
    int between = 0;
    const int middle = shot.width() / 2;
    for (int x = qMax(0, middle - reach); x < qMin(shot.width(), middle + reach); ++x) {
        const int red = qRed(shot.pixel(x, y));
        between += red > 25 && red < 230 ? 1 : 0;
    }
    return between;
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// The widest difference in any channel between two shots of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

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
        // Red on the left half, blue on the right: one sharp edge down the middle, far from the
        // sides.
        QImage halves(300, 60, QImage::Format_RGB32);
        halves.fill(Qt::red);
        QPainter(&halves).fillRect(150, 0, 150, 60, Qt::blue);
        m_server.route(QStringLiteral("/halves.png"), [this, halves = pngBytes(halves)]() {
            ++m_requests;
            return QHttpServerResponse(QByteArray("image/png"), halves);
        });
        // A photo far larger than any screen: green, with shapes so that it is not all one run.
        QImage large(4000, 3000, QImage::Format_RGB32);
        large.fill(QColor(20, 160, 60));
        {
            QPainter painter(&large);
            for (int i = 0; i < 40; ++i) {
                painter.fillRect(i * 97, (i * 61) % 2800, 180, 200, QColor(10, 90 + i, 40));
            }
        }
        m_server.route(QStringLiteral("/large.png"), [this, large = pngBytes(large)]() {
            ++m_requests;
            return QHttpServerResponse(QByteArray("image/png"), large);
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

    // Decoding a photo larger than the screen and blurring it take far longer than a frame; the
    // window's thread keeps turning meanwhile.
    void largeImageLoadsWhileTheWindowKeepsTurning_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::newRow("sharp") << qreal(0);
        QTest::newRow("blurred") << qreal(22);
    }
    void largeImageLoadsWhileTheWindowKeepsTurning()
    {
        QFETCH(qreal, radius);
        NetworkImage image;
        image.resize(480, 300);
        image.setBlurRadius(radius);
        image.show();
        QVERIFY(QTest::qWaitForWindowExposed(&image));
        double longest = 0;
        {
            TurnWatch watch;
            image.setUrl(url(QStringLiteral("/large.png")));
            QTRY_COMPARE_WITH_TIMEOUT(image.state(), NetworkImage::State::Loaded, 30000);
            QTest::qWait(50);
            longest = watch.longestMs();
        }
        QCOMPARE(image.image().size(), QSize(4000, 3000));
        // What is drawn is the photo's green, blurred or not.
        const QImage shot = image.grab().toImage();
        const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
        QVERIFY2(qGreen(middle) > 120 && qRed(middle) < 60, qPrintable(QColor(middle).name()));
        qInfo("longest turn while loading: %.1f ms", longest);
#ifndef NELVO_SANITIZED
        // Decoded and blurred on the window's thread, this photo held it for about half a second.
        QVERIFY2(longest < 40, qPrintable(QStringLiteral("longest turn %1 ms").arg(longest)));
#endif
    }

    // What is drawn across a sharp edge: a hard step without a blur, a soft one as wide as the
    // radius asks with it.
    void blurSoftensTheDrawnEdges_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<int>("fewest");
        QTest::addColumn<int>("most");
        QTest::newRow("sharp") << qreal(0) << 0 << 0;
        QTest::newRow("radius 4") << qreal(4) << 3 << 8;
        QTest::newRow("radius 12") << qreal(12) << 11 << 21;
        QTest::newRow("radius 22") << qreal(22) << 21 << 37;
    }
    void blurSoftensTheDrawnEdges()
    {
        QFETCH(qreal, radius);
        QFETCH(int, fewest);
        QFETCH(int, most);
        NetworkImage image;
        image.resize(300, 60);
        image.setBlurRadius(radius);
        image.setUrl(url(QStringLiteral("/halves.png")));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        const QImage shot = image.grab().toImage();
        const int between = pixelsBetweenRedAndBlue(shot, 30, 60);
        QVERIFY2(between >= fewest && between <= most,
                 qPrintable(QStringLiteral("%1 pixels between").arg(between)));
        // Away from the edge the colours are the image's own.
        const int away = qRound(radius * 1.5) + 3;
        QVERIFY2(isRed(shot.pixel(150 - away, 30)),
                 qPrintable(QColor(shot.pixel(150 - away, 30)).name()));
        QVERIFY(qBlue(shot.pixel(149 + away, 30)) > 200 && qRed(shot.pixel(149 + away, 30)) < 30);
    }

    // After a resize the blur is made again for the new size; until it lands the one before is
    // drawn scaled, never the placeholder.
    void resizedBlurSettlesToTheNewSize_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::newRow("grown") << QList<QSize>{QSize(120, 60), QSize(360, 180)};
        QTest::newRow("shrunk") << QList<QSize>{QSize(360, 180), QSize(120, 60)};
        QList<QSize> dragged{QSize(120, 60)};
        for (int width = 130; width <= 300; width += 10) {
            dragged.append(QSize(width, width / 2));
        }
        QTest::newRow("edge dragged") << dragged;
    }
    void resizedBlurSettlesToTheNewSize()
    {
        QFETCH(QList<QSize>, sizes);
        const QSize last = sizes.last();
        NetworkImage image;
        image.resize(sizes.first());
        image.setBlurRadius(8);
        image.setUrl(url(QStringLiteral("/halves.png")));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        for (const QSize& size : sizes.mid(1)) {
            image.resize(size);
            // Drawn in the same turn as the resize, before any blur for it can land.
            const QImage shot = image.grab().toImage();
            QCOMPARE(shot.size(), size);
            QVERIFY2(isRed(shot.pixel(size.width() / 4, size.height() / 2)),
                     qPrintable(QColor(shot.pixel(size.width() / 4, size.height() / 2)).name()));
            QVERIFY(qBlue(shot.pixel(size.width() * 3 / 4, size.height() / 2)) > 200);
            QCoreApplication::processEvents();
        }
        // Settled, it draws what a widget made at that size draws.
        NetworkImage fresh;
        fresh.resize(last);
        fresh.setBlurRadius(8);
        fresh.setUrl(url(QStringLiteral("/halves.png")));
        QTRY_COMPARE(fresh.state(), NetworkImage::State::Loaded);
        const QImage expected = fresh.grab().toImage();
        const int between = pixelsBetweenRedAndBlue(expected, last.height() / 2, 40);
        QVERIFY2(between >= 7 && between <= 14, qPrintable(QString::number(between)));
        QTRY_VERIFY_WITH_TIMEOUT(largestDifference(image.grab().toImage(), expected) <= 2, 10000);
    }

    // The address changes while the one before is still being decoded or blurred: what is shown
    // in the end is the latest address's image, and stays so once the earlier work lands.
    void latestAddressWinsOverWorkInFlight_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstCached");
        QTest::newRow("while decoding") << "/large.png" << false;
        QTest::newRow("while blurring") << "/large.png" << true;
    }
    void latestAddressWinsOverWorkInFlight()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstCached);
        if (firstCached) {
            NetworkImage loader;
            loader.setUrl(url(first));
            QTRY_COMPARE_WITH_TIMEOUT(loader.state(), NetworkImage::State::Loaded, 30000);
        }
        NetworkImage image;
        image.resize(200, 100);
        image.setBlurRadius(22);
        image.setUrl(url(first));
        QCOMPARE(image.state(), NetworkImage::State::Loading);
        if (!firstCached) {
            QTRY_COMPARE(m_requests, 1);
        }
        image.setUrl(url(QStringLiteral("/other.png")));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        // The earlier image is decoded and blurred meanwhile; none of it is shown.
        QTRY_VERIFY_WITH_TIMEOUT(NetworkImage::isCached(url(first)), 30000);
        QTest::qWait(300);
        QCOMPARE(image.state(), NetworkImage::State::Loaded);
        QCOMPARE(image.url(), url(QStringLiteral("/other.png")));
        QCOMPARE(image.image().size(), QSize(40, 20));
        const QImage shot = image.grab().toImage();
        QVERIFY2(isRed(shot.pixel(100, 50)), qPrintable(QColor(shot.pixel(100, 50)).name()));
    }

    // A widget gone while its image is decoded or blurred is not touched when that work lands
    // (the sanitizer build reports any use); the image still reaches the cache.
    void widgetGoneWhileWorkIsInFlight_data()
    {
        QTest::addColumn<bool>("cachedFirst");
        QTest::addColumn<bool>("resized");
        QTest::newRow("decoding") << false << false;
        QTest::newRow("blurring before it shows") << true << false;
        QTest::newRow("blurring after a resize") << true << true;
    }
    void widgetGoneWhileWorkIsInFlight()
    {
        QFETCH(bool, cachedFirst);
        QFETCH(bool, resized);
        const QUrl address = url(QStringLiteral("/large.png"));
        if (cachedFirst) {
            NetworkImage loader;
            loader.setUrl(address);
            QTRY_COMPARE_WITH_TIMEOUT(loader.state(), NetworkImage::State::Loaded, 30000);
        }
        const QPointer image = new NetworkImage;
        image->resize(400, 250);
        image->setBlurRadius(22);
        image->setUrl(address);
        if (resized) {
            QTRY_COMPARE(image->state(), NetworkImage::State::Loaded);
            image->resize(800, 500);
            QCOMPARE(image->grab().size(), QSize(800, 500));
        } else if (!cachedFirst) {
            QTRY_COMPARE(m_requests, 1);
        }
        delete image;
        QTRY_VERIFY_WITH_TIMEOUT(NetworkImage::isCached(address), 30000);
        QTest::qWait(300);
        // Still shown as ever to a widget that asks next.
        NetworkImage next;
        next.resize(40, 30);
        next.setUrl(address);
        QCOMPARE(next.state(), NetworkImage::State::Loaded);
        QVERIFY(qGreen(next.grab().toImage().pixel(20, 15)) > 120);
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
