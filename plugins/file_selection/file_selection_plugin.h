/*
 * Names the plug-in and declares the call publishing its picker.
 */
#pragma once

#include "plugin_export.h"

inline constexpr const char* kFileSelectionPluginKey = "FileSelectionPlugin";

void registerFileSelectionPlugin(nelvo::PluginRegistrar& registrar);
