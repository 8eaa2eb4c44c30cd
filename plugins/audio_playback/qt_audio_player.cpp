#include "audio_playback/qt_audio_player.h"

#include "audio_playback/audio_playback_implementation.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtEndian>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

namespace {
// How many silenced players may wait for their sources to end before the oldest is torn down.
constexpr qsizetype kRetiredAtMost = 3;
// How long a silenced player whose source is still under way is kept.
constexpr std::chrono::seconds kRetiredFor{2};

// A call is a short recording: one larger than this is no call, and is not held in memory.
constexpr qsizetype kClipAtMost = 32 * 1024 * 1024;
constexpr int kMostRedirects = 10;
// An arriving clip starts to sound once this much of its audio is in and its rate has been
// watched this long, and only if the rest comes this long before the playing reaches it; one
// sounding is held for more once less than the low mark lies ahead of the playing.
constexpr std::chrono::milliseconds kHeadStart{1000};
constexpr std::chrono::milliseconds kRateWatchedFor{500};
constexpr std::chrono::milliseconds kSpare{1000};
constexpr std::chrono::milliseconds kLowMark{500};
constexpr std::chrono::milliseconds kPaceEvery{100};
// The rate the rest of a clip is expected at is what came over the last few seconds: a link
// that slowed down is judged by its pace now, not by a fast start.
constexpr std::chrono::milliseconds kRateOver{3000};
// No call lasts longer than this: an MP3 header that claims more tells nothing.
constexpr std::chrono::hours kLongestCall{2};
// How far into a clip its first MP3 frame is looked for, past a tag in front (cover art runs to
// hundreds of kilobytes): a tag that claims more is taken as no MP3 file's, and the clip sounds
// once it is in.
constexpr qsizetype kFirstFrameAtMost = 4 * 1024 * 1024;

// Qt's GStreamer player lets go of its decoder's pads only in its own teardown, after the parts
// that its pad handler reads are gone: deleted with a call loaded, it read freed memory and
// crashed where that memory had been reused. Emptied first, its pipeline comes apart while the
// player is whole.
void empty(QMediaPlayer* player)
{
    player->setSource(QUrl());
}

// A player torn down later, once the turn that reports on it has ended: emptied then, once.
void emptyAndDeleteLater(QMediaPlayer* player)
{
    static constexpr char kGoing[] = "nelvoGoing";
    if (player->property(kGoing).toBool()) {
        return;
    }
    player->setProperty(kGoing, true);
    QTimer::singleShot(0, player, [player] {
        empty(player);
        player->deleteLater();
    });
}

// One MPEG audio Layer III frame, as its four header bytes tell it.
struct Mp3Frame {
    qsizetype bytes = 0;
    int samples = 0;
    int sampleRate = 0;
    // Where a Xing or Info frame of an encoder keeps its tag, past the side information.
    qsizetype tagAt = 0;
};

std::optional<Mp3Frame> mp3Frame(const uchar* b)
{
    static constexpr std::array<int, 16> kMpeg1{0,   32,  40,  48,  56,  64,  80,  96,
                                                112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::array<int, 16> kMpeg2{0,  8,  16, 24,  32,  40,  48,  56,
                                                64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr std::array<int, 3> kRates{44100, 48000, 32000};
    const int version = (b[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || ((b[1] >> 1) & 3) != 1) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const int kbits = (mpeg1 ? kMpeg1 : kMpeg2)[b[2] >> 4];
    const int rateIndex = (b[2] >> 2) & 3;
    if (kbits == 0 || rateIndex == 3) {
        // Free format, or a header that is none: its frame's size cannot be told.
        return std::nullopt;
    }
    Mp3Frame frame;
    frame.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    frame.samples = mpeg1 ? 1152 : 576;
    frame.bytes =
        qsizetype(frame.samples / 8) * kbits * 1000 / frame.sampleRate + ((b[2] >> 1) & 1);
    const bool mono = (b[3] >> 6) == 3;
    frame.tagAt = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return frame;
}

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

// What the media layer reads an arriving clip from: what has come, the rest as it comes. A read
// never waits; the end is the end only once the fetch is over.
class ArrivingClip final : public QIODevice {
public:
    ArrivingClip(QByteArray first, QObject* parent) : QIODevice(parent), m_data(std::move(first))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    void add(const QByteArray& piece)
    {
        m_data += piece;
        Q_EMIT readyRead();
    }
    void finish()
    {
        m_finished = true;
        Q_EMIT readyRead();
        endOnceRead();
    }
    bool isSequential() const override { return true; }
    // All that has come so far: the media layer takes this less what it has read as what it may
    // read now.
    qint64 size() const override { return m_data.size(); }
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_read + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_finished && m_read >= m_data.size(); }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        const qint64 count = std::min<qint64>(most, m_data.size() - m_read);
        if (count <= 0) {
            return m_finished ? -1 : 0;
        }
        std::memcpy(data, m_data.constData() + m_read, size_t(count));
        m_read += count;
        endOnceRead();
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The media layer reads a device that comes in bit by bit as a stream, and a stream's end
    // reaches it only as the device going away: a WAV file's header tells where its audio ends,
    // but an MP3 file would wait at its last frame for more, and never end.
    void endOnceRead()
    {
        if (m_finished && m_read >= m_data.size() && !m_ending) {
            m_ending = true;
            deleteLater();
        }
    }

    QByteArray m_data;
    qint64 m_read = 0;
    bool m_finished = false;
    bool m_ending = false;
};

QtAudioPlayer::QtAudioPlayer()
{
    makePlayer();
}

QtAudioPlayer::~QtAudioPlayer()
{
    // No callbacks into an owner that is going away with us.
    dropFetch();
    m_player->disconnect(this);
    // The player in use and every one retired, those waiting for their turn to go included.
    for (QMediaPlayer* player : findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly)) {
        empty(player);
    }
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
                dropFetch();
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
        emptyAndDeleteLater(old);
        return;
    }
    old->audioOutput()->setMuted(true);
    const auto done = [old] { emptyAndDeleteLater(old); };
    connect(old, &QMediaPlayer::errorOccurred, old, done);
    // Torn down a little later in any case, once the next source is on its way: left alone, the
    // media layer would ask the server for it again and again.
    QTimer::singleShot(kRetiredFor, old, done);
    connect(old, &QMediaPlayer::mediaStatusChanged, old, [old](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
            emptyAndDeleteLater(old);
        }
    });
    m_retired.removeAll(nullptr);
    m_retired.append(old);
    while (m_retired.size() > kRetiredAtMost) {
        if (QMediaPlayer* oldest = m_retired.takeFirst()) {
            emptyAndDeleteLater(oldest);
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

std::optional<QtAudioPlayer::ClipShape> QtAudioPlayer::readShape(const QByteArray& head,
                                                                 qint64 announcedSize)
{
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    // The length as far as `audioBytes` go at the shape's rate; a claim beyond what a call may
    // hold tells nothing: believed, it would keep a listener waiting for hours.
    const auto lengthOf = [](ClipShape& shape, qint64 audioBytes) {
        if (shape.bytesPerSecond > 0 && audioBytes > 0 && audioBytes <= kClipAtMost) {
            shape.length = std::chrono::milliseconds(audioBytes * 1000 / shape.bytesPerSecond);
        }
    };
    if (head.size() < 12) {
        return std::nullopt;
    }
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
        ClipShape shape;
        qsizetype at = 12;
        while (at + 8 <= head.size()) {
            const auto id = head.mid(at, 4);
            const quint32 chunk = qFromLittleEndian<quint32>(bytes + at + 4);
            if (id == "fmt " && at + 16 <= head.size()) {
                shape.bytesPerSecond = qFromLittleEndian<quint32>(bytes + at + 16);
            } else if (id == "data") {
                if (shape.bytesPerSecond == 0) {
                    return std::nullopt;
                }
                shape.audioAt = at + 8;
                shape.dataSizeAt = at + 4;
                if (announcedSize > shape.audioAt) {
                    // What follows is what plays, whatever the header says of it.
                    lengthOf(shape, announcedSize - shape.audioAt);
                } else if (chunk != 0 && chunk != 0xFFFFFFFFu) {
                    // A size of nothing or of all ones is a stream's: it says nothing.
                    lengthOf(shape, chunk);
                    // A writer that streams writes its sizes before it knows them, and one
                    // that knows them makes the two agree.
                    const quint32 riff = qFromLittleEndian<quint32>(bytes + 4);
                    shape.headerTellsEnd =
                        shape.length && qint64(riff) == shape.audioAt - 8 + chunk + (chunk & 1u);
                }
                return shape;
            }
            at += 8 + qsizetype(chunk) + qsizetype(chunk & 1u);
        }
        // The chunks before the audio are larger than what has come so far.
        return head.size() < 64 * 1024 ? std::nullopt : std::optional(ClipShape{});
    }
    ClipShape shape;
    if (head.startsWith("ID3")) {
        // Its size leaves out the header, and the footer when it has one.
        shape.audioAt = 10 +
                        ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 |
                         (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F)) +
                        ((bytes[5] & 0x10) != 0 ? 10 : 0);
    }
    if (shape.audioAt > kFirstFrameAtMost) {
        return ClipShape{};
    }
    if (shape.audioAt + 4 > head.size()) {
        return std::nullopt;
    }
    if (!mp3Frame(bytes + shape.audioAt)) {
        return ClipShape{};
    }
    // Its length is read from its frames as they come (scanFrames): the first one's bit rate
    // holds for the rest only at a constant rate.
    shape.frames = true;
    return shape;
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
    m_errorFinal = false;
    m_announcedSize = -1;
    m_shape = {};
    m_shapeRead = false;
    m_arrivingFor.invalidate();
    m_arrivals.clear();
    m_lastDataAt = 0;
    m_longestGap = std::chrono::milliseconds(0);
    m_scan = {};
    m_arriving = nullptr;
    m_heldForData = false;
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_stallTimer = new QTimer(this);
        m_stallTimer->setSingleShot(true);
        connect(m_stallTimer, &QTimer::timeout, this, &QtAudioPlayer::onClipStalled);
        m_paceTimer = new QTimer(this);
        m_paceTimer->setInterval(kPaceEvery);
        connect(m_paceTimer, &QTimer::timeout, this, &QtAudioPlayer::paceArriving);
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
    m_stallTimer->start(stallLimit);
    m_paceTimer->start();
}

void QtAudioPlayer::dropFetch()
{
    if (m_stallTimer) {
        m_stallTimer->stop();
        m_paceTimer->stop();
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
        // Asked for again, it would come as long: once is enough.
        failClip(QStringLiteral("Its audio is far too long for a call."), true);
        return;
    }
    if (m_clip.isEmpty()) {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        m_announcedSize = announced.isValid() ? announced.toLongLong() : -1;
        m_arrivingFor.start();
    }
    m_clip += piece;
    if (!m_shapeRead) {
        if (const auto shape = readShape(m_clip, m_announcedSize)) {
            m_shape = *shape;
            m_shapeRead = true;
            m_scan.next = m_shape.audioAt;
        }
    }
    if (m_shape.frames) {
        scanFrames();
    } else if (m_shape.headerTellsEnd && m_announcedSize < 0 && m_shape.length &&
               arrivedAudio() > *m_shape.length) {
        // More audio than its header states: the header tells nothing of the end after all.
        m_shape.length = std::nullopt;
    }
    if (m_shapeRead) {
        const qint64 now = m_arrivingFor.elapsed();
        if (!m_arrivals.isEmpty()) {
            m_longestGap = std::max(m_longestGap, std::chrono::milliseconds(now - m_lastDataAt));
        }
        m_lastDataAt = now;
        m_arrivals.append({now, arrivedAudio()});
        // Only the last sample older than the span the rate is judged over is needed.
        while (m_arrivals.size() > 2 && m_arrivals.at(1).first <= now - kRateOver.count()) {
            m_arrivals.removeFirst();
        }
    }
    if (m_arriving) {
        m_arriving->add(piece);
    }
    m_stallTimer->start(stallLimit);
    paceArriving();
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
            clipEnded(false);
        } else {
            // The network layer's words name the address, which carries the key.
            failClip(QStringLiteral("Its audio could not be fetched."));
        }
    } else if (m_clip.isEmpty()) {
        failClip(QStringLiteral("Its audio came empty."));
    } else {
        clipEnded(true);
    }
}

