#pragma once

#include "ui/panel.h"
#include "ui/tile_map_view.h"

#include <QPointF>
#include <optional>

class QPushButton;
class SubmitController;

// The map view of the card: panning and wheel zoom move the view, a tap (a press released
// without dragging) reports the coordinate under it, and so does an arrow key, a step from the
// pin in its direction.
class SubmitMapView : public TileMapView {
    Q_OBJECT
public:
    // Logical pixels an arrow key moves the pin.
    static constexpr int kKeyStep = 16;

    explicit SubmitMapView(const QString& userAgentId, QWidget* parent = nullptr);

Q_SIGNALS:
    void tapped(double lat, double lon);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<QPointF> m_press;
    bool m_moved = false;
};

// The incident point on a raster map with one pin, set by a tap or by one GPS fix.
class SubmitMapCard : public Panel {
    Q_OBJECT
public:
    static constexpr int kMapHeight = 230;
    // The card's own identifier in its tile requests.
    static QString userAgentId();

    explicit SubmitMapCard(SubmitController* controller, QWidget* parent = nullptr);

    // Draws the pin at the form's point.
    void sync();
    // Moves the view to the form's point and zoom.
    void moveCameraToPoint();

    SubmitMapView* map() const { return m_map; }
    QPushButton* gpsButton() const { return m_gps; }
    QPushButton* locateButton() const { return m_locate; }

private:
    SubmitController* m_controller;
    SubmitMapView* m_map = nullptr;
    QPushButton* m_gps = nullptr;
    QPushButton* m_locate = nullptr;
};
