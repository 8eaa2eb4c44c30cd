#include "ui/tile_layer.h"

#include "build_info.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using TileMath::TileId;

namespace {

QNetworkDiskCache* makeDiskCache(const QString& directory, qint64 maxBytes)
{
    // The cache lays out its own folders as the umask has them; it makes them all here, inside
    // a folder that is already the user's alone, and they are closed as well.
    makeOwnerOnlyPath(directory);
    auto* cache = new QNetworkDiskCache;
    cache->setCacheDirectory(directory);
    keepFolderToOwner(directory);
    QDirIterator folders(directory,
                         QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        keepFolderToOwner(folders.next());
    }
    cache->setMaximumCacheSize(maxBytes);
    return cache;
}

// Decodes on a pool thread; PNG decoding of a screenful of tiles would stall the UI otherwise.
QFuture<QImage> decodeOffThread(QByteArray bytes)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)]() {
        QImage image;
        if (image.loadFromData(bytes)) {
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        promise->addResult(image);
        promise->finish();
    });
    return future;
}

} // namespace

TileLayer::TileLayer(QString userAgentId, QObject* parent)
    : QObject(parent), m_userAgentId(std::move(userAgentId)),
      m_userAgent(userAgentFor(m_userAgentId)), m_base(defaultBaseUrl()),
      m_images(kDefaultMemoryBytes)
{
    m_clock.start();
}

TileLayer::~TileLayer() = default;

QUrl& TileLayer::baseOverride()
{
    static QUrl base;
    return base;
}

QUrl TileLayer::defaultBaseUrl()
{
    const QUrl& chosen = baseOverride();
    return chosen.isEmpty() ? QUrl(QString::fromUtf8(NELVO_TILE_BASE_URL)) : chosen;
}

void TileLayer::setDefaultBaseUrl(const QUrl& base)
{
    baseOverride() = base;
}

QString TileLayer::componentName()
{
    return u"NelvoTileMap/1.0"_s;
}

QByteArray TileLayer::userAgentFor(const QString& userAgentId)
{
    return (componentName() + u" ("_s + userAgentId + u')').toUtf8();
}

std::chrono::milliseconds TileLayer::retryDelay(int index)
{
    return std::chrono::milliseconds(std::lround(500.0 * std::pow(1.5, index)));
}

void TileLayer::setBaseUrl(const QUrl& base)
{
    if (base == m_base) {
        return;
    }
    m_base = base;
    // Tiles of another server are other pictures.
    m_images.clear();
    m_failed.clear();
}

QUrl TileLayer::tileUrl(const TileId& tile) const
{
    QString base = m_base.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return QUrl(base + u"/%1/%2/%3.png"_s.arg(tile.z).arg(tile.x).arg(tile.y), QUrl::StrictMode);
}

void TileLayer::setMemoryLimit(qint64 bytes)
{
    m_images.setMaxCost(qMax<qint64>(0, bytes));
}

void TileLayer::clearMemory()
{
    m_images.clear();
}

TileLayer::TileState TileLayer::state(const TileId& tile) const
{
    if (m_images.contains(tile)) {
        return TileState::Ready;
    }
    if (m_loading.contains(tile)) {
        return TileState::Loading;
    }
    if (m_failed.contains(tile)) {
        return TileState::Failed;
    }
    return TileState::Absent;
}

const QImage* TileLayer::image(const TileId& tile) const
{
    const Held* held = m_images.object(tile);
    return held ? &held->image : nullptr;
}

qreal TileLayer::opacity(const TileId& tile) const
{
    const Held* held = m_images.object(tile);
    if (!held) {
        return 0;
    }
    const qint64 age = m_clock.elapsed() - held->arrivedMs;
    return qBound<qreal>(0, qreal(age) / qreal(kFadeIn.count()), 1);
}

bool TileLayer::isFading() const
{
    return m_lastArrivalMs >= 0 && m_clock.elapsed() - m_lastArrivalMs < kFadeIn.count();
}

