#include "ui/network_image.h"

#include "platform/errors.h"
#include "platform/http.h"
#include "platform/off_thread.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QCache>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>
#include <array>
#include <memory>
#include <vector>

namespace {

// Cost in KiB; the cache keeps about 64 MiB of decoded images.
QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> images(64 * 1024);
    return images;
}

QString cacheKey(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A download on its way. Widgets that ask for the same address meanwhile (the splash shows its
// photo twice, blurred and sharp) wait for it instead of downloading it again.
class PendingImage : public QObject {
    Q_OBJECT
public:
    QImage image;
    bool done = false;

Q_SIGNALS:
    void finished();
};

QHash<QString, std::shared_ptr<PendingImage>>& pendingImages()
{
    static QHash<QString, std::shared_ptr<PendingImage>> pending;
    return pending;
}

// The bytes decoded, in the format the painter draws without converting at every paint; a null
// image when they are not an image. Runs on a pooled thread.
QImage decodeImage(const QByteArray& bytes)
{
    QImage image;
    if (!image.loadFromData(bytes)) {
        return QImage();
    }
    const QImage::Format drawn =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return image.format() == drawn ? image : image.convertToFormat(drawn);
}

// Widths of `passes` box blurs in a row whose result is close to a Gaussian of `sigma`.
std::vector<int> boxWidths(qreal sigma, int passes)
{
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = qFloor(ideal);
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const int lowerCount =
        qRound((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
               (-4.0 * lower - 4));
    std::vector<int> widths;
    for (int i = 0; i < passes; ++i) {
        widths.push_back(i < lowerCount ? lower : upper);
    }
    return widths;
}

quint32 averagePixel(const int* sum, int width)
{
    const int half = width / 2;
    return quint32((sum[0] + half) / width) | quint32((sum[1] + half) / width) << 8 |
           quint32((sum[2] + half) / width) << 16 | quint32((sum[3] + half) / width) << 24;
}

void addPixel(int* sum, quint32 pixel, int sign)
{
    sum[0] += sign * int(pixel & 0xff);
    sum[1] += sign * int((pixel >> 8) & 0xff);
    sum[2] += sign * int((pixel >> 16) & 0xff);
    sum[3] += sign * int(pixel >> 24);
}

// One box of 2r+1 pixels along each row of `in` into `out`. Beyond the image counts as
// transparent, so that the blurred photo fades at its edges as a blurred picture does.
void boxRows(const QImage& in, QImage& out, int r)
{
    const int w = in.width();
    const int width = 2 * r + 1;
    for (int y = 0; y < in.height(); ++y) {
        const auto* from = reinterpret_cast<const quint32*>(in.constScanLine(y));
        auto* to = reinterpret_cast<quint32*>(out.scanLine(y));
        std::array<int, 4> sum{};
        for (int x = 0; x < qMin(r, w); ++x) {
            addPixel(sum.data(), from[x], 1);
        }
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                addPixel(sum.data(), from[x + r], 1);
            }
            if (x - r - 1 >= 0) {
                addPixel(sum.data(), from[x - r - 1], -1);
            }
            to[x] = averagePixel(sum.data(), width);
        }
    }
}

// The same down each column, a row at a time so that memory is read in order.
void boxColumns(const QImage& in, QImage& out, int r, std::vector<int>& sums)
{
    const int w = in.width();
    const int h = in.height();
    const int width = 2 * r + 1;
    sums.assign(size_t(w) * 4, 0);
    auto addRow = [&](int y, int sign) {
        const auto* row = reinterpret_cast<const quint32*>(in.constScanLine(y));
        int* sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4) {
            addPixel(sum, row[x], sign);
        }
    };
    for (int y = 0; y < qMin(r, h); ++y) {
        addRow(y, 1);
    }
    for (int y = 0; y < h; ++y) {
        if (y + r < h) {
            addRow(y + r, 1);
        }
        if (y - r - 1 >= 0) {
            addRow(y - r - 1, -1);
        }
        auto* to = reinterpret_cast<quint32*>(out.scanLine(y));
        const int* sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4) {
            to[x] = averagePixel(sum, width);
        }
    }
}

