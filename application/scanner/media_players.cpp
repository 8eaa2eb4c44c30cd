/*
 * Chooses the player the scanner screen gets: the factory's own when it yields one, otherwise a
 * fallback whose play and resume report an error and whose state stays stopped.
 */
#include "scanner/media_players.h"

#include <QString>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// Stands in for the audio plug-in when the host registered none: every play fails visibly.
class NoAudioPlayer final : public AudioPlayer {
public:
    void play(const QUrl& url, const QString&) override
    {
        // Set before the error goes out, so that source() already names the failed address when
        // the error is reported.
        m_source = url;
        notifyError(u"Audio playback is not available on this computer."_s);
    }
    void pause() override {}
    void resume() override { notifyError(u"Audio playback is not available on this computer."_s); }
    void stop() override { notifyStateChanged(State::stopped); }
    State state() const override { return State::stopped; }
    QUrl source() const override { return m_source; }

private:
    QUrl m_source;
};
} // namespace

std::unique_ptr<AudioPlayer> makeScannerPlayer(AudioPlayerFactory* factory)
{
    if (factory) {
        if (auto player = factory->createPlayer()) {
            return player;
        }
    }
    return std::make_unique<NoAudioPlayer>();
}
