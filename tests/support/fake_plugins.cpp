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

void FakeAudioPlayer::setState(State state)
{
    if (state != m_state) {
        m_state = state;
        notifyStateChanged(state);
    }
}

void FakeAudioPlayer::play(const QUrl& url, const QString& mimeHint)
{
    calls.push_back({QStringLiteral("play"), url, mimeHint});
    m_source = url;
    setState(State::playing);
}

void FakeAudioPlayer::pause()
{
    calls.push_back({QStringLiteral("pause"), {}, {}});
    if (m_state == State::playing) {
        setState(State::paused);
    }
}

void FakeAudioPlayer::resume()
{
    calls.push_back({QStringLiteral("resume"), {}, {}});
    if (!m_source.isEmpty()) {
        setState(State::playing);
    }
}

void FakeAudioPlayer::stop()
{
    calls.push_back({QStringLiteral("stop"), {}, {}});
    // The source stays loaded, as with the real player.
    setState(State::stopped);
}

void FakeAudioPlayer::complete()
{
    setState(State::completed);
    notifyCompleted();
}

void FakeAudioPlayer::fail(const QString& message)
{
    setState(State::stopped);
    notifyError(message);
}

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::createPlayer()
{
    auto owned = std::make_shared<FakeAudioPlayer>();
    m_players.push_back(owned);
    // The caller owns the player; the shared state only lets the test see it while it lives.
    struct Handle final : AudioPlayer {
        explicit Handle(std::shared_ptr<FakeAudioPlayer> p) : player(std::move(p))
        {
            player->setOnStateChanged([this](State s) { notifyStateChanged(s); });
            player->setOnCompleted([this] { notifyCompleted(); });
            player->setOnError([this](const QString& m) { notifyError(m); });
        }
        ~Handle() override
        {
            player->setOnStateChanged({});
            player->setOnCompleted({});
            player->setOnError({});
        }
        void play(const QUrl& url, const QString& mime) override { player->play(url, mime); }
        void pause() override { player->pause(); }
        void resume() override { player->resume(); }
        void stop() override { player->stop(); }
        State state() const override { return player->state(); }
        QUrl source() const override { return player->source(); }
        std::shared_ptr<FakeAudioPlayer> player;
    };
    return std::make_unique<Handle>(std::move(owned));
}

FakeAudioPlayer* FakeAudioPlayerFactory::player(int index) const
{
    if (index < 0 || index >= int(m_players.size())) {
        return nullptr;
    }
    return m_players[size_t(index)].lock().get();
}

void FakeGeolocator::requestPermission(std::function<void(LocationPermission)> done)
{
    ++permissionRequests;
    permission = permissionAfterRequest;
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
