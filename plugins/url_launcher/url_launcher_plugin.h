#pragma once

#include "plugin_export.h"
#include "url_launcher/url_launcher.h"

inline constexpr const char* kUrlLauncherPluginKey = "UrlLauncherPlugin";

// The desktop's opener, refusing what the application refuses.
std::shared_ptr<UrlLauncher> createDesktopUrlLauncher();

void registerUrlLauncherPlugin(nelvo::PluginRegistrar& registrar);
