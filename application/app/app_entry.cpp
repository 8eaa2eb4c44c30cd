// The entry the engine calls once its view exists and the host has registered the plug-ins.
#include "engine/app_entry.h"

#include "engine/engine.h"
#include "shell/main.h"
#include "url_launcher/url_launcher.h"

#include <QPointer>
#include <QWidget>

NELVO_APP_ENTRY(nelvo_app_main)
{
    // Links leave through the host's opener when it registered one.
    if (auto launcher = engine.plugin<UrlLauncher>()) {
        UrlLauncher::setInstance(launcher);
    }
    // The application does not read the arguments.
    (void)arguments;
    runNelvoApp(QPointer<QWidget>(view));
}
