// The entry the engine calls once its view exists and the host has registered the plug-ins.
#include "engine/app_entry.h"

#include "account/account.h"
#include "admin/approvals.h"
#include "audio_playback/audio_player.h"
#include "engine/engine.h"
#include "file_selection/file_picker.h"
#include "geolocation/geolocator.h"
#include "incidents/chat.h"
#include "incidents/dashboard.h"
#include "incidents/incident_platform.h"
#include "incidents/map_page.h"
#include "incidents/recent.h"
#include "scanner/media.h"
#include "shell/app_services.h"
#include "shell/main.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "submit/drafts.h"
#include "submit/submit.h"
#include "submit/submit_gps.h"
#include "url_launcher/url_launcher.h"

#include <QPointer>
#include <QWidget>

NELVO_APP_ENTRY(nelvo_app_main)
{
    // Links leave through the host's opener when it registered one.
    if (auto launcher = engine.plugin<UrlLauncher>()) {
        UrlLauncher::setInstance(launcher);
    }
    const auto players = engine.plugin<AudioPlayerFactory>();
    IncidentPlatform::setAudioPlayerFactory(players);
    // The media framework starts on a worker once the window is up, so that the first screen
    // with a player (the scanner) opens without waiting for it.
    if (players) {
        engine.setNextFrameCallback([players] { players->warmUp(); });
    }
    IncidentPlatform::setFilePicker(engine.plugin<FilePicker>());
    SubmitPlatform::setGeolocator(engine.plugin<Geolocator>());
    // Each area's pages take their tabs over from the shell's placeholders.
    AppServices::addPageRegistrations([](PageRegistry& pages) {
        pages.add(TabKeys::recent, [](const PageContext& c) { return makeRecentPage(c); });
        pages.add(TabKeys::map, [](const PageContext&) { return makeMapPage(); });
        pages.add(TabKeys::dashboard, [](const PageContext&) { return new DashboardPage; });
        pages.add(TabKeys::chat, [](const PageContext&) { return new ChatHomePage; });
        pages.add(TabKeys::submit, [](const PageContext& c) { return new SubmitPage(c.user); });
        pages.add(TabKeys::drafts, [](const PageContext& c) { return new DraftsPage(c.user); });
        registerApprovalPages(pages);
        registerAccountPages(pages);
        registerScannerPages(pages);
    });
    // The world every screen is handed, built once here.
    AppServices world = AppServices::fromRunningApp();
    world.audio = players;
    world.files = engine.plugin<FilePicker>();
    world.location = engine.plugin<Geolocator>();
    // The application does not read the arguments.
    (void)arguments;
    runNelvoApp(QPointer<QWidget>(view), std::move(world));
}
