#include "audio_playback/qt_audio_player.h"

#include "audio_playback/audio_playback_implementation.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtEndian>
#include <array>
#include <chrono>
#include <utility>

namespace {
// How many silenced players may wait for their sources to end before the oldest is torn down.
constexpr qsizetype kRetiredAtMost = 3;
// How long a silenced player whose source is still under way is kept.
constexpr std::chrono::seconds kRetiredFor{2};

// A call is a short recording: one larger than this is no call, and is not held in memory.
constexpr qsizetype kClipAtMost = 32 * 1024 * 1024;
// How long nothing more of a clip may come before what came sounds by itself: a server that
// stalls mid-call still gives the listener the part it sent.
constexpr std::chrono::seconds kClipStalledFor{3};
constexpr int kMostRedirects = 10;

// Scheme, host and port, each with its default: the one origin the clip's address (and the
// key it carries) may be sent on to.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) {
        return url.port(
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// How long a clip plays, read from its first bytes: a WAV file's data size and byte rate, or an
// MP3 file's size and the bit rate of its first frame. nullopt when neither tells.
std::optional<std::chrono::milliseconds> clipLength(const QByteArray& head, qint64 size)
{
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    if (head.startsWith("RIFF") && head.size() >= 12 && head.mid(8, 4) == "WAVE") {
        quint32 byteRate = 0;
        qsizetype at = 12;
        while (at + 8 <= head.size()) {
            const auto id = head.mid(at, 4);
            const quint32 chunk = qFromLittleEndian<quint32>(bytes + at + 4);
            if (id == "fmt " && at + 16 <= head.size()) {
                byteRate = qFromLittleEndian<quint32>(bytes + at + 16);
            } else if (id == "data") {
                // A size of nothing or of all ones is a stream's: it says nothing.
                if (byteRate == 0 || chunk == 0 || chunk == 0xFFFFFFFFu) {
                    return std::nullopt;
                }
                return std::chrono::milliseconds(qint64(chunk) * 1000 / byteRate);
            }
            at += 8 + qsizetype(chunk) + qsizetype(chunk & 1u);
        }
        return std::nullopt;
    }
    if (size <= 0) {
        return std::nullopt;
    }
    qsizetype at = 0;
    if (head.startsWith("ID3") && head.size() >= 10) {
        at = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 |
                   (bytes[9] & 0x7F));
    }
    if (at + 4 > head.size() || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0 ||
        ((bytes[at + 1] >> 1) & 3) != 1) {
        return std::nullopt;
    }
    static constexpr std::array<int, 16> kMpeg1{0,   32,  40,  48,  56,  64,  80,  96,
                                                112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::array<int, 16> kMpeg2{0,  8,  16, 24,  32,  40,  48,  56,
                                                64, 80, 96, 112, 128, 144, 160, 0};
    const bool mpeg1 = ((bytes[at + 1] >> 3) & 3) == 3;
    const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[bytes[at + 2] >> 4];
    if (kbps == 0 || size <= at) {
        return std::nullopt;
    }
    return std::chrono::milliseconds((size - at) * 8 / kbps);
}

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
    dropFetch();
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
    dropFetch();
    m_isClip = false;
    m_clip.clear();
    // A fresh player also opens an address that failed before: the media layer ignores a
    // source it already holds.
    freshPlayer();
    setState(State::stopped);
    m_source = url;
    m_player->setSource(url);
    m_player->play();
}

void QtAudioPlayer::playClip(const QUrl& url)
{
    dropFetch();
    freshPlayer();
    setState(State::stopped);
    m_source = url;
    m_isClip = true;
    m_soundWanted = true;
    fetchClip();
    // As the media layer does: it says it plays when asked to, and its position tells when
    // sound comes.
    setState(State::playing);
}

void QtAudioPlayer::fetchClip()
{
    m_clip.clear();
    m_clipWhole = false;
    m_clipCut = false;
    m_clipLength.reset();
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_stallTimer = new QTimer(this);
        m_stallTimer->setSingleShot(true);
        connect(m_stallTimer, &QTimer::timeout, this, &QtAudioPlayer::onClipStalled);
    }
    QNetworkRequest request(m_source);
    // The address carries the scanner key: a redirect is followed only on the same origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMostRedirects);
    QNetworkReply* reply = m_network->get(request);
    m_fetch = reply;
    const QUrl origin = m_source;
    connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& to) {
        if (sameOrigin(origin, origin.resolved(to))) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        reply->setProperty("refusedRedirect", true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, &QtAudioPlayer::onClipData);
    connect(reply, &QNetworkReply::finished, this, &QtAudioPlayer::onClipFetched);
    m_stallTimer->start(kClipStalledFor);
}