void QtAudioPlayer::onClipStalled()
{
    if (!m_fetch || m_clip.isEmpty()) {
        return;
    }
    // The server went quiet part way: what came sounds, and its end says the rest is missing.
    dropFetch();
    clipEnded(false);
}

void QtAudioPlayer::soundWhatCame()
{
    if (m_isClip) {
        onClipStalled();
    }
}

void QtAudioPlayer::clipEnded(bool whole)
{
    m_paceTimer->stop();
    m_fetch = nullptr;
    m_clipWhole = whole;
    if (m_shape.frames) {
        scanFrames();
    } else if (whole && m_announcedSize < 0 && m_shape.bytesPerSecond > 0 &&
               m_clip.size() > m_shape.audioAt) {
        // All of it is in: what follows the header is its length, whatever the header said.
        m_shape.length = arrivedAudio();
    }
    if (!m_arriving) {
        soundClip(whole);
        return;
    }
    m_clipCut = !whole;
    m_arriving->finish();
    holdForData(false);
}

void QtAudioPlayer::soundClip(bool whole)
{
    m_clipCut = !whole;
    m_heldForData = false;
    freshPlayer();
    auto* device = new QBuffer(m_player);
    device->setData(forMediaLayer(m_clip, m_clip.size() - m_shape.audioAt));
    device->open(QIODevice::ReadOnly);
    // The name alone tells the media layer the kind of file; the address keeps its key.
    m_player->setSourceDevice(device, QUrl(m_source.fileName()));
    if (m_soundWanted) {
        m_player->play();
    } else {
        m_player->pause();
    }
}