void TileLayer::setWanted(const QList<TileId>& tiles)
{
    const QSet<TileId> wanted(tiles.cbegin(), tiles.cend());
    m_failed.intersect(wanted);
    for (const TileId& tile : tiles) {
        if (tile.z < 0 || tile.z > TileMath::kMaxTileZoom || m_images.contains(tile) ||
            m_loading.contains(tile) || m_failed.contains(tile)) {
            continue;
        }
        m_loading.insert(tile);
        // Detached: the coroutine frees itself when it ends and checks the layer after each wait.
        (void)fetch(tile);
    }
}

QCoro::Task<void> TileLayer::fetch(TileId tile)
{
    QPointer<TileLayer> self(this);
    HttpRequest request;
    request.url = tileUrl(tile);
    request.headers = {{"User-Agent", m_userAgent}};
    request.timeout = kTileTimeout;
    request.maxReplyBytes = kMaxTileBytes;
    request.manager = &network();
    QImage image;
    try {
        for (int retry = 0;; ++retry) {
            const HttpResponse response = co_await Http::send(request);
            if (!self) {
                co_return;
            }
            if (response.status == 503 && retry < kRetriesOn503) {
                co_await sleepFor(retryDelay(retry));
                if (!self) {
                    co_return;
                }
                continue;
            }
            if (response.status >= 200 && response.status < 300) {
                QFuture<QImage> decoding = decodeOffThread(response.body);
                image = co_await decoding;
            }
            break;
        }
    } catch (const std::exception& e) {
        qDebug("[tiles] %s", e.what());
    }
    if (self) {
        self->finish(tile, image);
    }
}

void TileLayer::finish(const TileId& tile, const QImage& image)
{
    m_loading.remove(tile);
    if (image.isNull()) {
        m_failed.insert(tile);
        Q_EMIT tileFailed(tile);
        return;
    }
    const qint64 now = m_clock.elapsed();
    m_lastArrivalMs = now;
    m_images.insert(tile, new Held{image, now}, qMax<qint64>(1, image.sizeInBytes()));
    Q_EMIT tileReady(tile);
}

namespace {
struct DiskCacheSetting {
    QString directory;
    qint64 maxBytes = TileLayer::kDefaultDiskBytes;
    QPointer<QNetworkAccessManager> manager;
    bool endHooked = false;
};
DiskCacheSetting& diskCacheSetting()
{
    static DiskCacheSetting setting;
    return setting;
}

// Runs first in the application's destructor, while the event machinery still works. A fetch
// waits on its reply's end; deleting a reply that is still under way would leave that fetch
// suspended for good, so every running reply is aborted (its fetch ends as a failed tile)
// before the manager goes.
void endTileNetwork()
{
    DiskCacheSetting& setting = diskCacheSetting();
    setting.endHooked = false;
    QNetworkAccessManager* manager = setting.manager;
    setting.manager = nullptr;
    if (!manager) {
        return;
    }
    const auto replies = manager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
    delete manager;
}
} // namespace

QNetworkAccessManager& TileLayer::network()
{
    DiskCacheSetting& setting = diskCacheSetting();
    if (!setting.manager) {
        // Owned by the application and ended with it; tile requests still under way then are
        // aborted, not left to the process's own teardown.
        setting.manager = new QNetworkAccessManager(QCoreApplication::instance());
        if (!setting.endHooked) {
            setting.endHooked = true;
            qAddPostRoutine(endTileNetwork);
        }
        if (setting.directory.isEmpty()) {
            setting.directory = QDir(nelvoDataDir()).filePath(u"tile-cache"_s);
        }
        setting.manager->setCache(makeDiskCache(setting.directory, setting.maxBytes));
    }
    return *setting.manager;
}

void TileLayer::configureDiskCache(const QString& directory, qint64 maxBytes)
{
    DiskCacheSetting& setting = diskCacheSetting();
    setting.directory = directory;
    setting.maxBytes = maxBytes;
    if (setting.manager) {
        // The manager deletes the cache it replaces.
        setting.manager->setCache(makeDiskCache(directory, maxBytes));
    }
}