// `source` scaled to fill `size` and blurred by `radius`, both in device pixels. Runs on a pooled
// thread, on images alone: pixmaps and the graphics scene belong to the window's thread.
QImage blurImage(const QImage& source, QSize size, qreal radius)
{
    if (source.isNull() || size.isEmpty() || radius <= 0) {
        return QImage();
    }
    // Three box blurs in a row are close to a Gaussian; a standard deviation of half the radius
    // gives edges as wide as the blur effect the backdrop was first drawn with.
    const qreal sigma = radius / 2;
    // Blurred on a copy small enough that the deviation spans three of its pixels, then scaled
    // back up: a blur that wide keeps no detail the smaller copy lacks, at a fraction of the cost.
    const qreal scale = qMin<qreal>(1, 3 / sigma);
    const QSize small = (QSizeF(size) * scale).toSize().expandedTo(QSize(1, 1));
    QImage image = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage across(image.size(), image.format());
    std::vector<int> sums;
    for (const int width : boxWidths(sigma * small.width() / size.width(), 3)) {
        const int r = (width - 1) / 2;
        if (r > 0) {
            boxRows(image, across, r);
            boxColumns(across, image, r, sums);
        }
    }
    return small == size ? image
                         : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The decoded image at an address, or a null image when it could not be had; cached when it
// could.
QCoro::Task<QImage> fetchImage(QUrl url)
{
    const QString key = cacheKey(url);
    if (const auto it = pendingImages().constFind(key); it != pendingImages().constEnd()) {
        // Held here, so that the result outlives the download's end.
        const std::shared_ptr<PendingImage> pending = it.value();
        if (!pending->done) {
            co_await qCoro(pending.get(), &PendingImage::finished);
        }
        co_return pending->image;
    }
    const auto pending = std::make_shared<PendingImage>();
    pendingImages().insert(key, pending);
    QImage image;
    try {
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(30);
        HttpResponse response = co_await Http::send(request);
        if (response.status >= 200 && response.status < 300) {
            // A named future, not a temporary inside the co_await: gcc 12 destroys a temporary
            // lambda's captures there twice.
            QFuture<QImage> decoding =
                OffThread::run([bytes = std::move(response.body)] { return decodeImage(bytes); });
            image = co_await decoding;
        }
    } catch (const std::exception& e) {
        qDebug("[ui] image load failed: %s", e.what());
    }
    // Kept even when nobody shows it any more: the address is likely to be asked again.
    if (!image.isNull()) {
        cache().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    pendingImages().remove(key);
    pending->image = image;
    pending->done = true;
    Q_EMIT pending->finished();
    co_return image;
}

} // namespace

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize NetworkImage::sizeHint() const
{
    return QSize(Metrics::em(this, 10), Metrics::em(this, 7));
}

void NetworkImage::clearCache()
{
    cache().clear();
}

bool NetworkImage::isCached(const QUrl& url)
{
    return cache().contains(cacheKey(url));
}

void NetworkImage::setUrl(const QUrl& url)
{
    if (url == m_url && m_state != State::Failed) {
        return;
    }
    m_url = url;
    const quint64 generation = ++m_generation;
    m_image = QImage();
    m_blurred = QImage();
    m_blurredFor = {};
    if (!url.isValid() || url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    QImage cached;
    if (const QImage* image = cache().object(cacheKey(url))) {
        cached = *image;
    }
    // A cached image shows at once, unless its blur has to be made first.
    if (cached.isNull() || (m_blurRadius > 0 && !wantedBlur(cached.size()).size.isEmpty())) {
        setState(State::Loading);
    }
    load(url, generation, cached);
}

NetworkImage::BlurKey NetworkImage::wantedBlur(const QSize& imageSize) const
{
    const qreal dpr = devicePixelRatioF();
    const QSizeF shown = targetRect(imageSize, QRectF(rect()), m_fit).size() * dpr;
    return BlurKey{m_generation, shown.toSize(), m_blurRadius * dpr};
}

QCoro::Task<void> NetworkImage::load(QUrl url, quint64 generation, QImage image)
{
    QPointer<NetworkImage> self(this);
    if (image.isNull()) {
        image = co_await fetchImage(url);
        // Only the latest address counts, and only while the widget exists.
        if (!self || self->m_generation != generation) {
            co_return;
        }
        if (image.isNull()) {
            self->setState(State::Failed);
            co_return;
        }
    }
    const BlurKey key = self->wantedBlur(image.size());
    if (key.radius > 0 && !key.size.isEmpty()) {
        // Blurred before it shows: the sharp photo would otherwise flash where its blur lands a
        // moment later.
        QImage blurred;
        try {
            QFuture<QImage> blurring =
                OffThread::run([image, key] { return blurImage(image, key.size, key.radius); });
            blurred = co_await blurring;
        } catch (const std::exception& e) {
            qDebug("[ui] image blur failed: %s", e.what());
        }
        if (!self || self->m_generation != generation) {
            co_return;
        }
        if (!blurred.isNull()) {
            self->m_blurred = blurred;
            self->m_blurredFor = key;
        }
    }
    self->m_image = image;
    // Resized, or the radius changed, while the first blur was made. Before the state, whose
    // listeners may delete this widget.
    self->updateBlur();
    self->setState(State::Loaded);
}

void NetworkImage::updateBlur()
{
    if (m_image.isNull() || m_blurRadius <= 0) {
        m_blurred = QImage();
        m_blurredFor = {};
        return;
    }
    const BlurKey wanted = wantedBlur(m_image.size());
    // The blur being made picks up the latest size when it lands.
    if (m_blurring || wanted == m_blurredFor || wanted.size.isEmpty()) {
        return;
    }
    blurWhileStale();
}

QCoro::Task<void> NetworkImage::blurWhileStale()
{
    QPointer<NetworkImage> self(this);
    m_blurring = true;
    // One blur at a time per widget: resizes meanwhile only change what the next one is made for,
    // and a blur that lands for a size no longer shown is dropped for one of the latest.
    for (;;) {
        const BlurKey key = self->wantedBlur(self->m_image.size());
        QImage blurred;
        try {
            QFuture<QImage> blurring = OffThread::run(
                [image = self->m_image, key] { return blurImage(image, key.size, key.radius); });
            blurred = co_await blurring;
        } catch (const std::exception& e) {
            qDebug("[ui] image blur failed: %s", e.what());
        }
        if (!self) {
            co_return;
        }
        if (blurred.isNull() || self->m_image.isNull() || self->m_blurRadius <= 0) {
            break;
        }
        const BlurKey wanted = self->wantedBlur(self->m_image.size());
        if (wanted == key) {
            self->m_blurred = blurred;
            self->m_blurredFor = key;
            self->update();
            break;
        }
        if (wanted == self->m_blurredFor || wanted.size.isEmpty()) {
            break;
        }
    }
    self->m_blurring = false;
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    updateBlur();
    update();
}

void NetworkImage::setBlurRadius(qreal radius)
{
    m_blurRadius = qMax<qreal>(0, radius);
    updateBlur();
    update();
}

void NetworkImage::setPlaceholderIcon(Icon icon)
{
    m_placeholder = icon;
    update();
}

void NetworkImage::setState(State state)
{
    m_state = state;
    update();
    Q_EMIT stateChanged(state);
}

QRectF NetworkImage::targetRect(const QSizeF& imageSize, const QRectF& area, Fit fit)
{
    if (imageSize.isEmpty() || area.isEmpty()) {
        return area;
    }
    const QSizeF scaled = imageSize.scaled(
        area.size(), fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRectF r(QPointF(), scaled);
    r.moveCenter(area.center());
    return r;
}

void NetworkImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Meanwhile the blur made for the previous size is drawn scaled to this one.
    updateBlur();
}

void NetworkImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_state == State::Loaded && !m_image.isNull()) {
        p.setClipRect(area);
        // A blur made for another size is scaled until the one for this size lands.
        const QImage& shown = m_blurred.isNull() ? m_image : m_blurred;
        p.drawImage(targetRect(m_image.size(), area, m_fit), shown);
        return;
    }
    p.fillRect(area, QColor(255, 255, 255, 14));
    const int size = qMin(Metrics::em(this, 2.2), qMin(width(), height()) / 2);
    const Icon icon = m_state == State::Failed ? Icon::BrokenImage : m_placeholder;
    p.setFont(IconFont::font(size));
    p.setPen(Theme::textDimmed());
    p.drawText(area, Qt::AlignCenter, IconFont::text(icon));
}

#include "network_image.moc"
