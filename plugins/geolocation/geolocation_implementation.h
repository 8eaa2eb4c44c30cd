#pragma once

#include "geolocation/geolocator.h"

// The entry of the geolocation implementation library (Qt Positioning behind it), which the
// plug-in loads the first time the application asks about positions. The caller owns the
// returned geolocator.
using CreateGeolocator = Geolocator* (*)();
inline constexpr const char* kCreateGeolocatorSymbol = "nelvo_create_geolocator";
