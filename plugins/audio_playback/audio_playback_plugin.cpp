// The light part of the audio playback plug-in, loaded with the program: it publishes the
// player factory at once and loads the implementation (and the media framework with it) only
// when the first player is asked for.
#include "audio_playback/audio_playback_plugin.h"

#include "audio_playback/audio_playback_implementation.h"
#include "engine/lazy_library.h"
#include "engine/plugin_registrar.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

namespace {
// An address inside this library, to find the implementation beside it.
const char kAnchor = 0;

// What a player is when the implementation cannot be loaded: it plays nothing and says so,
// as a player does when its source fails.
class UnavailableAudioPlayer final : public QObject, public AudioPlayer {
public:
    void play(const QUrl& url, const QString&) override
    {
        m_source = url;
        QTimer::singleShot(
            0, this, [this] { notifyError(QStringLiteral("Audio playback is not available.")); });
    }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    State state() const override { return State::stopped; }
    QUrl source() const override { return m_source; }

private:
    QUrl m_source;
};

class LazyAudioPlayerFactory final : public AudioPlayerFactory {
public:
    LazyAudioPlayerFactory()
        : m_library(QStringLiteral(NELVO_AUDIO_PLAYBACK_IMPLEMENTATION), &kAnchor)
    {
    }

    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        if (AudioPlayerFactory* factory = implementation()) {
            return factory->createPlayer();
        }
        return std::make_unique<UnavailableAudioPlayer>();
    }

private:
    AudioPlayerFactory* implementation()
    {
        if (!m_tried) {
            m_tried = true;
            const auto create = reinterpret_cast<CreateAudioPlayerFactory>(
                m_library.resolve(kCreateAudioPlayerFactorySymbol));
            if (create) {
                m_implementation.reset(create());
            } else {
                qWarning().noquote() << QStringLiteral("[audio] playback unavailable: %1")
                                            .arg(m_library.errorString());
            }
        }
        return m_implementation.get();
    }

    nelvo::LazyLibrary m_library;
    bool m_tried = false;
    std::unique_ptr<AudioPlayerFactory> m_implementation;
};
} // namespace

void registerAudioPlaybackPlugin(nelvo::PluginRegistrar& registrar)
{
    registrar.publish<AudioPlayerFactory>(std::make_shared<LazyAudioPlayerFactory>());
}
