// A stand-in application library: records what its entry received on the view and puts a
// screen into it, at once, after a delay named by an argument, or once a file named by an
// argument exists. Other arguments make it ask the audio and geolocation plug-ins for a player
// and about positions once a file exists, or play and locate after a delay, and report what it
// got.
#include "audio_playback/audio_player.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "geolocation/geolocator.h"
#include "test_plugin_interface.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <optional>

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

void appendReport(const QByteArray& line)
{
    QFile file(qEnvironmentVariable("NELVO_TEST_APP_RECORD") + QStringLiteral(".plugins"));
    if (file.open(QIODevice::Append)) {
        file.write(line + '\n');
    }
}

// Keeps a player for the life of the view.
class PlayerHolder : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<AudioPlayer> player;
};

// Plays an address and asks for a position, reporting the failures each of them reports.
void exercisePlugins(nelvo::Engine& engine, QWidget* view)
{
    auto* holder = new PlayerHolder(view);
    holder->player = engine.plugin<AudioPlayerFactory>()->createPlayer();
    holder->player->setOnError(
        [](const QString& message) { appendReport("player error: " + message.toUtf8()); });
    holder->player->play(QUrl(QStringLiteral("http://127.0.0.1:9/call.mp3")),
                         QStringLiteral("audio/mpeg"));
    engine.plugin<Geolocator>()->getCurrentPosition(
        [](std::optional<GeoPosition> position, const QString& error) {
            appendReport(position ? QByteArray("position") : "position error: " + error.toUtf8());
        });
}

void addScreen(QWidget* view)
{
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel(QStringLiteral("First screen"), view));
}

// Runs the action once the file exists. The test that starts the program creates the file when
// it has looked at what it must see first; a delay instead can run out on a loaded machine
// before the test has looked.
void whenFileExists(QWidget* view, const QString& path, std::function<void()> action)
{
    auto* poll = new QTimer(view);
    QObject::connect(poll, &QTimer::timeout, view, [poll, path, action = std::move(action)] {
        if (QFile::exists(path)) {
            poll->stop();
            poll->deleteLater();
            action();
        }
    });
    poll->start(20);
}

std::optional<QString> valueOf(const std::string& argument, const std::string& option)
{
    if (argument.rfind(option, 0) != 0) {
        return std::nullopt;
    }
    return QString::fromStdString(argument.substr(option.size()));
}
} // namespace

NELVO_APP_ENTRY(nelvo_app_main)
{
    record(view, arguments, "default");
    const auto plugin = engine.plugin<TestPluginInterface>();
    view->setProperty("pluginAnswer", plugin ? plugin->answer() : -1);

    int delayMs = 0;
    std::optional<QString> screenFile;
    for (const auto& argument : arguments) {
        if (argument.rfind("--screen-after-ms=", 0) == 0) {
            delayMs = std::stoi(argument.substr(18));
        }
        if (const auto path = valueOf(argument, "--screen-when=")) {
            screenFile = path;
        }
        if (const auto path = valueOf(argument, "--plugins-when=")) {
            whenFileExists(view, *path, [&engine] { usePlugins(engine); });
        }
        if (argument.rfind("--exercise-plugins-after-ms=", 0) == 0) {
            QTimer::singleShot(std::stoi(argument.substr(28)), view,
                               [&engine, view] { exercisePlugins(engine, view); });
        }
    }
    if (screenFile) {
        whenFileExists(view, *screenFile, [view] { addScreen(view); });
        return;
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
