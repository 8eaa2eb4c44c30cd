/*
 * Limits audio playback to web addresses by wrapping another player factory. webAudioOnly wraps
 * the factory, the factory wraps each player it creates, and the wrapper tests the address in
 * play() and playClip() before forwarding. Other calls pass straight to the inner player, whose
 * callbacks are relayed outward as the wrapper's own. A refused address stops the inner player and
 * reaches the caller as an ordinary error notification.
 */
#include "platform/web_audio.h"

#include "platform/http.h"

#include <QObject>
#include <QTimer>

namespace {
class WebOnlyPlayer final : public AudioPlayer {
public:
    explicit WebOnlyPlayer(std::unique_ptr<AudioPlayer> inner) : m_inner(std::move(inner))
    {
        // These callbacks hold a plain pointer to this wrapper, so the destructor has to clear
        // them.
        m_inner->setOnStateChanged([this](State s) { notifyStateChanged(s); });
        m_inner->setOnCompleted([this] { notifyCompleted(); });
        m_inner->setOnError([this](const QString& m) { notifyError(m); });
    }
    ~WebOnlyPlayer() override
    {
        // m_inner is destroyed only after this body, when the wrapper is already going away;
        // cleared callbacks keep a late notification from reaching it.
        m_inner->setOnStateChanged({});
        m_inner->setOnCompleted({});
        m_inner->setOnError({});
    }

    void play(const QUrl& url, const QString& mimeHint) override
    {
        if (Http::isWebAddress(url)) {
            m_inner->play(url, mimeHint);
            return;
        }
        refuse();
    }
    void playClip(const QUrl& url) override
    {
        if (Http::isWebAddress(url)) {
            m_inner->playClip(url);
            return;
        }
        refuse();
    }
    void pause() override { m_inner->pause(); }
    void resume() override { m_inner->resume(); }
    void stop() override { m_inner->stop(); }
    State state() const override { return m_inner->state(); }
    QUrl source() const override { return m_inner->source(); }
    std::optional<std::chrono::milliseconds> position() const override
    {
        return m_inner->position();
    }
    std::optional<std::chrono::milliseconds> duration() const override
    {
        return m_inner->duration();
    }
    std::optional<qint64> arrived() const override { return m_inner->arrived(); }
    void soundWhatCame() override { m_inner->soundWhatCame(); }
    bool lastErrorIsFinal() const override { return m_inner->lastErrorIsFinal(); }
    bool waitsForData() const override { return m_inner->waitsForData(); }

private:
    void refuse()
    {
        // Whatever was playing before must not sound on after a refused request.
        m_inner->stop();
        // Reported later, as the media framework reports a source that fails: callers handle
        // the failure after play() has returned.
        QTimer::singleShot(0, &m_context, [this] { notifyError(Http::notAWebAddressText()); });
    }

    std::unique_ptr<AudioPlayer> m_inner;
    // Ends with the player, so a refusal reported later never reaches a player that is gone.
    QObject m_context;
};

class WebOnlyFactory final : public AudioPlayerFactory {
public:
    explicit WebOnlyFactory(std::shared_ptr<AudioPlayerFactory> inner) : m_inner(std::move(inner))
    {
    }
    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        auto player = m_inner->createPlayer();
        // A null player is passed on as null, since the wrapper's constructor dereferences what it
        // is given.
        if (!player) {
            return player;
        }
        return std::make_unique<WebOnlyPlayer>(std::move(player));
    }

private:
    std::shared_ptr<AudioPlayerFactory> m_inner;
};
} // namespace

std::shared_ptr<AudioPlayerFactory> webAudioOnly(std::shared_ptr<AudioPlayerFactory> inner)
{
    // Null stays null, so createPlayer() can rely on having an inner factory.
    if (!inner) {
        return inner;
    }
    return std::make_shared<WebOnlyFactory>(std::move(inner));
}
