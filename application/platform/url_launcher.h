#pragma once

// The opener's interface is the URL-launching plug-in's; the application adds its one safe
// entry point.
#include "url_launcher/url_launcher.h"

// Opens an address in an external application; false when it was refused or not opened.
bool launchUrl(const QUrl& url);
