// The light part of the audio playback plug-in, loaded with the program: it publishes the
// player factory at once and loads the implementation (and the media framework with it) on a
// worker when the first player is asked for, or earlier when warmed up.
#include "audio_playback/audio_playback_plugin.h"

#include "audio_playback/audio_playback_implementation.h"
#include "engine/lazy_library.h"
#include "engine/plugin_registrar.h"

#include <QDebug>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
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

// A player handed out before the media framework has started. It reports itself stopped (what
// a screen shows as loading) and keeps the last thing it was asked to do, which the player
// behind it carries out once the factory gives it one.
class PendingAudioPlayer final : public QObject, public AudioPlayer {
public:
    void play(const QUrl& url, const QString& mimeHint) override
    {
        if (m_player) {
            m_player->play(url, mimeHint);
            return;
        }
        m_source = url;
        m_mimeHint = mimeHint;
        m_clip = false;
        m_playWanted = true;
    }
    void playClip(const QUrl& url) override
    {
        if (m_player) {
            m_player->playClip(url);
            return;
        }
        m_source = url;
        m_clip = true;
        m_playWanted = true;
    }
    void pause() override
    {
        if (m_player) {
            m_player->pause();
            return;
        }
        m_playWanted = false;
    }
    void resume() override
    {
        if (m_player) {
            m_player->resume();
            return;
        }
        m_playWanted = !m_source.isEmpty();
    }
    void stop() override
    {
        if (m_player) {
            m_player->stop();
            return;
        }
        m_playWanted = false;
    }
    State state() const override { return m_player ? m_player->state() : State::stopped; }
    QUrl source() const override { return m_player ? m_player->source() : m_source; }
    // Passed on: without them the engine would take "playing" at its word, and the media layer
    // says it plays as soon as it is asked to, long before any sound comes.
    std::optional<std::chrono::milliseconds> position() const override
    {
        return m_player ? m_player->position() : std::nullopt;
    }
    std::optional<std::chrono::milliseconds> duration() const override
    {
        return m_player ? m_player->duration() : std::nullopt;
    }
    std::optional<qint64> arrived() const override
    {
        return m_player ? m_player->arrived() : std::nullopt;
    }
    void soundWhatCame() override
    {
        if (m_player) {
            m_player->soundWhatCame();
        }
    }
    bool lastErrorIsFinal() const override { return m_player && m_player->lastErrorIsFinal(); }
    bool waitsForData() const override { return m_player && m_player->waitsForData(); }

    void attach(std::unique_ptr<AudioPlayer> player)
    {
        m_player = std::move(player);
        m_player->setOnStateChanged([this](State state) { notifyStateChanged(state); });
        m_player->setOnCompleted([this] { notifyCompleted(); });
        m_player->setOnError([this](const QString& message) { notifyError(message); });
        if (m_playWanted && m_clip) {
            m_player->playClip(m_source);
        } else if (m_playWanted) {
            m_player->play(m_source, m_mimeHint);
        }
    }

private:
    std::unique_ptr<AudioPlayer> m_player;
    QUrl m_source;
    QString m_mimeHint;
    bool m_clip = false;
    bool m_playWanted = false;
};

class LazyAudioPlayerFactory final : public AudioPlayerFactory {
public:
    LazyAudioPlayerFactory()
        : m_library(QStringLiteral(NELVO_AUDIO_PLAYBACK_IMPLEMENTATION), &kAnchor)
    {
    }

    ~LazyAudioPlayerFactory() override
    {
        if (m_worker) {
            // The worker only loads and starts the framework; the program cannot end under it.
            m_worker->wait();
        }
    }

    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        // Even with the framework started, a player's output takes several milliseconds to
        // open; each is made in a turn of its own, so a screen asking for two stays smooth.
        auto player = std::make_unique<PendingAudioPlayer>();
        m_pending.push_back(player.get());
        warmUp();
        if (m_started) {
            scheduleAttach();
        }
        return player;
    }

    void warmUp() override
    {
        if (m_worker) {
            return;
        }
        // Loading the framework and starting its back end takes hundreds of milliseconds; the
        // worker does it while the window stays responsive. The library and the objects
        // below are touched by the worker only until it has finished.
        m_worker.reset(QThread::create([this] {
            const auto create = reinterpret_cast<CreateAudioPlayerFactory>(
                m_library.resolve(kCreateAudioPlayerFactorySymbol));
            if (!create) {
                return;
            }
            if (const auto warm = reinterpret_cast<WarmAudioBackend>(
                    m_library.resolve(kWarmAudioBackendSymbol))) {
                warm();
            }
            m_implementation.reset(create());
        }));
        QObject::connect(m_worker.get(), &QThread::finished, &m_context, [this] {
            if (!m_implementation) {
                qWarning().noquote() << QStringLiteral("[audio] playback unavailable: %1")
                                            .arg(m_library.errorString());
            }
            m_started = true;
            scheduleAttach();
        });
        m_worker->start(QThread::LowPriority);
    }

private:
    void scheduleAttach()
    {
        if (m_attachScheduled) {
            return;
        }
        m_attachScheduled = true;
        QTimer::singleShot(0, &m_context, [this] {
            m_attachScheduled = false;
            attachNext();
        });
    }

    void attachNext()
    {
        while (!m_pending.isEmpty()) {
            QPointer<PendingAudioPlayer> player = m_pending.takeFirst();
            if (!player) {
                continue;
            }
            if (m_implementation) {
                player->attach(m_implementation->createPlayer());
            } else {
                player->attach(std::make_unique<UnavailableAudioPlayer>());
            }
            break;
        }
        if (!m_pending.isEmpty()) {
            scheduleAttach();
        }
    }

    nelvo::LazyLibrary m_library;
    std::unique_ptr<AudioPlayerFactory> m_implementation;
    std::unique_ptr<QThread> m_worker;
    // Owns the factory's connections and timers, so that none outlives it.
    QObject m_context;
    QList<QPointer<PendingAudioPlayer>> m_pending;
    bool m_started = false;
    bool m_attachScheduled = false;
};
} // namespace

void registerAudioPlaybackPlugin(nelvo::PluginRegistrar& registrar)
{
    registrar.publish<AudioPlayerFactory>(std::make_shared<LazyAudioPlayerFactory>());
}
