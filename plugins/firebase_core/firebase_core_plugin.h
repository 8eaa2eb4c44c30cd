#pragma once

#include "plugin_export.h"

inline constexpr const char* kFirebaseCorePluginKey = "FirebaseCorePlugin";

// Registered like every plug-in; the application sends it nothing on the desktop.
void registerFirebaseCorePlugin(nelvo::PluginRegistrar& registrar);