void QtAudioPlayer::soundArriving()
{
    freshPlayer();
    qint64 dataSize = -1;
    if (m_announcedSize > m_shape.audioAt) {
        dataSize = m_announcedSize - m_shape.audioAt;
    } else if (m_shape.dataSizeAt >= 0) {
        // Its size not announced, a WAV file is read to the end of what comes, not to where its
        // header says: told the most a header can say, the media layer ends it at the end of
        // the fetch, as it does an MP3 file.
        dataSize = (0xFFFFFFF0LL - m_shape.audioAt) & ~qint64(7);
    }
    auto* device = new ArrivingClip(forMediaLayer(m_clip, dataSize), m_player);
    m_arriving = device;
    m_player->setSourceDevice(device, QUrl(m_source.fileName()));
    m_player->play();
}

QByteArray QtAudioPlayer::forMediaLayer(const QByteArray& bytes, qint64 dataSize) const
{
    // A WAV header that states less than follows would end the playing early, and one that
    // states more would wait for audio that never comes: it is made to say what follows.
    if (m_shape.dataSizeAt < 0 || dataSize < 0 || dataSize > 0xFFFFFFF0LL ||
        bytes.size() < m_shape.dataSizeAt + 4) {
        return bytes;
    }
    QByteArray out = bytes;
    qToLittleEndian(quint32(dataSize), out.data() + m_shape.dataSizeAt);
    qToLittleEndian(quint32(dataSize + m_shape.audioAt - 8), out.data() + 4);
    return out;
}

