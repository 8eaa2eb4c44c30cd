/*
 * Paints a street map from a camera (centre and fractional zoom) and turns mouse, wheel and pinch
 * input into camera changes. Panning and zooming both end in moveCamera, which normalises the
 * values, asks the layer for the tiles now in view, schedules a repaint and emits cameraChanged.
 * Painting starts no download: it draws what the layer holds and fills gaps from coarser levels.
 * When a tile arrives, tileReady triggers a repaint and runs a timer until the fade-in is over.
 * Drawing markers and hit-testing them share toView, so a pin is tapped where it is seen.
 */
#include "ui/tile_map_view.h"

#include "ui/icon_font.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

using TileMath::LatLng;
using TileMath::TileId;

namespace {
constexpr auto kPinIcon = static_cast<Icon>(0xe0c8); // location_on
// How far a press may move and still count as a tap, in logical pixels.
constexpr qreal kTapSlop = 6;
// Coarser levels tried for a tile that has not arrived yet, so zooming shows a blurred map
// instead of holes.
constexpr int kFallbackLevels = 4;
} // namespace

TileMapView::TileMapView(const QString& userAgentId, QWidget* parent)
    : QWidget(parent), m_layer(new TileLayer(userAgentId, this))
{
    // paintEvent fills the whole rectangle first, so Qt need not erase the background; without
    // that fill old pixels would stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    m_fadeTimer.setInterval(16);
    // The repaint is requested before the fade is checked, so the tick that stops the timer still
    // brings a last frame with the tile at full opacity.
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] {
        update();
        if (!m_layer->isFading()) {
            m_fadeTimer.stop();
        }
    });
    connect(m_layer, &TileLayer::tileReady, this, [this] {
        update();
        if (!m_fadeTimer.isActive()) {
            m_fadeTimer.start();
        }
    });
}

QSize TileMapView::sizeHint() const
{
    return {360, 360};
}

void TileMapView::moveCamera(const LatLng& centre, double zoom)
{
    // Longitudes wrap instead of being cut: 190 becomes -170. A NaN in either value, or an
    // infinite longitude, is still not finite after these two steps, so the check that follows
    // them leaves the camera as it was.
    LatLng c = centre;
    c.lat = std::clamp(c.lat, -TileMath::kMaxLatitude, TileMath::kMaxLatitude);
    c.lng = std::remainder(c.lng, 360.0);
    if (!std::isfinite(c.lat) || !std::isfinite(c.lng)) {
        return;
    }
    m_centre = c;
    m_zoom = TileMath::clampZoom(zoom);
    cameraMoved();
}

void TileMapView::setMarkers(const QList<Marker>& markers)
{
    if (markers == m_markers) {
        return;
    }
    m_markers = markers;
    update();
}

QPointF TileMapView::toView(const LatLng& point) const
{
    const QPointF world = TileMath::toWorld(point, m_zoom);
    const QPointF middle = TileMath::toWorld(m_centre, m_zoom);
    // The nearer copy of a point across the antimeridian.
    const double size = TileMath::worldSize(m_zoom);
    // Example: with the centre at longitude 170 and the point at -170, dx is -340/360 of the
    // world; adding one world width gives 20/360, just right of the middle.
    double dx = world.x() - middle.x();
    if (dx > size / 2) {
        dx -= size;
    } else if (dx < -size / 2) {
        dx += size;
    }
    return QPointF(width() / 2.0 + dx, height() / 2.0 + world.y() - middle.y());
}

LatLng TileMapView::fromView(const QPointF& point) const
{
    const QPointF middle = TileMath::toWorld(m_centre, m_zoom);
    const double size = TileMath::worldSize(m_zoom);
    QPointF world = middle + point - QPointF(width() / 2.0, height() / 2.0);
    // fmod keeps the sign of its first operand, hence the addition and the second fmod: with a
    // size of 1000, -100 becomes 900 and 1100 becomes 100. Rows do not wrap, so a point above or
    // below the map gives the latitude of its edge.
    world.setX(std::fmod(std::fmod(world.x(), size) + size, size));
    world.setY(std::clamp(world.y(), 0.0, size));
    return TileMath::fromWorld(world, m_zoom);
}

std::optional<qint64> TileMapView::markerAt(const QPointF& point) const
{
    const qreal half = kMarkerBox / 2.0;
    // paintEvent draws the list front to back, so the last marker lies on top and has to be tested
    // first.
    for (auto it = m_markers.crbegin(); it != m_markers.crend(); ++it) {
        const QPointF at = toView(it->position);
        if (std::abs(point.x() - at.x()) <= half && std::abs(point.y() - at.y()) <= half) {
            return it->id;
        }
    }
    return std::nullopt;
}

