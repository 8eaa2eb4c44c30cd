/*
 * Shows the form's incident point on a tile map and turns taps and arrow keys into new points. The
 * view stores no point itself: it emits tapped with a coordinate, and the controller's location
 * part takes it from there. The card reads the point back from the form, and follows it when the
 * controller emits mapCameraMoveRequested. A change to the form that comes with no such signal
 * stays invisible until sync or moveCameraToPoint is called.
 */
#include "submit/submit_map_card.h"

#include "build_info.h"
#include "platform/detached.h"
#include "submit/submit_controller.h"
#include "ui/icon_font.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr auto kMyLocation = Icon(0xe55c);
// How far a press may move and still count as a tap, in logical pixels.
constexpr qreal kTapSlop = 6;
const QColor kPinRed(0xE5, 0x39, 0x35);
} // namespace

SubmitMapView::SubmitMapView(const QString& userAgentId, QWidget* parent)
    : TileMapView(userAgentId, parent)
{
    // Strong focus is gained by Tab and by click; without it the arrow keys would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void SubmitMapView::keyPressEvent(QKeyEvent* event)
{
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left:
        step = {-kKeyStep, 0};
        break;
    case Qt::Key_Right:
        step = {kKeyStep, 0};
        break;
    case Qt::Key_Up:
        step = {0, -kKeyStep};
        break;
    case Qt::Key_Down:
        step = {0, kKeyStep};
        break;
    default:
        TileMapView::keyPressEvent(event);
        return;
    }
    // Arrow keys can carry the keypad modifier, so that one is masked out; with Shift, Ctrl or Alt
    // the key goes to the base view. A pin is needed too, because first() on an empty list is
    // invalid.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || markers().isEmpty()) {
        TileMapView::keyPressEvent(event);
        return;
    }
    event->accept();
    // The step is taken in view pixels and then turned back into a coordinate: a pin drawn at
    // (100, 80) goes to (116, 80) on Right. The result leaves through tapped, so a key press and a
    // tap share one path.
    const auto at = fromView(toView(markers().first().position) + step);
    Q_EMIT tapped(at.lat, at.lng);
}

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
    // The distance is the sum of both axes: 3 right and 3 down is 6 and still a tap, 4 and 3 is 7
    // and a drag. The flag stays set until the next left press, so dragging out and back is no
    // tap.
    if (m_press && (event->position() - *m_press).manhattanLength() > kTapSlop) {
        m_moved = true;
    }
    TileMapView::mouseMoveEvent(event);
}

void SubmitMapView::mouseReleaseEvent(QMouseEvent* event)
{
    // Decided before the reset below clears m_press. The release of another button clears it as
    // well, so a left press still held then no longer ends in a tap.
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
    m_map->setToolTip(QStringLiteral("Click the map or use the arrow keys to set the point."));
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
    // The task is not awaited, since it reports its refusals through the toast itself. The lambda
    // uses the card, and its sender is a child of the card, so the connection ends with it.
    connect(m_gps, &QPushButton::clicked, m_controller,
            [this]() { (void)m_controller->location().useGps(); });
    connect(m_locate, &QPushButton::clicked, m_controller,
            [this]() { Detached::run(m_controller->location().locate(), "[submit locate]"); });
    connect(m_controller, &SubmitController::mapCameraMoveRequested, this,
            &SubmitMapCard::moveCameraToPoint);
    // The signal only tells of later moves, so the first position has to be fetched here.
    moveCameraToPoint();
    sync();
}

void SubmitMapCard::sync()
{
    const auto& m = m_controller->form().map;
    m_gps->setText(m.locating ? QStringLiteral("Finding your position…")
                              : QStringLiteral("Use GPS"));
    // Disabled while a fix is being sought, so a second press cannot start another request.
    m_gps->setEnabled(!m.locating);
    TileMapView::Marker pin;
    pin.id = 1;
    pin.position = {m.lat, m.lon};
    pin.color = kPinRed;
    // This list holds the one pin, which is also the marker keyPressEvent steps from.
    m_map->setMarkers({pin});
    // What a screen reader says of the map, and again after every move of the point.
    m_map->setAccessibleDescription(
        QStringLiteral("Point at %1, %2. Arrow keys move it.")
            .arg(QString::number(m.lat, 'f', 5), QString::number(m.lon, 'f', 5)));
}

void SubmitMapCard::moveCameraToPoint()
{
    const auto& m = m_controller->form().map;
    m_map->moveCamera({m.lat, m.lon}, m.zoom);
    sync();
}
