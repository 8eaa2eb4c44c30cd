/*
 * Opens addresses through a replaceable process-wide launcher, by default the desktop's own
 * handler, with launchUrl checking validity and scheme before it calls the launcher.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace {
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) override { return url.isValid() && isAllowedScheme(url); }
    bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::shared_ptr<UrlLauncher>& current()
{
    static std::shared_ptr<UrlLauncher> launcher = std::make_shared<DesktopUrlLauncher>();
    return launcher;
}
} // namespace

UrlLauncher& UrlLauncher::instance()
{
    return *current();
}

// Null brings back a fresh desktop launcher, so instance() has one to dereference. The old
// launcher loses this owner, so references to it may end here.
void UrlLauncher::setInstance(std::shared_ptr<UrlLauncher> launcher)
{
    current() = launcher ? std::move(launcher) : std::make_shared<DesktopUrlLauncher>();
}

bool launchUrl(UrlLauncher* launcher, const QUrl& url)
{
    if (!launcher || !url.isValid() || !UrlLauncher::isAllowedScheme(url)) {
        return false;
    }
    return launcher->launch(url);
}
