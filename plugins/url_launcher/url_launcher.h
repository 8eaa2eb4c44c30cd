#pragma once

#include <QUrl>
#include <memory>

// The link opener: hands web, mail, phone and text-message addresses to the external
// application the system associates with them. The URL-launching plug-in publishes one; the
// application keeps the one in use behind instance().
class UrlLauncher {
public:
    static constexpr const char* kInterfaceId = "nelvo.url_launcher.launcher";

    virtual ~UrlLauncher() = default;
    virtual bool canLaunch(const QUrl& url) = 0;
    // True when the external application took the address.
    virtual bool launch(const QUrl& url) = 0;

    // The opener in use: the one registered by the host's plug-in, else the desktop's own.
    // Defined by the application's platform layer (platform/url_launcher.cpp).
    static UrlLauncher& instance();
    static void setInstance(std::shared_ptr<UrlLauncher> launcher);

    // Only web, mail, phone and text-message addresses leave the program (tel: and sms: hand
    // the number to the system's dialler or messenger); anything else (file:, UNC paths,
    // javascript:, custom schemes that start programs) is refused without being opened.
    static bool isAllowedScheme(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
               scheme == QStringLiteral("mailto") || scheme == QStringLiteral("tel") ||
               scheme == QStringLiteral("sms");
    }
};
