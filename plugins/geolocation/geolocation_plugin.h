/*
 * Names the plug-in and declares the call publishing its geolocator.
 */
#pragma once

#include "plugin_export.h"

inline constexpr const char* kGeolocationPluginKey = "GeolocationPlugin";

void registerGeolocationPlugin(nelvo::PluginRegistrar& registrar);
