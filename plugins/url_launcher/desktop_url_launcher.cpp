#include "engine/plugin_registrar.h"
#include "url_launcher/url_launcher.h"
#include "url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>

namespace {
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) override { return url.isValid() && isAllowedScheme(url); }
    bool launch(const QUrl& url) override
    {
        // Checked here too: a caller that skips the application's launchUrl() must not be
        // able to start programs through custom schemes.
        return canLaunch(url) && QDesktopServices::openUrl(url);
    }
};
} // namespace

void registerUrlLauncherPlugin(nelvo::PluginRegistrar& registrar)
{
    registrar.publish<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}