namespace {
// What an encoder's Xing, Info or VBRI frame says: that it is one (it sounds nothing), and the
// length its count of frames gives.
struct EncoderTag {
    bool present = false;
    std::optional<std::chrono::milliseconds> length;
};

EncoderTag encoderTag(const QByteArray& head, const Mp3Frame& frame)
{
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    qint64 frames = -1;
    if (head.size() >= frame.tagAt + 12 &&
        (head.mid(frame.tagAt, 4) == "Xing" || head.mid(frame.tagAt, 4) == "Info")) {
        // A Xing frame of a variable rate file, an Info frame of a constant rate one.
        if ((qFromBigEndian<quint32>(b + frame.tagAt + 4) & 1u) != 0) {
            frames = qFromBigEndian<quint32>(b + frame.tagAt + 8);
        }
    } else if (head.size() >= 36 + 18 && head.mid(36, 4) == "VBRI") {
        frames = qFromBigEndian<quint32>(b + 36 + 14);
    } else {
        return {};
    }
    EncoderTag tag{true, std::nullopt};
    if (frames > 0) {
        const auto length =
            std::chrono::milliseconds(frames * frame.samples * 1000 / frame.sampleRate);
        if (length <= kLongestCall) {
            tag.length = length;
        }
    }
    return tag;
}
} // namespace

