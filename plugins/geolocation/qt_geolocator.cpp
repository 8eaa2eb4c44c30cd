/*
 * Answers position and permission questions from the system's default Qt position source, created
 * at the first question. Answers to callbacks come later through the event loop: by a zero timer
 * when the answer is already known, else by the source's signals. One context object owns the
 * source and the pending handlers, so destroying the geolocator drops whatever has not been
 * answered.
 */
#include "geolocation/geolocation_implementation.h"

#include <QGeoPositionInfoSource>
#include <QObject>
#include <QTimer>
#include <memory>

namespace {
constexpr int kPositionTimeoutMs = 30000;

class QtGeolocator final : public Geolocator {
public:
    QtGeolocator() : m_context(std::make_unique<QObject>()) {}

    bool isLocationServiceEnabled() override { return source() != nullptr; }

    LocationPermission checkPermission() override
    {
        QGeoPositionInfoSource* positions = source();
        if (!positions) {
            return LocationPermission::unableToDetermine;
        }
        // The desktop has no per-program prompt: the source either serves us or refuses.
        return positions->error() == QGeoPositionInfoSource::AccessError
                   ? LocationPermission::denied
                   : LocationPermission::whileInUse;
    }

    // The permission is read now but delivered from the event loop, so the caller never gets its
    // callback before this call has returned.
    void requestPermission(std::function<void(LocationPermission)> done) override
    {
        const LocationPermission permission = checkPermission();
        QTimer::singleShot(0, m_context.get(),
                           [done = std::move(done), permission] { done(permission); });
    }

    void getCurrentPosition(
        std::function<void(std::optional<GeoPosition>, const QString&)> done) override
    {
        QGeoPositionInfoSource* positions = source();
        if (!positions) {
            QTimer::singleShot(0, m_context.get(), [done = std::move(done)] {
                done(std::nullopt, QStringLiteral("Location services are disabled."));
            });
            return;
        }
        positions->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        // Both outcomes share one handler that runs at most once.
        auto pending =
            std::make_shared<std::function<void(std::optional<GeoPosition>, const QString&)>>(
                std::move(done));
        // A context object per request: both connections hang on it, so deleting it in one handler
        // also cuts the other. Requests waiting together each have their own and can all be
        // answered by the same update.
        auto* once = new QObject(m_context.get());
        QObject::connect(positions, &QGeoPositionInfoSource::positionUpdated, once,
                         [pending, once](const QGeoPositionInfo& info) {
                             GeoPosition position;
                             position.latitude = info.coordinate().latitude();
                             position.longitude = info.coordinate().longitude();
                             // Without this attribute the accuracy keeps its -1, which means
                             // unknown.
                             if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
                                 position.accuracy =
                                     info.attribute(QGeoPositionInfo::HorizontalAccuracy);
                             }
                             position.timestamp = info.timestamp();
                             // Deleting the context ends this lambda's captures; keep ours.
                             const auto handler = pending;
                             delete once;
                             (*handler)(position, QString());
                         });
        QObject::connect(positions, &QGeoPositionInfoSource::errorOccurred, once,
                         [pending, once](QGeoPositionInfoSource::Error error) {
                             const auto handler = pending;
                             delete once;
                             (*handler)(std::nullopt,
                                        error == QGeoPositionInfoSource::AccessError
                                            ? QStringLiteral("Location permission denied.")
                                            : QStringLiteral("No position available."));
                         });
        // Asked for only after both connections stand, so an early answer is not missed.
        positions->requestUpdate(kPositionTimeoutMs);
    }

private:
    QGeoPositionInfoSource* source()
    {
        // The source is a child of m_context, hence the raw pointer. When none could be created
        // the pointer stays null and the next call tries again.
        if (!m_source) {
            m_source = QGeoPositionInfoSource::createDefaultSource(m_context.get());
        }
        return m_source;
    }

    std::unique_ptr<QObject> m_context;
    QGeoPositionInfoSource* m_source = nullptr;
};
} // namespace

// C linkage keeps the symbol name unmangled; it must match kCreateGeolocatorSymbol, by which the
// plug-in looks it up.
extern "C" Q_DECL_EXPORT Geolocator* nelvo_create_geolocator()
{
    return new QtGeolocator;
}
