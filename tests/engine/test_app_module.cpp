// A stand-in application library: records what its entry received on the view and puts a
// screen into it, at once or after a delay named by an argument. Another argument makes it ask
// the audio and geolocation plug-ins for a player and a position service after a delay, and
// report that it did.
#include "audio_playback/audio_player.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "geolocation/geolocator.h"
#include "test_plugin_interface.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
void record(QWidget* view, const std::vector<std::string>& arguments, const char* entryName)
{
    QStringList received;
    for (const auto& argument : arguments) {
        received << QString::fromStdString(argument);
    }
    view->setProperty("receivedArguments", received);
    view->setProperty("entryName", QString::fromLatin1(entryName));
    view->setProperty("entryCalls", view->property("entryCalls").toInt() + 1);

    // Programs that load this module (the host under test) report through a file.
    const QString recordPath = qEnvironmentVariable("NELVO_TEST_APP_RECORD");
    if (!recordPath.isEmpty()) {
        QFile file(recordPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(received.join(QLatin1Char('\n')).toUtf8());
        }
    }
}

void usePlugins(nelvo::Engine& engine)
{
    const auto players = engine.plugin<AudioPlayerFactory>();
    const auto positions = engine.plugin<Geolocator>();
    const bool played = players && players->createPlayer() != nullptr;
    bool located = false;
    if (positions) {
        positions->checkPermission();
        located = true;
    }
    QFile file(qEnvironmentVariable("NELVO_TEST_APP_RECORD") + QStringLiteral(".plugins"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray("player=") + (played ? "yes" : "no") +
                   " geolocator=" + (located ? "yes" : "no"));
    }
}

void addScreen(QWidget* view)
{
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel(QStringLiteral("First screen"), view));
}
} // namespace

NELVO_APP_ENTRY(nelvo_app_main)
{
    record(view, arguments, "default");
    const auto plugin = engine.plugin<TestPluginInterface>();
    view->setProperty("pluginAnswer", plugin ? plugin->answer() : -1);

    int delayMs = 0;
    for (const auto& argument : arguments) {
        if (argument.rfind("--screen-after-ms=", 0) == 0) {
            delayMs = std::stoi(argument.substr(18));
        }
        if (argument.rfind("--plugins-after-ms=", 0) == 0) {
            QTimer::singleShot(std::stoi(argument.substr(19)), view,
                               [&engine] { usePlugins(engine); });
        }
    }
    if (delayMs < 0) {
        return; // never shows a screen
    }
    if (delayMs == 0) {
        addScreen(view);
    } else {
        QTimer::singleShot(delayMs, view, [view] { addScreen(view); });
    }
}

NELVO_APP_ENTRY(alternate_entry)
{
    record(view, arguments, "alternate");
    addScreen(view);
}