QList<TileId> TileMapView::visibleTiles() const
{
    return TileMath::tilesCovering(m_centre, m_zoom, QSizeF(size()));
}

void TileMapView::cameraMoved()
{
    // The signal comes last, so its receivers find the new camera in place and the tiles already
    // requested.
    requestTiles();
    update();
    Q_EMIT cameraChanged();
}

void TileMapView::requestTiles()
{
    if (width() > 0 && height() > 0) {
        m_layer->setWanted(visibleTiles());
    }
}

void TileMapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A larger widget uncovers tiles although the camera has not moved.
    requestTiles();
}

bool TileMapView::drawFallback(QPainter& painter, const TileId& tile, const QRectF& target) const
{
    // The nearest coarser level is tried first, being the sharpest. For tile 5/13/6 and up = 2 the
    // ancestor is 3/3/1, which spans 4 by 4 tiles of level 5; 13 % 4 and 6 % 4 select its column
    // 1, row 2.
    for (int up = 1; up <= kFallbackLevels && tile.z - up >= 0; ++up) {
        const TileId parent{tile.z - up, tile.x >> up, tile.y >> up};
        const QImage* image = m_layer->image(parent);
        if (!image) {
            continue;
        }
        const int parts = 1 << up;
        const qreal side = qreal(image->width()) / parts;
        const QRectF source((tile.x % parts) * side, (tile.y % parts) * side, side, side);
        painter.drawImage(target, *image, source);
        return true;
    }
    return false;
}

void TileMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xE5, 0xE3, 0xDF));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom != std::round(m_zoom));

    // The tiles come from a whole level and are scaled to the camera's zoom: 12.5 rounds to level
    // 13, drawn at 2^-0.5, about 0.71 of its size.
    const int z = TileMath::tileZoomFor(m_zoom);
    const double scale = std::exp2(m_zoom - z);
    const double side = TileMath::kTileSize * scale;
    const QPointF middle = TileMath::toWorld(m_centre, z);
    const int count = 1 << z;
    // Columns are placed by their unwrapped position nearest to the centre.
    for (const TileId& tile : visibleTiles()) {
        // Tile columns arrive wrapped into 0 … count - 1. With 8 columns and the centre at column
        // 7.6, column 0 is moved to 8, so it lands right of the centre and not a world away.
        double column = tile.x;
        const double centreColumn = middle.x() / TileMath::kTileSize;
        while (column - centreColumn > count / 2.0) {
            column -= count;
        }
        while (centreColumn - column > count / 2.0) {
            column += count;
        }
        const QRectF target(width() / 2.0 + (column * TileMath::kTileSize - middle.x()) * scale,
                            height() / 2.0 + (tile.y * TileMath::kTileSize - middle.y()) * scale,
                            side, side);
        // Whole pixels: seams between neighbours show the background otherwise.
        const QRectF snapped(QPointF(std::floor(target.left()), std::floor(target.top())),
                             QPointF(std::ceil(target.right()), std::ceil(target.bottom())));
        const QImage* image = m_layer->image(tile);
        const qreal opacity = image ? m_layer->opacity(tile) : 0;
        if (opacity < 1) {
            drawFallback(painter, tile, snapped);
        }
        if (image) {
            painter.setOpacity(opacity);
            painter.drawImage(snapped, *image);
            // The next tile's fallback uses the painter's current opacity, so it must be full
            // again.
            painter.setOpacity(1);
        }
    }

    if (hasFocus()) {
        // A map the keyboard works shows that it has the keys.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        // Half of the 3-pixel pen lies on each side of the line; the inset of 1.5 keeps the frame
        // inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

    if (m_markers.isEmpty()) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // The margin keeps pins whose point is just outside the widget but whose box still reaches
    // into it.
    const QRectF bounds = QRectF(rect()).adjusted(-kMarkerBox, -kMarkerBox, kMarkerBox, kMarkerBox);
    for (const Marker& marker : m_markers) {
        const QPointF at = toView(marker.position);
        if (!bounds.contains(at)) {
            continue;
        }
        painter.drawPixmap(QPointF(at.x() - kMarkerBox / 2.0, at.y() - kMarkerBox / 2.0),
                           pinSprite(marker.color, dpr));
    }
}

