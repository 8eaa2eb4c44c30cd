#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    // Metres; negative when the source did not say.
    double accuracy = -1;
    QDateTime timestamp;
};

enum class LocationPermission { denied, deniedForever, whileInUse, always, unableToDetermine };

// What the geolocation plug-in publishes. Callbacks run on the UI thread, unless the
// geolocator is destroyed first.
class Geolocator {
public:
    static constexpr const char* kInterfaceId = "nelvo.geolocation.geolocator";
    virtual ~Geolocator() = default;
    virtual bool isLocationServiceEnabled() = 0;
    virtual LocationPermission checkPermission() = 0;
    virtual void requestPermission(std::function<void(LocationPermission)> done) = 0;
    // One fix with high accuracy; nothing and a reason when none could be had.
    virtual void getCurrentPosition(
        std::function<void(std::optional<GeoPosition>, const QString& error)> done) = 0;
};
