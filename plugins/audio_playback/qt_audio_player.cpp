#include "audio_playback/qt_audio_player.h"

#include "audio_playback/audio_playback_implementation.h"

#include <QAudioOutput>
#include <QTimer>
#include <chrono>
#include <utility>

namespace {
// How many silenced players may wait for their sources to end before the oldest is torn down.
constexpr qsizetype kRetiredAtMost = 3;
// How long a silenced player whose source is still under way is kept.
constexpr std::chrono::seconds kRetiredFor{2};

bool underWay(const QMediaPlayer& player)
{
    switch (player.mediaStatus()) {
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
        return false;
    default:
        return !player.source().isEmpty() && player.playbackState() != QMediaPlayer::StoppedState;
    }
}
} // namespace

QtAudioPlayer::QtAudioPlayer()
{
    makePlayer();
}

QtAudioPlayer::~QtAudioPlayer()
{
    // No callbacks into an owner that is going away with us.
    m_player->disconnect(this);
    m_player->stop();
    for (const auto& retired : std::as_const(m_retired)) {
        delete retired.data();
    }
}

void QtAudioPlayer::makePlayer()
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &QtAudioPlayer::onPlaybackStateChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            &QtAudioPlayer::onMediaStatusChanged);
    // The media layer tells nothing of the bytes it has read; each report of its buffer and each
    // step of loading stands for more of the source having come in.
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, [this] { ++m_arrived; });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& message) {
                if (error == QMediaPlayer::NoError) {
                    return;
                }
                setState(State::stopped);
                notifyError(message);
            });
}

void QtAudioPlayer::retirePlayer()
{
    QMediaPlayer* old = m_player;
    old->disconnect(this);
    m_player = nullptr;
    m_output = nullptr;
    if (!underWay(*old)) {
        // Nothing runs that could hold the teardown up. Later: this may be inside its report.
        old->deleteLater();
        return;
    }
    old->audioOutput()->setMuted(true);
    const auto done = [old] { old->deleteLater(); };
    connect(old, &QMediaPlayer::errorOccurred, old, done);
    // Torn down a little later in any case, once the next source is on its way: left alone, the
    // media layer would ask the server for it again and again.
    QTimer::singleShot(kRetiredFor, old, done);
    connect(old, &QMediaPlayer::mediaStatusChanged, old, [old](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
            old->deleteLater();
        }
    });
    m_retired.removeAll(nullptr);
    m_retired.append(old);
    while (m_retired.size() > kRetiredAtMost) {
        if (QMediaPlayer* oldest = m_retired.takeFirst()) {
            oldest->deleteLater();
        }
    }
}

void QtAudioPlayer::freshPlayer()
{
    // Making a player opens a sound output, which takes a while: one that holds nothing serves.
    if (m_player->source().isEmpty()) {
        return;
    }
    retirePlayer();
    makePlayer();
}

void QtAudioPlayer::play(const QUrl& url, const QString& mimeHint)
{
    // The media backend recognises MP3 and HLS playlists from the stream itself; the hint
    // only matters to players that cannot.
    Q_UNUSED(mimeHint);
    // A fresh player also opens an address that failed before: the media layer ignores a
    // source it already holds.
    freshPlayer();
    setState(State::stopped);
    m_source = url;
    m_player->setSource(url);
    m_player->play();
}

void QtAudioPlayer::pause()
{
    m_player->pause();
}

void QtAudioPlayer::resume()
{
    if (m_source.isEmpty()) {
        return;
    }
    if (m_state == State::stopped || m_state == State::completed) {
        // Starting over by seeking needs byte ranges, which streaming servers may not serve;
        // opening the address again works for files and playlists alike.
        freshPlayer();
        m_player->setSource(m_source);
    }
    m_player->play();
}

void QtAudioPlayer::stop()
{
    // The source stays the player's: resume() opens it again.
    freshPlayer();
    setState(State::stopped);
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::position() const
{
    if (m_player->source().isEmpty()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(m_player->position());
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::duration() const
{
    const qint64 length = m_player->duration();
    if (length <= 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(length);
}

std::optional<qint64> QtAudioPlayer::arrived() const
{
    if (m_player->source().isEmpty()) {
        return std::nullopt;
    }
    return m_arrived;
}

void QtAudioPlayer::setState(State state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    notifyStateChanged(state);
}

void QtAudioPlayer::onPlaybackStateChanged(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        setState(State::playing);
        break;
    case QMediaPlayer::PausedState:
        setState(State::paused);
        break;
    case QMediaPlayer::StoppedState:
        // The backend stops by itself at the end of the media (before it says so) and on
        // errors; those are reported as completion and as an error instead, and a stop asked
        // for sets the state itself.
        break;
    }
}

void QtAudioPlayer::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::BufferedMedia ||
        status == QMediaPlayer::LoadedMedia) {
        ++m_arrived;
    }
    if (status == QMediaPlayer::EndOfMedia) {
        setState(State::completed);
        notifyCompleted();
    } else if (status == QMediaPlayer::InvalidMedia) {
        setState(State::stopped);
    }
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::createPlayer()
{
    return std::make_unique<QtAudioPlayer>();
}

extern "C" Q_DECL_EXPORT AudioPlayerFactory* nelvo_create_audio_player_factory()
{
    return new QtAudioPlayerFactory;
}

extern "C" Q_DECL_EXPORT void nelvo_warm_audio_backend()
{
    // The first player loads the media back end and its element plug-ins, and the first
    // output opens the sound server; both stay loaded for the players made later, whichever
    // thread makes them. This one lives and dies on the calling thread.
    QAudioOutput output;
    QMediaPlayer player;
    player.setAudioOutput(&output);
}
