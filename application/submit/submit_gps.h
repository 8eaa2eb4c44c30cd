#pragma once

#include "geolocation/geolocator.h"

#include <QCoroTask>
#include <memory>

// The geolocation plug-in's callbacks as awaitable steps.
namespace SubmitGps {
QCoro::Task<LocationPermission> requestPermission(std::shared_ptr<Geolocator> geolocator);
// One fix; throws AppError with the platform's reason when there is none.
QCoro::Task<GeoPosition> currentPosition(std::shared_ptr<Geolocator> geolocator);
} // namespace SubmitGps
