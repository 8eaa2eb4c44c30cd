/*
 * Runs TileLayer against a local scripted server and checks what it requests, keeps and shows. A
 * test scripts the replies for a tile's path, names the tiles in view with setWanted(), then waits
 * for the tile's state to become Ready or Failed; the server's request count tells whether an
 * answer came from the network or from a cache. One server serves the whole class, while its
 * replies and the disk cache are renewed before each test. Time is real except in the retry test,
 * which brings its own manual scheduler.
 */
#include "support/manual_scheduler.h"
#include "tile_test_support.h"
#include "ui/tile_layer.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace std::chrono_literals;
using TileMath::TileId;
using TileTest::path;

namespace {
// The permission bits of a folder, as ls shows them in octal.
int modeOf(const QString& path)
{
    // The mask 07777 keeps the setuid, setgid and sticky bits, so a folder with one of them set
    // does not compare equal to 0700. A path that cannot be read gives -1, which matches no mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TestTileLayer : public QObject {
    Q_OBJECT

    std::unique_ptr<TileTest::TileServer> m_server;
    FakeBackend& backend() { return m_server->backend; }

private Q_SLOTS:
    void initTestCase() { m_server = std::make_unique<TileTest::TileServer>(); }
    void cleanupTestCase() { m_server.reset(); }
    void init()
    {
        // Both resets matter to the counts: a reply scripted by one test, or a tile it left on
        // disk, could otherwise answer a request in the next.
        backend().reset();
        m_server->freshDiskCache();
    }

    // The address is the base and "/z/x/y.png"; the header names the component and the
    // caller's identifier; the picture arrives decoded.
    void requestsTheTileWithItsUserAgent()
    {
        const TileId tile{9, 144, 188};
        backend().on("GET", path(tile), TileTest::tileReply(Qt::red));
        TileLayer layer(QStringLiteral("org.example.maptest"));
        QCOMPARE(layer.tileUrl(tile).toString(), backend().origin() + path(tile));
        // The spy is attached before the tile is wanted, so the one arrival cannot slip past it.
        QSignalSpy ready(&layer, &TileLayer::tileReady);
        layer.setWanted({tile});
        // Read with no event loop turn in between: setWanted() itself puts the tile into Loading.
        QCOMPARE(layer.state(tile), TileLayer::TileState::Loading);
        QTRY_COMPARE(layer.state(tile), TileLayer::TileState::Ready);
        QCOMPARE(ready.size(), 1);

        const QList<RecordedRequest> sent = backend().requestsTo(path(tile));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().header("User-Agent"),
                 QByteArray("NelvoTileMap/1.0 (org.example.maptest)"));
        const QImage* image = layer.image(tile);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(256, 256));
        QCOMPARE(QColor(image->pixel(128, 128)), QColor(Qt::red));
    }

    void baseWithTrailingSlash()
    {
        TileLayer layer(QStringLiteral("id"));
        // The base already ends in a slash, and the address must still have a single one before
        // the zoom.
        layer.setBaseUrl(QUrl(QStringLiteral("https://tiles.example.net/osm/")));
        QCOMPARE(layer.tileUrl({19, 150000, 190000}).toString(),
                 QStringLiteral("https://tiles.example.net/osm/19/150000/190000.png"));
    }

    // Only 503 is asked again, after 500, 750 and 1125 ms, at most three times.
    void retriesOnlyWhenBusy_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("ready");
        QTest::newRow("busy once") << QList<int>{503, 200} << true;
        QTest::newRow("busy three times") << QList<int>{503, 503, 503, 200} << true;
        QTest::newRow("busy four times gives up") << QList<int>{503, 503, 503, 503} << false;
        QTest::newRow("not found is final") << QList<int>{404} << false;
        QTest::newRow("server error is final") << QList<int>{500} << false;
        QTest::newRow("too many requests is final") << QList<int>{429} << false;
        QTest::newRow("busy then not found") << QList<int>{503, 404} << false;
    }
    void retriesOnlyWhenBusy()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, ready);
        const TileId tile{12, 1100, 1500};
        // Replies are queued rather than fixed, so the first request gets the first status, the
        // second the next, and so on.
        for (int status : statuses) {
            backend().enqueue("GET", path(tile),
                              status == 200 ? TileTest::tileReply(Qt::blue)
                                            : TileTest::statusReply(status));
        }
        // Made before the layer, so it outlives the layer and the retries it has waiting.
        ManualScheduler time;
        TileLayer layer(QStringLiteral("id"));
        layer.setWanted({tile});
        // Each wait is one and a half times the last: 500, then 750, then 1125 ms.
        const QList<std::chrono::milliseconds> delays{500ms, 750ms, 1125ms};
        // Here i is the number of requests sent so far. For 503, 404 the loop runs once, waiting
        // 500 ms before the second request; a list with a single status skips it and goes straight
        // to the final state.
        for (qsizetype i = 1; i < statuses.size(); ++i) {
            QTRY_COMPARE(time.pendingCount(), 1);
            QCOMPARE(time.nextDue(), delays[i - 1]);
            QCOMPARE(m_server->requestsFor(tile), int(i));
            // Stopping 1 ms short shows that the retry does not come early; the next step of 1 ms
            // makes it due.
            time.advance(delays[i - 1] - 1ms);
            QCOMPARE(m_server->requestsFor(tile), int(i));
            time.advance(1ms);
            QTRY_COMPARE(m_server->requestsFor(tile), int(i + 1));
        }
        const auto final = ready ? TileLayer::TileState::Ready : TileLayer::TileState::Failed;
        QTRY_COMPARE(layer.state(tile), final);
        // After a fourth 503, or any final status, no further retry may be waiting.
        QCOMPARE(time.pendingCount(), 0);
        QCOMPARE(m_server->requestsFor(tile), int(statuses.size()));
    }

    // A reply that is no picture, or one too large, fails the tile without a retry.
    void unusableRepliesFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not an image") << QByteArray("<html>oops</html>");
        QTest::newRow("larger than a tile may be") << QByteArray(2 * 1024 * 1024, 'x');
    }
    void unusableRepliesFail()
    {
        QFETCH(QByteArray, body);
        const TileId tile{5, 8, 11};
        // The reply has status 200 and is labelled image/png, so neither the status nor the type
        // can be what fails the tile; the body has to be.
        backend().on("GET", path(tile), ScriptedReply::text(body, 200, "image/png"));
        TileLayer layer(QStringLiteral("id"));
        QSignalSpy failed(&layer, &TileLayer::tileFailed);
        layer.setWanted({tile});
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(layer.state(tile), TileLayer::TileState::Failed);
        QVERIFY(!layer.image(tile));
        QCOMPARE(m_server->requestsFor(tile), 1);
    }

    // A failed tile is not asked for again while it stays in view; once it has left the view
    // it is asked for when it comes back.
    void failedTileStaysFailedWhileShown()
    {
        const TileId tile{6, 17, 23};
        const TileId other{6, 18, 23};
        backend().on("GET", path(tile), TileTest::statusReply(404));
        backend().on("GET", path(other), TileTest::tileReply(Qt::green));
        TileLayer layer(QStringLiteral("id"));
        layer.setWanted({tile});
        QTRY_COMPARE(layer.state(tile), TileLayer::TileState::Failed);
        // The wanted set changes but still contains the failed tile. Waiting for the other tile
        // proves that the layer acted on the new set, so the count of 1 below is meaningful.
        layer.setWanted({tile, other});
        QTRY_COMPARE(layer.state(other), TileLayer::TileState::Ready);
        QCOMPARE(m_server->requestsFor(tile), 1);

        // Leaving the set for a single call is enough to forget the failure. The reply is then
        // changed to a picture, so that the second request can succeed.
        layer.setWanted({other});
        backend().on("GET", path(tile), TileTest::tileReply(Qt::green));
        layer.setWanted({tile, other});
        QTRY_COMPARE(layer.state(tile), TileLayer::TileState::Ready);
        QCOMPARE(m_server->requestsFor(tile), 2);
        QCOMPARE(m_server->requestsFor(other), 1); // held in memory
    }

    // A second layer (a page built again, the program started again) finds the tile in the
    // disk cache while the server's cache headers allow it.
    void diskCacheFollowsCacheHeaders_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<int>("requests");
        QTest::newRow("fresh for an hour") << QByteArray("max-age=3600") << 1;
        QTest::newRow("not to be stored") << QByteArray("no-store") << 2;
        QTest::newRow("already stale") << QByteArray("max-age=0, must-revalidate") << 2;
    }
    void diskCacheFollowsCacheHeaders()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(int, requests);
        const TileId tile{10, 287, 376};
        backend().on("GET", path(tile), TileTest::tileReply(Qt::yellow, 200, cacheControl));
        {
            // The block destroys the first layer and the pictures it held in memory, leaving the
            // disk and the server as the sources for the second.
            TileLayer first(QStringLiteral("id"));
            first.setWanted({tile});
            QTRY_COMPARE(first.state(tile), TileLayer::TileState::Ready);
        }
        TileLayer second(QStringLiteral("id"));
        second.setWanted({tile});
        QTRY_COMPARE(second.state(tile), TileLayer::TileState::Ready);
        QCOMPARE(QColor(second.image(tile)->pixel(3, 3)), QColor(Qt::yellow));
        // A count of 1 means the second layer was served from disk; 2 means it had to go to the
        // server again.
        QCOMPARE(m_server->requestsFor(tile), requests);
    }

    // The cache holds where the user looked on the map: every folder of it is the user's alone,
    // the ones it is made in as well, and one an earlier version left open is closed.
    void diskCacheFoldersAreTheUsersAlone_data()
    {
        QTest::addColumn<bool>("leftOpen"); // the cache's folders 0755 from before
        QTest::newRow("first start") << false;
        QTest::newRow("folders left open") << true;
    }
    void diskCacheFoldersAreTheUsersAlone()
    {
        QFETCH(bool, leftOpen);
        QTemporaryDir home;
        // On a first start neither share nor the folder below it exists, so preparing the cache
        // has to create the levels above it as well.
        const QString made = home.filePath(QStringLiteral("share/nelvo"));
        const QString cache = made + QStringLiteral("/tile-cache");
        if (leftOpen) {
            QVERIFY(QDir().mkpath(cache + QStringLiteral("/data8/3")));
            for (const QString& folder : {made, cache, cache + QStringLiteral("/data8"),
                                          cache + QStringLiteral("/data8/3")}) {
                // Qt's permission flags use one hex digit each for owner, user, group and others,
                // so 0x7755 gives the folder mode 0755 on disk.
                QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
            }
        }
        const TileId tile{11, 600, 700};
        backend().on("GET", path(tile), TileTest::tileReply(Qt::green, 200, "max-age=3600"));
        // A static setting, so it has to be in place before the layer is made, and it replaces the
        // cache that init() set up.
        TileLayer::configureDiskCache(cache);
        TileLayer layer(QStringLiteral("id"));
        layer.setWanted({tile});
        QTRY_COMPARE(layer.state(tile), TileLayer::TileState::Ready);

        QStringList folders{cache};
        // In the other row these folders already existed, so their 0755 is left alone and not
        // checked.
        if (!leftOpen) {
            // Folders above the cache that existed before it are not the program's to change.
            folders << home.filePath(QStringLiteral("share")) << made;
        }
        // Walks every level and includes hidden folders, so one that was left open deep inside is
        // found too.
        QDirIterator inside(cache, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
        while (inside.hasNext()) {
            folders << inside.next();
        }
        // Guards against an empty walk: with just the cache folder in the list, the loop below
        // would pass without having checked the layout inside.
        QVERIFY2(folders.size() > 10, qPrintable(folders.join(u' '))); // the cache's own layout
        for (const QString& folder : folders) {
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder + QStringLiteral(": ") +
                                                        QString::number(modeOf(folder), 8)));
        }
    }

    // The decoded tiles kept in memory stay within their limit; the oldest go first.
    void memoryCacheIsBounded()
    {
        const QList<TileId> tiles{{4, 1, 1}, {4, 2, 1}, {4, 3, 1}};
        m_server->serve(tiles, Qt::cyan);
        TileLayer layer(QStringLiteral("id"));
        // A decoded tile takes four bytes a pixel: 256 * 256 * 4 = 262144 bytes. The limit is set
        // to two of them, 524288, so the third tile has to push one out.
        const qint64 oneTile = 256 * 256 * 4;
        layer.setMemoryLimit(2 * oneTile);
        for (const TileId& tile : tiles) {
            // One tile is wanted at a time, so the earlier ones are out of view and may be
            // dropped. After the third, the first is Absent and the memory holds exactly two.
            layer.setWanted({tile});
            QTRY_COMPARE(layer.state(tile), TileLayer::TileState::Ready);
        }
        QCOMPARE(layer.memoryUsed(), 2 * oneTile);
        QCOMPARE(layer.state(tiles[0]), TileLayer::TileState::Absent);
        QCOMPARE(layer.state(tiles[2]), TileLayer::TileState::Ready);
    }

    // A tile appears over 100 ms instead of at once.
    void newTileFadesIn()
    {
        const TileId tile{3, 2, 3};
        backend().on("GET", path(tile), TileTest::tileReply(Qt::magenta));
        TileLayer layer(QStringLiteral("id"));
        // Stands for "not arrived yet"; an opacity is not negative, so the wait below ends with
        // the first arrival.
        qreal atArrival = -1;
        // The opacity is read inside the signal, at the moment of arrival. Read after the wait, it
        // could already be well into the fade.
        connect(&layer, &TileLayer::tileReady, this,
                [&](const TileId& ready) { atArrival = layer.opacity(ready); });
        layer.setWanted({tile});
        QTRY_VERIFY(atArrival >= 0);
        // A bound and not an exact 0, since a little time may pass between the start of the fade
        // and the reading.
        QVERIFY(atArrival < 0.5);
        QTRY_COMPARE(layer.opacity(tile), 1.0);
        QVERIFY(!layer.isFading());
    }

    void noRequestBeyondZoom19()
    {
        TileLayer layer(QStringLiteral("id"));
        // Zoom 20 is one past the last level that is requested. The tile is ignored rather than
        // failed: nothing is in flight right after the call, and its state stays Absent.
        layer.setWanted({{20, 1, 1}});
        QCOMPARE(layer.inFlight(), 0);
        QCOMPARE(layer.state({20, 1, 1}), TileLayer::TileState::Absent);
    }
};

QTEST_MAIN(TestTileLayer)
#include "test_tile_layer.moc"
