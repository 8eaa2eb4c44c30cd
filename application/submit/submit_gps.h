#pragma once

#include "geolocation/geolocator.h"

#include <QCoroTask>
#include <memory>

// The geolocation plug-in as the submit screen reaches it. The application entry hands over
// what the host registered; tests hand over a fake. Without one, location services count as
// off.
namespace SubmitPlatform {
void setGeolocator(std::shared_ptr<Geolocator> geolocator);
Geolocator* geolocator();
} // namespace SubmitPlatform

// The plug-in's callbacks as awaitable steps.
namespace SubmitGps {
QCoro::Task<LocationPermission> requestPermission(std::shared_ptr<Geolocator> geolocator);
// One fix; throws AppError with the platform's reason when there is none.
QCoro::Task<GeoPosition> currentPosition(std::shared_ptr<Geolocator> geolocator);
std::shared_ptr<Geolocator> shared();
} // namespace SubmitGps
