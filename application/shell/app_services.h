#pragma once

#include "backend/app_config.h"

#include <functional>
#include <memory>

class AppLifecycle;
class AppSession;
class AudioPlayerFactory;
class FilePicker;
class Geolocator;
class NelvoDeploymentStore;
class Outbox;
class PageRegistry;
class PreferenceStore;
class QString;
class QUrl;
class Scheduler;
class SystemSettingsStore;
class TabOrderStore;
class ThemeStore;
class UrlLauncher;

// What the screens use of the running program: the plug-ins, the stores and the session, filled
// once at start and handed from screen to screen, so that no screen reaches for a process-wide
// instance itself and a test hands in its own. A plain value of pointers: copies share all.
struct AppServices {
    PreferenceStore* prefs = nullptr;
    AppSession* session = nullptr;
    NelvoDeploymentStore* deployments = nullptr;
    SystemSettingsStore* systemSettings = nullptr;
    TabOrderStore* tabOrder = nullptr;
    ThemeStore* themes = nullptr;
    UrlLauncher* links = nullptr;
    // Timers, delays and polls run on it; tests hand in a ManualScheduler.
    Scheduler* scheduler = nullptr;
    // The window's comings and goings (a return refreshes what is shown).
    AppLifecycle* lifecycle = nullptr;
    // The platform plug-ins the host registered; null where it registered none, and the screen
    // that needs one says the feature is unavailable.
    std::shared_ptr<AudioPlayerFactory> audio;
    std::shared_ptr<FilePicker> files;
    std::shared_ptr<Geolocator> location;
    std::shared_ptr<const PageRegistry> pages;
    // Messages whose send ended after their screen was left, back for that place's next screen
    // while the session they were written in lasts.
    std::shared_ptr<Outbox> outbox;

    // The signed-in session's token as requests carry it; empty when signed out.
    QString sessionToken() const;
    // The addresses, links and texts of the deployment in use, read from `deployments`.
    AppConfig config() const { return AppConfig(*deployments); }
    // The signed-in session as a name, the one the outbox keeps its words under; another user,
    // or a new sign-in with another token, is another name. Empty when signed out.
    QString sessionOwner() const;

    // The program's instances with every area's pages registered. The application entry fills
    // it once and hands it to the start-up, which hands it on; screens do not call this
    // themselves. The page registry is built once and shared by every copy.
    static AppServices fromRunningApp();
    // The registry every copy of fromRunningApp() shares.
    static std::shared_ptr<const PageRegistry> runningPages();
    // An area's page registrations, added once by the application entry before the first
    // screen; a later registration for a key replaces an earlier one.
    static void addPageRegistrations(std::function<void(PageRegistry&)> registerPages);

    // Hands an address to the link opener; web, mail and whatever else the opener's scheme rule
    // allows. False when refused or not opened.
    bool openLink(const QUrl& url) const;
};
