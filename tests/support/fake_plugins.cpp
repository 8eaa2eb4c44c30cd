/*
 * Scripted answers for the platform interfaces: calls are recorded or counted, then answered from
 * public members the test sets beforehand. The launcher replies directly, while the geolocator and
 * file picker post their callbacks through a zero timer, so a test must run the event loop to see
 * them. registerWith() publishes the shared pointers under the plug-in keys, and the test keeps
 * its own hold on the fakes.
 */
#include "support/fake_plugins.h"

#include "audio_playback/audio_playback_plugin.h"
#include "engine/engine.h"
#include "file_selection/file_selection_plugin.h"
#include "geolocation/geolocation_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

bool FakeUrlLauncher::canLaunch(const QUrl& url)
{
    checked << url;
    return canLaunchAnswer;
}

bool FakeUrlLauncher::launch(const QUrl& url)
{
    launched << url;
    return launchAnswer;
}

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::createPlayer()
{
    auto log = std::make_shared<ScriptedPlayer::Log>();
    auto player = std::make_unique<ScriptedPlayer>(log);
    m_players.push_back({player.get(), std::move(log)});
    return player;
}

ScriptedPlayer* FakeAudioPlayerFactory::player(int index) const
{
    if (index < 0 || index >= int(m_players.size())) {
        return nullptr;
    }
    const auto& made = m_players[size_t(index)];
    // The caller owns the player, so the raw pointer may dangle; the shared log outlives it and
    // tells whether it still exists.
    return made.log->destroyed ? nullptr : made.player;
}

void FakeGeolocator::requestPermission(std::function<void(LocationPermission)> done)
{
    ++permissionRequests;
    permission = permissionAfterRequest;
    // The answer is copied now, so changing permission before the timer fires does not alter this
    // reply.
    QTimer::singleShot(0, qApp, [done = std::move(done), answer = permission] { done(answer); });
}

void FakeGeolocator::getCurrentPosition(
    std::function<void(std::optional<GeoPosition>, const QString&)> done)
{
    ++positionRequests;
    const std::optional<GeoPosition> answer = servicesEnabled ? position : std::nullopt;
    const QString error = answer ? QString() : positionError;
    if (holdPosition) {
        m_held.append([done = std::move(done), answer, error] { done(answer, error); });
        return;
    }
    QTimer::singleShot(0, qApp, [done = std::move(done), answer, error] { done(answer, error); });
}

void FakeGeolocator::answerHeld()
{
    // Emptied before the callbacks run, so a request held from inside one joins a fresh list, not
    // the one being walked.
    const auto held = std::exchange(m_held, {});
    for (const auto& answer : held) {
        answer();
    }
}

void FakeFilePicker::pickImageFile(std::function<void(std::optional<QString>)> done)
{
    ++requests;
    QTimer::singleShot(0, qApp, [done = std::move(done), result = answer] { done(result); });
}

void FakePlugins::registerWith(nelvo::Engine& engine) const
{
    engine.registrarForPlugin(kAudioPlaybackPluginKey).publish<AudioPlayerFactory>(audio);
    engine.registrarForPlugin(kFileSelectionPluginKey).publish<FilePicker>(filePicker);
    engine.registrarForPlugin(kGeolocationPluginKey).publish<Geolocator>(geolocator);
    engine.registrarForPlugin(kUrlLauncherPluginKey).publish<UrlLauncher>(urlLauncher);
}
