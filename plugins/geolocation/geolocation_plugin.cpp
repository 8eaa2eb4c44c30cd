// The light part of the geolocation plug-in, loaded with the program: it publishes the
// geolocator at once and loads the implementation (and the positioning framework with it) only
// when the application first asks about positions.
#include "geolocation/geolocation_plugin.h"

#include "engine/lazy_library.h"
#include "engine/plugin_registrar.h"
#include "geolocation/geolocation_implementation.h"

#include <QDebug>
#include <QObject>
#include <QTimer>
#include <memory>

namespace {
// An address inside this library, to find the implementation beside it.
const char kAnchor = 0;

class LazyGeolocator final : public Geolocator {
public:
    LazyGeolocator()
        : m_library(QStringLiteral(NELVO_GEOLOCATION_IMPLEMENTATION), &kAnchor),
          m_context(std::make_unique<QObject>())
    {
    }

    bool isLocationServiceEnabled() override
    {
        Geolocator* positions = implementation();
        return positions && positions->isLocationServiceEnabled();
    }

    LocationPermission checkPermission() override
    {
        Geolocator* positions = implementation();
        return positions ? positions->checkPermission() : LocationPermission::unableToDetermine;
    }

    void requestPermission(std::function<void(LocationPermission)> done) override
    {
        if (Geolocator* positions = implementation()) {
            positions->requestPermission(std::move(done));
            return;
        }
        QTimer::singleShot(0, m_context.get(), [done = std::move(done)] {
            done(LocationPermission::unableToDetermine);
        });
    }

    void getCurrentPosition(
        std::function<void(std::optional<GeoPosition>, const QString&)> done) override
    {
        if (Geolocator* positions = implementation()) {
            positions->getCurrentPosition(std::move(done));
            return;
        }
        // Without the implementation there is no position source: as when the system has none.
        QTimer::singleShot(0, m_context.get(), [done = std::move(done)] {
            done(std::nullopt, QStringLiteral("Location services are disabled."));
        });
    }

private:
    Geolocator* implementation()
    {
        if (!m_tried) {
            m_tried = true;
            const auto create =
                reinterpret_cast<CreateGeolocator>(m_library.resolve(kCreateGeolocatorSymbol));
            if (create) {
                m_implementation.reset(create());
            } else {
                qWarning().noquote()
                    << QStringLiteral("[geolocation] unavailable: %1").arg(m_library.errorString());
            }
        }
        return m_implementation.get();
    }

    nelvo::LazyLibrary m_library;
    bool m_tried = false;
    std::unique_ptr<Geolocator> m_implementation;
    std::unique_ptr<QObject> m_context;
};
} // namespace

void registerGeolocationPlugin(nelvo::PluginRegistrar& registrar)
{
    registrar.publish<Geolocator>(std::make_shared<LazyGeolocator>());
}
