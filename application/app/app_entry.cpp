// The entry the engine calls once its view exists and the host has registered the plug-ins.
#include "engine/app_entry.h"

#include "account/account.h"
#include "admin/approvals.h"
#include "audio_playback/audio_player.h"
#include "engine/engine.h"
#include "engine/process_output.h"
#include "file_selection/file_picker.h"
#include "geolocation/geolocator.h"
#include "incidents/chat.h"
#include "incidents/dashboard.h"
#include "incidents/map_page.h"
#include "incidents/recent.h"
#include "platform/off_thread.h"
#include "platform/redact.h"
#include "platform/web_audio.h"
#include "scanner/media.h"
#include "shell/app_services.h"
#include "shell/main.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "submit/submit_pages.h"
#include "ui/password_fields.h"
#include "url_launcher/url_launcher.h"

#include <QPointer>
#include <QWidget>

NELVO_APP_ENTRY(nelvo_app_main)
{
    // From here on the program may hold secrets: no line it or a library prints carries one.
    nelvo::ProcessOutput::maskWith([](const QString& line) { return withoutHeldSecrets(line); });
    OffThread::returnLargeBlocksToTheSystem();
    // For every password field of the program, the sign-in form's and the user editor's alike.
    keepPasswordsOffTheAccessibilityBus();
    // Links leave through the host's opener when it registered one: the world hands it to every
    // screen (below), and it stands as the process-wide opener too, so that no link of the
    // program reaches another one.
    const auto launcher = engine.plugin<UrlLauncher>();
    if (launcher) {
        UrlLauncher::setInstance(launcher);
    }
    // The media framework is not started here: the factory starts it on a worker when the first
    // player is asked for, and that player takes its source once it is up. Started with the
    // first frame, it took about 20 MB and loaded the sound server's libraries while the window
    // was being mapped, for a start that mostly never opens the scanner.
    const auto players = engine.plugin<AudioPlayerFactory>();
    // Each area's pages, by tab or page key.
    AppServices::addPageRegistrations([](PageRegistry& pages) {
        pages.add(TabKeys::recent, [](const PageContext& c) { return makeRecentPage(c); });
        pages.add(TabKeys::map, [](const PageContext& c) { return makeMapPage(c.services); });
        pages.add(TabKeys::dashboard,
                  [](const PageContext& c) { return new DashboardPage(c.services); });
        pages.add(TabKeys::chat, [](const PageContext& c) { return new ChatHomePage(c.services); });
        registerSubmitPages(pages);
        registerApprovalPages(pages);
        registerAccountPages(pages);
        registerScannerPages(pages);
    });
    // The world every screen is handed, built once here.
    AppServices world = AppServices::fromRunningApp();
    // Every player of the program plays addresses servers gave, never this computer's files.
    world.audio = webAudioOnly(players);
    world.files = engine.plugin<FilePicker>();
    world.location = engine.plugin<Geolocator>();
    if (launcher) {
        world.links = launcher.get();
    }
    // The application does not read the arguments.
    (void)arguments;
    runNelvoApp(QPointer<QWidget>(view), std::move(world));
}
