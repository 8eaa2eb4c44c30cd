#pragma once

#include "ui/tile_layer.h"
#include "ui/tile_math.h"

#include <QColor>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <optional>

// A raster street map: tiles of its TileLayer under tappable location-pin markers, with a
// camera (centre and zoom) that the owner moves. Which gestures move the camera is the owner's
// choice: the incident map allows only pinch and double-click zoom; a map card may switch on
// panning and wheel zoom. Without them, drags and wheel turns go to the widgets around it.
class TileMapView : public QWidget {
    Q_OBJECT
public:
    enum class Gesture {
        Pan = 0x1,
        WheelZoom = 0x2,
        PinchZoom = 0x4,
        DoubleClickZoom = 0x8,
    };
    Q_DECLARE_FLAGS(Gestures, Gesture)

    struct Marker {
        qint64 id = 0;
        TileMath::LatLng position;
        QColor color;
        bool operator==(const Marker&) const = default;
    };

    // Logical pixels of a marker's tappable box and of the pin drawn in it.
    static constexpr int kMarkerBox = 42;
    static constexpr int kMarkerIcon = 36;

    explicit TileMapView(const QString& userAgentId, QWidget* parent = nullptr);

    TileLayer* layer() const { return m_layer; }

    void setGestures(Gestures gestures) { m_gestures = gestures; }
    Gestures gestures() const { return m_gestures; }

    // Moves the camera; the zoom is kept within 0 … 22 (beyond 19 the zoom-19 tiles are enlarged).
    void moveCamera(const TileMath::LatLng& centre, double zoom);
    TileMath::LatLng centre() const { return m_centre; }
    double zoom() const { return m_zoom; }

    void setMarkers(const QList<Marker>& markers);
    const QList<Marker>& markers() const { return m_markers; }

    // Where a coordinate is drawn in the widget, and the coordinate under a widget point.
    QPointF toView(const TileMath::LatLng& point) const;
    TileMath::LatLng fromView(const QPointF& point) const;
    // The topmost marker whose box holds the point.
    std::optional<qint64> markerAt(const QPointF& point) const;
    // The tiles the view shows at its current camera.
    QList<TileMath::TileId> visibleTiles() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void markerTapped(qint64 id);
    void cameraChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Zooms by `delta` levels keeping the coordinate under `anchor` where it is.
    void zoomAround(const QPointF& anchor, double delta);
    void cameraMoved();
    void requestTiles();
    // The pin of a colour, drawn once per colour and scale and then copied.
    const QPixmap& pinSprite(const QColor& color, qreal dpr);
    bool drawFallback(QPainter& painter, const TileMath::TileId& tile, const QRectF& target) const;

    TileLayer* m_layer = nullptr;
    Gestures m_gestures =
        Gestures(Gesture::Pan) | Gesture::WheelZoom | Gesture::PinchZoom | Gesture::DoubleClickZoom;
    TileMath::LatLng m_centre;
    double m_zoom = 2;
    QList<Marker> m_markers;
    QHash<QRgb, QPixmap> m_pinSprites;
    qreal m_spriteDpr = 0;
    QTimer m_fadeTimer;
    std::optional<QPointF> m_pressPos;
    QPointF m_lastDragPos;
    bool m_dragging = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TileMapView::Gestures)
