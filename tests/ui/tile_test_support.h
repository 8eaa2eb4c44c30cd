#pragma once

#include "support/fake_backend.h"
#include "ui/tile_layer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Small PNG tiles served by the fake backend under "/tiles", and a disk cache of the test's own.
namespace TileTest {

inline QByteArray png(const QColor& color, int side = TileMath::kTileSize)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString path(const TileMath::TileId& tile)
{
    return QStringLiteral("/tiles/%1/%2/%3.png").arg(tile.z).arg(tile.x).arg(tile.y);
}

inline ScriptedReply tileReply(const QColor& color, int status = 200,
                               const QByteArray& cacheControl = "max-age=3600")
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "image/png"}, {"Cache-Control", cacheControl}};
    reply.body = png(color);
    return reply;
}

inline ScriptedReply statusReply(int status)
{
    return ScriptedReply::text("busy", status, "text/plain");
}

// Points new layers at the server and gives them an empty disk cache.
struct TileServer {
    FakeBackend backend;
    QTemporaryDir cacheRoot;
    int cacheGeneration = 0;

    TileServer()
    {
        TileLayer::setDefaultBaseUrl(QUrl(backend.origin() + QStringLiteral("/tiles")));
    }
    ~TileServer()
    {
        TileLayer::setDefaultBaseUrl(QUrl());
        // The tile manager lives to the end of the process: its kept-alive connections are
        // closed here, while the network thread can still finish with them, rather than at
        // exit, where a late socket error would race the process's own teardown.
        TileLayer::network().clearConnectionCache();
        QTest::qWait(100);
    }
    void freshDiskCache()
    {
        TileLayer::configureDiskCache(cacheRoot.filePath(QString::number(++cacheGeneration)));
    }
    // Every tile of the list answered with one colour.
    void serve(const QList<TileMath::TileId>& tiles, const QColor& color)
    {
        for (const TileMath::TileId& tile : tiles) {
            backend.on("GET", path(tile), tileReply(color));
        }
    }
    int requestsFor(const TileMath::TileId& tile) const
    {
        return int(backend.requestsTo(path(tile)).size());
    }
};

} // namespace TileTest
