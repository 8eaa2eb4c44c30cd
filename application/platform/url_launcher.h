#pragma once

// The opener's interface is the URL-launching plug-in's; the application adds its one safe
// entry point. Screens reach it through the opener the world hands them (AppServices::openLink).
#include "url_launcher/url_launcher.h"

// Opens an address with `launcher` in an external application; false when it was refused, not
// opened, or there is no launcher.
bool launchUrl(UrlLauncher* launcher, const QUrl& url);
