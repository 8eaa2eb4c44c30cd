#include "shell/app_services.h"

#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "backend/system_settings_store.h"
#include "platform/outbox.h"
#include "platform/preference_store.h"
#include "platform/scheduler.h"
#include "platform/url_launcher.h"
#include "shell/page_registry.h"
#include "shell/tab_order_store.h"
#include "shell/theme_store.h"
#include "ui/app_lifecycle.h"

#include <QCryptographicHash>
#include <QString>
#include <vector>

namespace {
// The signed-in session as a name: the user and a digest of the token, so that the next user,
// or the same user signed in anew with another token, is another session. Empty when nobody is
// signed in.
QString ownerOf(const AppSession* session)
{
    if (!session || (!session->user() && session->bearerToken().isEmpty())) {
        return {};
    }
    const qint64 id = session->user() ? session->user()->id : 0;
    const QByteArray digest =
        QCryptographicHash::hash(session->bearerToken().toUtf8(), QCryptographicHash::Sha256);
    return QString::number(id) + u'/' + QString::fromLatin1(digest.toHex());
}

std::vector<std::function<void(PageRegistry&)>>& areaRegistrations()
{
    static std::vector<std::function<void(PageRegistry&)>> registrations;
    return registrations;
}

// Built on first use and kept; a registration added later rebuilds it on the next use. A key no
// area registered builds no page, and the tab shell shows its tab empty.
std::shared_ptr<const PageRegistry>& builtRegistry()
{
    static std::shared_ptr<const PageRegistry> registry;
    return registry;
}
} // namespace

void AppServices::addPageRegistrations(std::function<void(PageRegistry&)> registerPages)
{
    areaRegistrations().push_back(std::move(registerPages));
    builtRegistry().reset();
}

std::shared_ptr<const PageRegistry> AppServices::runningPages()
{
    auto& registry = builtRegistry();
    if (!registry) {
        auto pages = std::make_shared<PageRegistry>();
        for (const auto& registerPages : areaRegistrations()) {
            registerPages(*pages);
        }
        registry = std::move(pages);
    }
    return registry;
}

AppServices AppServices::fromRunningApp()
{
    AppServices services;
    services.prefs = &PreferenceStore::instance();
    services.session = &AppSession::I();
    services.deployments = &NelvoDeploymentStore::I();
    services.systemSettings = &SystemSettingsStore::I();
    // The program's one tab order and theme, on the preference store the rest of the world
    // uses; kept to the end of the process like the other instances.
    static auto* tabOrder = new TabOrderStore(&PreferenceStore::instance());
    static auto* themes = new ThemeStore(&PreferenceStore::instance());
    services.tabOrder = tabOrder;
    services.themes = themes;
    services.links = &UrlLauncher::instance();
    services.scheduler = &Scheduler::instance();
    // Made here, before the window exists, so that the window's first activation counts as the
    // start and not as a return.
    services.lifecycle = &AppLifecycle::instance();
    services.pages = runningPages();
    services.outbox =
        std::make_shared<Outbox>([session = services.session] { return ownerOf(session); });
    return services;
}

bool AppServices::openLink(const QUrl& url) const
{
    return launchUrl(links, url);
}

QString AppServices::sessionOwner() const
{
    return ownerOf(session);
}

QString AppServices::sessionToken() const
{
    return session ? session->bearerToken() : QString();
}
