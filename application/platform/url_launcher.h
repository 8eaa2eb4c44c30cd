#pragma once

#include <QUrl>
#include <memory>

// The platform's link opener: hands web and mail addresses to the external application the
// system associates with them.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool canLaunch(const QUrl& url) = 0;
    // True when the external application took the address.
    virtual bool launch(const QUrl& url) = 0;

    // The opener in use: the one registered by the host's plug-in, else the desktop's own.
    static UrlLauncher& instance();
    static void setInstance(std::shared_ptr<UrlLauncher> launcher);

    // Only web and mail addresses leave the program; anything else (file:, custom schemes
    // that start programs) is refused without being opened.
    static bool isAllowedScheme(const QUrl& url);
};

// Opens an address in an external application; false when it was refused or not opened.
bool launchUrl(const QUrl& url);
