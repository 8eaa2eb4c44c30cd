#include "submit/submit_map_card.h"

#include "build_info.h"
#include "submit/submit_controller.h"
#include "ui/icon_font.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr auto kMyLocation = Icon(0xe55c);
// How far a press may move and still count as a tap, in logical pixels.
constexpr qreal kTapSlop = 6;
const QColor kPinRed(0xE5, 0x39, 0x35);
} // namespace

void SubmitMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_press = event->position();
        m_moved = false;
    }
    TileMapView::mousePressEvent(event);
}

void SubmitMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_press && (event->position() - *m_press).manhattanLength() > kTapSlop) {
        m_moved = true;
    }
    TileMapView::mouseMoveEvent(event);
}

void SubmitMapView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = event->button() == Qt::LeftButton && m_press && !m_moved;
    m_press.reset();
    TileMapView::mouseReleaseEvent(event);
    if (tap) {
        const auto at = fromView(event->position());
        Q_EMIT tapped(at.lat, at.lng);
    }
}

QString SubmitMapCard::userAgentId()
{
    return QString::fromUtf8(NELVO_APP_ID) + QStringLiteral(".submit");
}

SubmitMapCard::SubmitMapCard(SubmitController* controller, QWidget* parent)
    : Panel(QStringLiteral("Map"), parent), m_controller(controller)
{
    m_map = new SubmitMapView(userAgentId(), this);
    m_map->setGestures(TileMapView::Gestures(TileMapView::Gesture::Pan) |
                       TileMapView::Gesture::WheelZoom | TileMapView::Gesture::PinchZoom |
                       TileMapView::Gesture::DoubleClickZoom);
    m_map->setFixedHeight(kMapHeight);
    m_map->setAccessibleName(QStringLiteral("Incident point map"));
    bodyLayout()->addWidget(m_map);
    auto* buttons = new QHBoxLayout;
    m_gps =
        new QPushButton(IconFont::icon(kMyLocation, Qt::white), QStringLiteral("Use GPS"), this);
    m_locate =
        new QPushButton(IconFont::icon(Icon::Search, Qt::white), QStringLiteral("Locate"), this);
    buttons->addWidget(m_gps);
    buttons->addWidget(m_locate);
    buttons->addStretch(1);
    bodyLayout()->addLayout(buttons);

    connect(m_map, &SubmitMapView::tapped, &m_controller->location(),
            &SubmitLocationController::setMapPointFromTap);
    connect(m_gps, &QPushButton::clicked, m_controller,
            [this]() { (void)m_controller->location().useGps(); });
    connect(m_locate, &QPushButton::clicked, m_controller,
            [this]() { (void)m_controller->location().geocodeForMapPreview(); });
    connect(m_controller, &SubmitController::mapCameraMoveRequested, this,
            &SubmitMapCard::moveCameraToPoint);
    moveCameraToPoint();
    sync();
}

void SubmitMapCard::sync()
{
    const auto& m = m_controller->form().map;
    TileMapView::Marker pin;
    pin.id = 1;
    pin.position = {m.lat, m.lon};
    pin.color = kPinRed;
    m_map->setMarkers({pin});
}

void SubmitMapCard::moveCameraToPoint()
{
    const auto& m = m_controller->form().map;
    m_map->moveCamera({m.lat, m.lon}, m.zoom);
    sync();
}