// The returned reference points into the hash and holds only until the next call, which may clear
// it or insert; paintEvent draws it at once.
const QPixmap& TileMapView::pinSprite(const QColor& color, qreal dpr)
{
    if (dpr != m_spriteDpr) {
        m_pinSprites.clear();
        m_spriteDpr = dpr;
    }
    const QRgb key = color.rgba();
    if (const auto it = m_pinSprites.constFind(key); it != m_pinSprites.constEnd()) {
        return it.value();
    }
    // The pixmap has physical pixels, 84 a side at a ratio of 2. Its ratio is set before the
    // painter opens, so the drawing below works in the logical 42-pixel box.
    QPixmap sprite(QSize(kMarkerBox, kMarkerBox) * dpr);
    sprite.setDevicePixelRatio(dpr);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(IconFont::font(kMarkerIcon));
    const QRectF box(0, 0, kMarkerBox, kMarkerBox);
    const QString pin = IconFont::text(kPinIcon);
    // A dark halo keeps light pins readable on pale streets.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(box.translated(0, 1.5), Qt::AlignCenter, pin);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, pin);
    // Painting has to end before the pixmap is copied into the hash.
    p.end();
    return *m_pinSprites.insert(key, sprite);
}

void TileMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A set m_pressPos also means that the left button went down here; the move and release
    // handlers pass events on without it.
    m_pressPos = event->position();
    m_lastDragPos = event->position();
    m_dragging = false;
    event->accept();
}

void TileMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressPos) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is the sum of both axes, so 4 across and 3 down is already a drag. The flag
    // stays set until release, so returning to the start makes no tap, even where panning is off.
    if (!m_dragging && (event->position() - *m_pressPos).manhattanLength() > kTapSlop) {
        m_dragging = true;
    }
    if (m_dragging && m_gestures.testFlag(Gesture::Pan)) {
        const QPointF delta = event->position() - m_lastDragPos;
        m_lastDragPos = event->position();
        // The map follows the pointer: a move of 10 pixels to the right makes the coordinate 10
        // pixels left of the middle the new centre.
        const LatLng next = fromView(QPointF(width() / 2.0, height() / 2.0) - delta);
        moveCamera(next, m_zoom);
    }
    event->accept();
}

void TileMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressPos || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool tap = !m_dragging;
    // The press is cleared before markerTapped goes out, so a slot that re-enters the view finds
    // no gesture under way.
    m_pressPos.reset();
    m_dragging = false;
    event->accept();
    if (tap) {
        if (const auto id = markerAt(event->position())) {
            Q_EMIT markerTapped(*id);
        }
    }
}

void TileMapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_gestures.testFlag(Gesture::DoubleClickZoom) &&
        !markerAt(event->position())) {
        // No press is recorded here, so the release that ends the double click is not taken for a
        // tap.
        zoomAround(event->position(), 1.0);
        event->accept();
        return;
    }
    // The second press of a double click on a marker is a tap of its own.
    mousePressEvent(event);
}

void TileMapView::wheelEvent(QWheelEvent* event)
{
    if (!m_gestures.testFlag(Gesture::WheelZoom)) {
        event->ignore();
        return;
    }
    // One notch of a common wheel reports 120, which makes half a zoom level; finer devices send
    // fractions of it.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        zoomAround(event->position(), steps * 0.5);
    }
    event->accept();
}

bool TileMapView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture &&
            m_gestures.testFlag(Gesture::PinchZoom)) {
            // The gesture reports a relative change of scale: 0.1 gives log2(1.1), about 0.14
            // levels. A value of -1 or less has no finite logarithm, and zoomAround ignores it.
            zoomAround(gesture->position(), std::log2(1.0 + gesture->value()));
            return true;
        }
        if (gesture->gestureType() == Qt::BeginNativeGesture ||
            gesture->gestureType() == Qt::EndNativeGesture) {
            return true;
        }
    }
    return QWidget::event(event);
}

void TileMapView::zoomAround(const QPointF& anchor, double delta)
{
    if (!std::isfinite(delta) || delta == 0) {
        return;
    }
    // This has to be read while m_zoom still holds the old zoom.
    const LatLng under = fromView(anchor);
    const double zoom = TileMath::clampZoom(m_zoom + delta);
    // The new centre puts the anchored coordinate back under the anchor.
    const QPointF world = TileMath::toWorld(under, zoom);
    const QPointF centreWorld = world - (anchor - QPointF(width() / 2.0, height() / 2.0));
    m_zoom = zoom;
    const double size = TileMath::worldSize(zoom);
    // Near the top or bottom of the world the clamp wins, and the anchored coordinate may then
    // shift.
    const QPointF wrapped(std::fmod(std::fmod(centreWorld.x(), size) + size, size),
                          std::clamp(centreWorld.y(), 0.0, size));
    moveCamera(TileMath::fromWorld(wrapped, zoom), zoom);
}
