#pragma once

#include "ui/tile_math.h"

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>

class QNetworkAccessManager;

// The raster tiles of a map view: fetched from the tile server at "/{z}/{x}/{y}.png" with the
// map's own User-Agent, kept decoded in a bounded memory cache over Qt's disk cache (which
// follows the server's cache headers), decoded off the UI thread. A reply of 503 is asked again
// after 500, 750 and 1125 ms; any other failure marks the tile failed until the view asks for it
// again after it has left the view.
class TileLayer : public QObject {
    Q_OBJECT
public:
    enum class TileState { Absent, Loading, Ready, Failed };

    static constexpr qint64 kDefaultMemoryBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kDefaultDiskBytes = 200LL * 1024 * 1024;
    static constexpr qint64 kMaxTileBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kFadeIn{100};
    static constexpr std::chrono::seconds kTileTimeout{20};
    static constexpr int kRetriesOn503 = 3;

    // `userAgentId`: the reverse-domain identifier of the screen's program part, sent in
    // parentheses after the component's name.
    explicit TileLayer(QString userAgentId, QObject* parent = nullptr);
    ~TileLayer() override;

    // The tile server of layers made from now on: the build's unless changed (tests point it
    // at a loopback server); an empty address restores the build's.
    static QUrl defaultBaseUrl();
    static void setDefaultBaseUrl(const QUrl& base);
    static QString componentName();
    static QByteArray userAgentFor(const QString& userAgentId);
    // The wait before the retry of this index (0, 1, 2) of a tile answered with 503.
    static std::chrono::milliseconds retryDelay(int index);

    void setBaseUrl(const QUrl& base);
    QUrl baseUrl() const { return m_base; }
    QUrl tileUrl(const TileMath::TileId& tile) const;
    QByteArray userAgent() const { return m_userAgent; }

    void setMemoryLimit(qint64 bytes);
    qint64 memoryLimit() const { return m_images.maxCost(); }
    qint64 memoryUsed() const { return m_images.totalCost(); }

    // The tiles the view shows now. Starts what is neither held, under way nor failed; a failed
    // tile that is no longer shown may be asked for again later.
    void setWanted(const QList<TileMath::TileId>& tiles);

    TileState state(const TileMath::TileId& tile) const;
    // The decoded tile, or nullptr; valid until the layer is next changed.
    const QImage* image(const TileMath::TileId& tile) const;
    // 0 … 1 over the fade-in after the tile arrived.
    qreal opacity(const TileMath::TileId& tile) const;
    bool isFading() const;
    int inFlight() const { return m_loading.size(); }
    // Forgets every decoded tile (the disk cache keeps its copies).
    void clearMemory();

    // The network manager of every tile layer, with its disk cache; it ends with the
    // application, aborting the requests still under way.
    static QNetworkAccessManager& network();
    // Moves the disk cache (tests point it at a temporary folder); `maxBytes` bounds it.
    static void configureDiskCache(const QString& directory, qint64 maxBytes = kDefaultDiskBytes);

Q_SIGNALS:
    void tileReady(const TileMath::TileId& tile);
    void tileFailed(const TileMath::TileId& tile);

private:
    struct Held {
        QImage image;
        qint64 arrivedMs = 0;
    };

    static QUrl& baseOverride();
    QCoro::Task<void> fetch(TileMath::TileId tile);
    void finish(const TileMath::TileId& tile, const QImage& image);

    QString m_userAgentId;
    QByteArray m_userAgent;
    QUrl m_base;
    // Cost in bytes of the decoded image.
    mutable QCache<TileMath::TileId, Held> m_images;
    QSet<TileMath::TileId> m_loading;
    QSet<TileMath::TileId> m_failed;
    QElapsedTimer m_clock;
    qint64 m_lastArrivalMs = -1;
};