std::chrono::milliseconds QtAudioPlayer::arrivedAudio() const
{
    if (m_shape.frames) {
        return std::chrono::milliseconds(
            m_scan.sampleRate > 0 ? m_scan.samples * 1000 / m_scan.sampleRate : 0);
    }
    const qsizetype bytes = m_clip.size();
    if (m_shape.bytesPerSecond <= 0 || bytes <= m_shape.audioAt) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds((bytes - m_shape.audioAt) * 1000 / m_shape.bytesPerSecond);
}

void QtAudioPlayer::scanFrames()
{
    const auto* bytes = reinterpret_cast<const uchar*>(m_clip.constData());
    while (!m_scan.ended && m_scan.next + 4 <= m_clip.size()) {
        const qsizetype at = m_scan.next;
        const auto frame = mp3Frame(bytes + at);
        if (!frame || (m_scan.sampleRate > 0 && frame->sampleRate != m_scan.sampleRate)) {
            // A tag at the end, or what is no audio: the frames are over.
            m_scan.ended = true;
            break;
        }
        if (at + frame->bytes > m_clip.size()) {
            break;
        }
        m_scan.next = at + frame->bytes;
        m_scan.sampleRate = frame->sampleRate;
        if (at == m_shape.audioAt) {
            if (const auto tag = encoderTag(m_clip.mid(at, frame->bytes), *frame); tag.present) {
                // The encoder's frame of facts sounds nothing.
                m_scan.taggedLength = tag.length;
                continue;
            }
        }
        m_scan.samples += frame->samples;
        m_scan.frameBytes += frame->bytes;
    }
    const auto scanned = arrivedAudio();
    if (m_clipWhole) {
        // All of it is in: its frames tell its length exactly.
        m_shape.length = scanned;
    } else if (m_scan.taggedLength && scanned <= *m_scan.taggedLength) {
        // The encoder's count, as long as the frames that came bear it out: past it, the count
        // is wrong, and telling it would have the call cut as run past its end.
        m_shape.length = m_scan.taggedLength;
    } else if (m_announcedSize > m_shape.audioAt && m_announcedSize <= kClipAtMost &&
               m_scan.frameBytes > 0) {
        // Without the encoder's count, the rest is taken at the rate of what came: exact at a
        // constant rate, near enough at a variable one, and exact once all of it is in.
        const qint64 audioBytes = m_announcedSize - m_shape.audioAt;
        m_shape.length =
            std::chrono::milliseconds(scanned.count() * audioBytes / m_scan.frameBytes);
    } else {
        m_shape.length = std::nullopt;
    }
}

