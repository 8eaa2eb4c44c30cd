/*
 * Names the plug-in and declares the call publishing its launcher.
 */
#pragma once

#include "plugin_export.h"

inline constexpr const char* kUrlLauncherPluginKey = "UrlLauncherPlugin";

void registerUrlLauncherPlugin(nelvo::PluginRegistrar& registrar);
