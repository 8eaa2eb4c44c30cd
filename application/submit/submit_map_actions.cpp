// The submit controller's map card: the point set by a tap or by one GPS fix, and the address
// preview's pacing.
#include "platform/errors.h"
#include "submit/submit_controller.h"
#include "submit/submit_gps.h"

using JsonRead::trim;

namespace {
constexpr double kTapZoom = 14.0;
constexpr double kFixZoom = 15.0;
} // namespace

void SubmitController::setMapPointFromTap(double lat, double lon)
{
    if (!alive()) {
        return;
    }
    m_form.map.lat = lat;
    m_form.map.lon = lon;
    m_form.map.zoom = kTapZoom;
    notify(SubmitFacet::Map);
    Q_EMIT mapCameraMoveRequested();
}

QCoro::Task<> SubmitController::useGps()
{
    QPointer<SubmitController> self(this);
    const auto toast = [this](const QString& text) {
        if (alive() && m_prompts) {
            m_prompts->toast(text);
        }
    };
    try {
        // Held for the whole request, so that a plug-in replaced meanwhile still answers.
        const auto geolocator = SubmitGps::shared();
        if (!geolocator || !geolocator->isLocationServiceEnabled()) {
            toast(QStringLiteral("Location services are disabled."));
            co_return;
        }
        auto permission = geolocator->checkPermission();
        if (permission == LocationPermission::denied) {
            permission = co_await SubmitGps::requestPermission(geolocator);
            if (!self || !alive()) {
                co_return;
            }
        }
        if (permission == LocationPermission::denied ||
            permission == LocationPermission::deniedForever) {
            toast(QStringLiteral("Location permission denied."));
            co_return;
        }
        const auto fix = co_await SubmitGps::currentPosition(geolocator);
        if (!self || !alive()) {
            co_return;
        }
        m_form.map.lat = fix.latitude;
        m_form.map.lon = fix.longitude;
        m_form.map.zoom = kFixZoom;
        notify(SubmitFacet::Map);
        Q_EMIT mapCameraMoveRequested();
    } catch (const std::exception& e) {
        if (self) {
            toast(QStringLiteral("GPS failed: ") + displayText(e));
        }
    }
}

void SubmitController::scheduleMapUpdate(bool initial)
{
    if (!alive() || (!initial && trim(m_form.location.city).isEmpty())) {
        return;
    }
    m_mapUpdateTimer.reset();
    m_mapUpdateTimer = Scheduler::instance().after(
        initial ? kMapPreviewFirstDelay : kMapPreviewDelay, this, [this]() {
            if (alive()) {
                (void)geocodeForMapPreview();
            }
        });
}

bool SubmitController::mapUpdatePending() const
{
    return m_mapUpdateTimer && m_mapUpdateTimer->isActive();
}

QCoro::Task<> SubmitController::geocodeForMapPreview()
{
    // This platform has no address lookup service: every query ends without a position, so the
    // map and the point stay where they are.
    co_return;
}