bool QtAudioPlayer::mayPlayOn(std::chrono::milliseconds from) const
{
    // The rule: the clip's length known from the size the server announced, at least a head
    // start of its audio in ahead of the playing (or all of it), its rate watched for a while,
    // and the rest, at that rate, in a spare second before the playing gets there. Past the
    // start the rate only has to keep ahead of the playing, so the last byte is the one to
    // check: on a link faster than the audio a call starts as soon as its head start is in, on
    // a slower one once so much is in that the rest catches up no sooner than the end. Without
    // an announced size, an MP3 file's length is the encoder's count of its frames, and a WAV
    // file's the size its header states where the header was written once its audio was known,
    // each as long as no more audio comes than it says; the end is where the fetch ends. A file
    // that tells nothing of its length (an MP3 file that counts nothing, a WAV header of a
    // writer that streams, or one whose sizes disagree) sounds once it has all come.
    if (!m_shape.length || !m_arrivingFor.isValid() ||
        (m_announcedSize < 0 && !m_shape.frames && !m_shape.headerTellsEnd)) {
        return false;
    }
    const auto length = *m_shape.length;
    const auto in = std::min(arrivedAudio(), length);
    if (in >= length) {
        return true;
    }
    const auto watched = std::chrono::milliseconds(m_arrivingFor.elapsed());
    // A link that went quiet for a while may do so again: so much more is in hand.
    const auto cushion = std::max<std::chrono::milliseconds>(kHeadStart, m_longestGap + kLowMark);
    if (in - from < cushion || watched < kRateWatchedFor || m_arrivals.isEmpty()) {
        return false;
    }
    // The rate over the last few seconds: the last sample from before them, or the first.
    auto since = m_arrivals.constFirst();
    for (const auto& sample : m_arrivals) {
        if (sample.first <= watched.count() - kRateOver.count()) {
            since = sample;
        }
    }
    const qint64 over = watched.count() - since.first;
    const double rate = over > 0 ? double((in - since.second).count()) / double(over) : 0.0;
    if (rate <= 0) {
        return false;
    }
    const double restComesIn = double((length - in).count()) / rate;
    return restComesIn + double(kSpare.count()) <= double((length - from).count());
}

void QtAudioPlayer::paceArriving()
{
    if (!m_fetch || !m_isClip) {
        return;
    }
    if (!m_arriving) {
        if (m_soundWanted && mayPlayOn(std::chrono::milliseconds(0))) {
            soundArriving();
        }
        return;
    }
    const auto at = std::chrono::milliseconds(m_player->position());
    if (m_heldForData) {
        if (mayPlayOn(at)) {
            holdForData(false);
        }
    } else if (arrivedAudio() - at < kLowMark) {
        holdForData(true);
    }
}

void QtAudioPlayer::holdForData(bool hold)
{
    // Held, it still says it plays, as the media layer does while it loads: its position
    // tells that nothing sounds, and its listener is told at once that it holds.
    const bool changed = m_heldForData != hold;
    m_heldForData = hold;
    if (hold) {
        m_player->pause();
    } else if (m_soundWanted) {
        m_player->play();
    }
    if (changed) {
        notifyStateChanged(m_state);
    }
}

void QtAudioPlayer::failClip(const QString& message, bool final)
{
    if (m_paceTimer) {
        m_paceTimer->stop();
    }
    m_errorFinal = final;
    setState(State::stopped);
    notifyError(message);
}

void QtAudioPlayer::pause()
{
    if (m_isClip) {
        m_soundWanted = false;
        if (m_player->sourceDevice() == nullptr || m_heldForData) {
            m_player->pause();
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
            } else {
                paceArriving();
            }
            setState(State::playing);
            return;
        }
        if (m_heldForData) {
            // Let on by the next look at what has come.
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
    m_arriving = nullptr;
    m_heldForData = false;
    freshPlayer();
    setState(State::stopped);
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::position() const
{
    if (m_isClip && !m_source.isEmpty() && !m_player->sourceDevice()) {
        // Still coming in: nothing has sounded.
        return std::chrono::milliseconds(0);
    }
    if (m_player->source().isEmpty() && !m_player->sourceDevice()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(m_player->position());
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::duration() const
{
    const qint64 length = m_player->duration();
    if (m_isClip && (m_shape.length || !m_clipWhole || length <= 0)) {
        // The media layer reads the length from the header, which may claim more than a call
        // may hold or than follows; the clip's own reading, from the size the server
        // announced, knows better.
        return m_shape.length;
    }
    if (length <= 0) {
        return std::nullopt;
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
        // Held for more of its audio, a clip still plays as far as its listener is concerned.
        if (!m_heldForData) {
            setState(State::paused);
        }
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
    if (m_isClip && (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)) {
        // The media layer is done with it: nothing more of it is fetched.
        dropFetch();
    }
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