void QtAudioPlayer::dropFetch()
{
    if (m_stallTimer) {
        m_stallTimer->stop();
    }
    if (QNetworkReply* reply = m_fetch.data()) {
        m_fetch = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void QtAudioPlayer::onClipData()
{
    QNetworkReply* reply = m_fetch.data();
    if (!reply || sender() != reply) {
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        // An error page is no audio; finished() tells of it.
        reply->readAll();
        return;
    }
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty()) {
        return;
    }
    if (m_clip.size() + piece.size() > kClipAtMost) {
        dropFetch();
        failClip(QStringLiteral("Its audio is far too long for a call."));
        return;
    }
    m_clip += piece;
    if (!m_clipLength) {
        m_clipLength = clipLength(m_clip.left(64 * 1024),
                                  reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    }
    m_stallTimer->start(kClipStalledFor);
}

void QtAudioPlayer::onClipFetched()
{
    QNetworkReply* reply = m_fetch.data();
    if (!reply || sender() != reply) {
        return;
    }
    onClipData();
    if (m_fetch != reply) {
        return;
    }
    m_fetch = nullptr;
    m_stallTimer->stop();
    reply->deleteLater();
    reply->disconnect(this);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("refusedRedirect").toBool()) {
        failClip(QStringLiteral("The audio server sent it to another address, which was not "
                                "followed."));
    } else if (status >= 300) {
        failClip(QStringLiteral("The audio server answered %1.").arg(status));
    } else if (reply->error() != QNetworkReply::NoError) {
        if (!m_clip.isEmpty()) {
            soundClip(false);
        } else {
            // The network layer's words name the address, which carries the key.
            failClip(QStringLiteral("Its audio could not be fetched."));
        }
    } else if (m_clip.isEmpty()) {
        failClip(QStringLiteral("Its audio came empty."));
    } else {
        m_clipWhole = true;
        soundClip(true);
    }
}

void QtAudioPlayer::onClipStalled()
{
    if (!m_fetch || m_clip.isEmpty()) {
        return;
    }
    // The server went quiet part way: what came sounds, and its end says the rest is missing.
    dropFetch();
    soundClip(false);
}

void QtAudioPlayer::soundClip(bool whole)
{
    m_clipCut = !whole;
    freshPlayer();
    auto* device = new QBuffer(m_player);
    device->setData(m_clip);
    device->open(QIODevice::ReadOnly);
    // The name alone tells the media layer the kind of file; the address keeps its key.
    m_player->setSourceDevice(device, QUrl(m_source.fileName()));
    if (m_soundWanted) {
        m_player->play();
    } else {
        m_player->pause();
    }
}

void QtAudioPlayer::failClip(const QString& message)
{
    setState(State::stopped);
    notifyError(message);
}

void QtAudioPlayer::pause()
{
    if (m_isClip) {
        m_soundWanted = false;
        if (m_player->sourceDevice() == nullptr) {
            setState(State::paused);
            return;
        }
    }
    m_player->pause();
}

void QtAudioPlayer::resume()
{
    if (m_source.isEmpty()) {
        return;
    }
    if (m_isClip) {
        m_soundWanted = true;
        const bool ended = m_state == State::stopped || m_state == State::completed;
        if (m_player->sourceDevice() == nullptr || ended) {
            if (m_clipWhole) {
                soundClip(true);
            } else if (!m_fetch) {
                freshPlayer();
                fetchClip();
            }
            setState(State::playing);
            return;
        }
        m_player->play();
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
    // The source stays the player's: resume() opens it again (a clip that came whole is kept).
    dropFetch();
    freshPlayer();
    setState(State::stopped);
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::position() const
{
    if (m_isClip && !m_source.isEmpty() && !m_player->sourceDevice()) {
        // Still coming in: nothing has sounded.
        return std::chrono::milliseconds(0);
    }
    if (m_player->source().isEmpty()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(m_player->position());
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::duration() const
{
    const qint64 length = m_player->duration();
    if (length <= 0) {
        return m_isClip ? m_clipLength : std::nullopt;
    }
    return std::chrono::milliseconds(length);
}

std::optional<qint64> QtAudioPlayer::arrived() const
{
    // Only the bytes of a clip, which come through here, are counted: the media layer's own
    // reports of its buffer repeat themselves while nothing comes.
    if (!m_isClip || m_source.isEmpty()) {
        return std::nullopt;
    }
    return m_clip.size();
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
    if (status == QMediaPlayer::EndOfMedia && m_clipCut) {
        // Only the part that came has sounded: the call was cut, not heard.
        const qint64 seconds = (m_player->position() + 500) / 1000;
        setState(State::stopped);
        notifyError(seconds < 2
                        ? QStringLiteral("Its audio broke off after a second or less.")
                        : QStringLiteral("Its audio broke off after %1 seconds.").arg(seconds));
        return;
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
