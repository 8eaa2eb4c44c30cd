#include "ui/network_image.h"

#include "platform/errors.h"
#include "platform/http.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QCache>
#include <QCoroSignal>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <memory>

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
        const HttpResponse response = co_await Http::send(request);
        if (response.status >= 200 && response.status < 300) {
            image.loadFromData(response.body);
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
    if (!url.isValid() || url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    if (QImage* cached = cache().object(cacheKey(url))) {
        m_image = *cached;
        rebuildBlur();
        setState(State::Loaded);
        return;
    }
    setState(State::Loading);
    load(url, generation);
}

QCoro::Task<void> NetworkImage::load(QUrl url, quint64 generation)
{
    QPointer<NetworkImage> self(this);
    const QImage image = co_await fetchImage(url);
    // Only the latest address counts, and only while the widget exists.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (image.isNull()) {
        self->setState(State::Failed);
        co_return;
    }
    self->m_image = image;
    self->rebuildBlur();
    self->setState(State::Loaded);
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void NetworkImage::setBlurRadius(qreal radius)
{
    m_blurRadius = qMax<qreal>(0, radius);
    rebuildBlur();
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

void NetworkImage::rebuildBlur()
{
    m_blurred = QImage();
    if (m_image.isNull() || m_blurRadius <= 0) {
        return;
    }
    // Blurred once at the size it is shown, not at every paint.
    const qreal dpr = devicePixelRatioF();
    const QSizeF shown = targetRect(m_image.size(), QRectF(rect()), m_fit).size() * dpr;
    if (shown.isEmpty()) {
        return;
    }
    const QPixmap source = QPixmap::fromImage(
        m_image.scaled(shown.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(source);
    auto* effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(m_blurRadius * dpr);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    scene.render(&p, QRectF(), QRectF(QPointF(), QSizeF(source.size())));
    p.end();
    m_blurred = out;
}

void NetworkImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_blurRadius > 0) {
        rebuildBlur();
    }
}

void NetworkImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_state == State::Loaded && !m_image.isNull()) {
        p.setClipRect(area);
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
