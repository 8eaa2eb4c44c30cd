/*
 * Plays one dispatch clip at a time for an incident page and builds the rows of the two cards that
 * start, stop and describe clips. A click on a row reaches toggle(), which records the playing id
 * and hands the first candidate address to the player. From then on watch() polls the player,
 * deciding whether the clip is loading, heard or given up. State changes are announced through
 * changed(), and rows and error lines then read the state back from DetailAudio instead of keeping
 * their own. The rows hold a plain pointer to that object, so it must be alive whenever a card is
 * filled.
 */
#include "incidents/incident_detail_audio.h"

#include "audio_playback/audio_player.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Player errors may carry the address played, and with it the scanner key.
QString shownError(const QString& text)
{
    return FeedRules::withoutSecrets(stripExceptionPrefix(text));
}

// What a clip that does not come says, in place of the media framework's own words.
const QString kDidNotCome = u"The audio did not come in time. Try Play again, or Open it."_s;
// Used by watch() when a clip stalls after it was heard; the text above is for one that ran out of
// time without a sound.
const QString kStoppedComing =
    u"The rest of the audio did not come in time. Try Play again, or Open it."_s;
// Shown when the player itself reports an error before the clip was heard, as opposed to the stall
// limit running out.
const QString kCouldNotLoad = u"The audio could not be loaded. Try Play again, or Open it."_s;
// Kept well below the 1000 ms and 8 s that watch() measures, so both are noticed about a quarter
// of a second late at most while the event loop is free.
constexpr std::chrono::milliseconds kWatchInterval{250};
} // namespace

DetailAudio::DetailAudio(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    // With no factory, m_player stays null. The page still works, and startFirst() turns a press
    // on Play into an error text.
    if (m_services.audio) {
        m_player = m_services.audio->createPlayer();
    }
    if (m_player) {
        // Both ids can be cleared without asking which kind ended, since at most one of them is
        // set.
        m_player->setOnCompleted([this] {
            stopWatching();
            m_playingAttachmentId.reset();
            m_playingRecommendationId.reset();
            Q_EMIT changed();
        });
        // The callback does not say which clip failed, so m_lastStarted tells fail() which id to
        // clear.
        m_player->setOnError([this](const QString& message) {
            // The framework's words for a source that never came are no sentence for a reader;
            // once the clip was heard, the failure names what it is about.
            if (!m_heard) {
                // The reader gets the general text in this case, so the log is where the player's
                // own message is kept, with secrets removed there too.
                qWarning().noquote()
                    << u"[incident] audio failed to load:"_s << shownError(message);
            }
            fail(m_lastStarted, m_heard ? message : kCouldNotLoad);
        });
    }
}

DetailAudio::~DetailAudio()
{
    // The callbacks capture this. They are taken away before stop(), so that nothing it reports
    // can change state or emit changed() while the object is being destroyed.
    if (m_player) {
        m_player->setOnCompleted({});
        m_player->setOnError({});
        m_player->stop();
    }
}

void DetailAudio::openAddress(const QString& address) const
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    // Strict parsing refuses a malformed address instead of repairing it; like a blank one, it
    // then opens nothing and shows no error.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid()) {
        m_services.openLink(url);
    }
}

// Returns a reference, so that callers can set or clear the id through it.
std::optional<qint64>& DetailAudio::idOf(Kind kind)
{
    return kind == Kind::attachment ? m_playingAttachmentId : m_playingRecommendationId;
}

void DetailAudio::toggleAttachmentPlayback(const ZelIncidentAudioAttachment& attachment)
{
    toggle(Kind::attachment, attachment.id, FeedRules::attachmentPlaybackUris(attachment));
}

void DetailAudio::toggleRecommendedPlayback(const ZelIncidentAudioRecommendation& recommendation)
{
    toggle(Kind::recommendation, recommendation.id,
           FeedRules::recommendationPlaybackUris(recommendation));
}

// A press on the playing item stops it; a press on another switches to that one. Ids are compared
// within their kind: with attachment 7 playing, a press on recommendation 7 finds an empty
// recommendation id, so it starts that clip and clears the attachment's id. Of the candidates, the
// first alone is tried.
void DetailAudio::toggle(Kind kind, qint64 id, const QList<QUrl>& candidates)
{
    if (idOf(kind) == id) {
        if (m_player) {
            m_player->stop();
        }
        stopWatching();
        idOf(kind).reset();
        Q_EMIT changed();
        return;
    }
    // Returns before the playing ids are touched, so a clip that already plays goes on and the
    // error text is all that changes.
    if (candidates.isEmpty()) {
        m_audioError = u"Invalid audio URL."_s;
        Q_EMIT changed();
        return;
    }
    m_audioError.reset();
    // Both ids are settled before changed() goes out, so listeners do not see two items playing.
    idOf(kind) = id;
    idOf(kind == Kind::attachment ? Kind::recommendation : Kind::attachment).reset();
    Q_EMIT changed();
    startFirst(kind, candidates.first());
}

void DetailAudio::startFirst(Kind kind, const QUrl& url)
{
    // toggle() has already set the id; fail() clears it again, which turns the button back to
    // "Play".
    if (!m_player) {
        fail(kind, u"Audio playback is not available."_s);
        return;
    }
    // Set before play(), because the error callback reads it.
    m_lastStarted = kind;
    m_player->stop();
    m_player->play(url, u"audio/mpeg"_s);
    m_loading = true;
    m_heard = false;
    // The starting point for watch(): sound is a position beyond this one. If the first reading is
    // 0 ms and the next 180 ms, the clip counts as heard.
    m_lastPosition = m_player->position();
    m_lastArrived = m_player->arrived();
    // Both times start at the press, so a clip that brings neither sound nor data is given up 8 s
    // after it.
    m_progressAt = Clock::now();
    m_movedAt = m_progressAt;
    // If play() has failed at once, fail() has already cleared the id, and the direct watch() call
    // below then drops this timer and the loading flag again.
    m_watch = m_services.scheduler->every(kWatchInterval, this, [this] { watch(); });
    // A player that cannot tell its position is heard as soon as it says it plays.
    watch();
    Q_EMIT changed();
}

void DetailAudio::watch()
{
    // No item counts as playing any more, so the poll ends itself.
    if (!m_player || (!m_playingAttachmentId && !m_playingRecommendationId)) {
        stopWatching();
        return;
    }
    const auto position = m_player->position();
    const auto arrived = m_player->arrived();
    // A player that cannot tell its position is taken at its word.
    const bool moving = position ? (m_lastPosition && *position > *m_lastPosition)
                                 : m_player->state() == AudioPlayer::State::playing;
    // Any change in the arrived amount counts, even a smaller one, while the position has to grow.
    // Both need an earlier reading: the first known value after an unknown one merely becomes the
    // next baseline.
    const bool arriving = arrived && m_lastArrived && *arrived != *m_lastArrived;
    m_lastPosition = position;
    m_lastArrived = arrived;
    const auto at = Clock::now();
    // Two times are kept apart. m_progressAt moves with sound or incoming data and decides when to
    // give up; m_movedAt moves with sound alone and decides whether to show loading. A silent clip
    // whose data keeps coming therefore stays "loading" and is not given up.
    if (moving || arriving) {
        m_progressAt = at;
    }
    if (moving) {
        m_heard = true;
        m_movedAt = at;
    }
    // A position that stays put for a moment is no stall yet: the player's reports come in steps.
    const bool loading = !m_heard || m_movedAt.msecsTo(at) >= 1000;
    // The poll runs about four times a second; comparing with the old value spares the rows a
    // refresh when nothing changed.
    const bool changedNow = loading != m_loading;
    m_loading = loading;
    // For example, a heard clip that freezes with no data coming shows as loading after 1 s and is
    // stopped after 8 s with kStoppedComing. A player that gives no position but says it plays
    // counts as moving at each poll, so it does not get here.
    if (!moving && m_progressAt.msecsTo(at) >= std::chrono::milliseconds(stallLimit).count()) {
        m_player->stop();
        fail(m_lastStarted, m_heard ? kStoppedComing : kDidNotCome);
        return;
    }
    if (changedNow) {
        Q_EMIT changed();
    }
}

// Leaves the playing ids alone and emits nothing: a caller that ends a clip clears the id and
// emits changed() itself.
void DetailAudio::stopWatching()
{
    m_watch.reset();
    m_loading = false;
}

// Does not stop the player; watch() does that before calling. The signal goes last, so listeners
// find the id, the loading flag and the error already updated.
void DetailAudio::fail(Kind kind, const QString& text)
{
    stopWatching();
    idOf(kind).reset();
    m_audioError = shownError(text);
    Q_EMIT changed();
}

namespace {
QPushButton* openButton(QWidget* parent)
{
    auto* button = new QPushButton(u"Open"_s, parent);
    button->setIcon(IconFont::icon(static_cast<Icon>(0xe89e), Qt::white));
    return button;
}

// "Play" or "Stop" as the player's state says; read out with the clip it plays (`which`), since
// the page shows several.
void showPlaying(QPushButton* button, bool on, const QString& which)
{
    const QString text = on ? u"Stop"_s : u"Play"_s;
    // Set before the early return below, because a refilled row may name another clip while its
    // button text stays the same.
    button->setAccessibleName(text + u" "_s + which);
    // Rows run this on every changed(), so an unchanged button is left alone. A new button has no
    // text and therefore gets its text and icon on the first call.
    if (button->text() == text) {
        return;
    }
    button->setText(text);
    button->setIcon(
        IconFont::icon(on ? static_cast<Icon>(0xe047) : static_cast<Icon>(0xe037), Qt::white));
}

// Trims the parts and drops blank ones, so no separator is left dangling: "Engine 4", "  " and "
// 10:42 " give "Engine 4 • 10:42".
QString joinNonEmpty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty()) {
            kept << part.trimmed();
        }
    }
    return kept.join(u" \u2022 "_s);
}

QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// A text of spaces alone counts as missing, so the second one is used then too.
QString firstOf(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return orEmpty(a).isEmpty() ? orEmpty(b) : orEmpty(a);
}

// "Loading audio…" under an item's buttons while it plays and is not heard. Its line is kept
// while it is hidden: coming and going with every stall, it would move the clips below it.
QLabel* loadingLine(QWidget* parent)
{
    QLabel* line = textLabel(u"Loading audio\u2026"_s, Theme::textSecondary(), parent);
    QSizePolicy kept = line->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    line->setSizePolicy(kept);
    line->setVisible(false);
    return line;
}

// A secondary line, hidden while it has no text.
void showLine(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// The last playback failure, shown while there is one.
void addErrorLine(Panel* card, DetailAudio* audio)
{
    // The error carries no kind, so with both cards on a page the same failure appears on each.
    QLabel* line = textLabel({}, Theme::error(), card);
    const auto show = [line, audio] {
        const QString error = audio->audioError().value_or(QString());
        setBoundedText(line, error);
        line->setVisible(!error.trimmed().isEmpty());
    };
    show();
    // With the line as context, the connection ends when the line is deleted, and the captured
    // pointers are not used after that.
    QObject::connect(audio, &DetailAudio::changed, line, show);
    card->bodyLayout()->addWidget(line);
}

// Keeps one row per item: the first rows are filled again, the rest made or removed.
template <typename Row, typename Item, typename Make>
void syncRows(Panel* card, QList<Row*>& rows, const QList<Item>& items, Make make)
{
    // Rows are dropped from the end, so those in front keep their widgets: five rows and three
    // items lose the last two.
    while (rows.size() > items.size()) {
        // The row is deleted at once, which also takes it out of the layout. Filling a card must
        // therefore not happen inside a signal from a row that is about to go.
        delete rows.takeLast();
    }
    while (rows.size() < items.size()) {
        Row* row = make();
        card->bodyLayout()->addWidget(row);
        rows.append(row);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        rows[i]->fill(items[i]);
    }
}
} // namespace

// One attached clip: its label, where and when it was recorded, Play/Stop and Open.
class AttachedAudioRow : public QWidget {
public:
    AttachedAudioRow(DetailAudio* audio, QWidget* parent) : QWidget(parent), m_audio(audio)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_label = textLabel({}, Qt::white, this, true);
        layout->addWidget(m_label);
        m_meta = textLabel({}, Theme::textSecondary(), this);
        layout->addWidget(m_meta);
        auto* buttons = new QHBoxLayout;
        m_play = new QPushButton(this);
        // The item is read at the click, not when connecting, so a refilled row plays the clip it
        // shows now.
        connect(m_play, &QPushButton::clicked, audio,
                [this] { m_audio->toggleAttachmentPlayback(m_item); });
        connect(audio, &DetailAudio::changed, this, [this] { showState(); });
        buttons->addWidget(m_play);
        m_open = openButton(this);
        connect(m_open, &QPushButton::clicked, audio,
                [this] { m_audio->openAddress(m_item.audioUrl.value_or(QString())); });
        buttons->addWidget(m_open);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        m_loading = loadingLine(this);
        layout->addWidget(m_loading);
    }

    void fill(const ZelIncidentAudioAttachment& item)
    {
        // Stored first, because showState() compares its id and the button handlers read it later.
        m_item = item;
        const QString label = orEmpty(item.label);
        m_label->setText(label.isEmpty() ? u"Dispatch Audio"_s : label);
        showLine(m_meta,
                 joinNonEmpty({orEmpty(item.source), firstOf(item.createdAt, item.startedAt)}));
        // Built from the labels as just set, and before showState(), which passes it on as the
        // button's spoken name.
        m_which = u"attached audio: "_s + joinNonEmpty({m_label->text(), m_meta->text()});
        m_open->setAccessibleName(u"Open "_s + m_which);
        showState();
    }

private:
    void showState()
    {
        const bool playing = m_audio->playingAttachmentId() == m_item.id;
        showPlaying(m_play, playing, m_which);
        // loading() speaks of whichever clip is playing, so without the id check all rows would
        // show the line.
        m_loading->setVisible(playing && m_audio->loading());
    }

    DetailAudio* m_audio;
    ZelIncidentAudioAttachment m_item;
    QString m_which;
    QLabel* m_label = nullptr;
    QLabel* m_meta = nullptr;
    QPushButton* m_play = nullptr;
    QLabel* m_loading = nullptr;
    QPushButton* m_open = nullptr;
};

// One recommended clip: its label and confidence, channel, time and department, the reasons,
// the transcript, Play/Stop and, when it has a shared address, Open.
class RecommendedAudioRow : public QWidget {
public:
    RecommendedAudioRow(DetailAudio* audio, QWidget* parent) : QWidget(parent), m_audio(audio)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* titleRow = new QHBoxLayout;
        m_label = textLabel({}, Qt::white, this, true);
        titleRow->addWidget(m_label, 1);
        m_confidence = new Pill(QString(), IncidentWidgets::orangeAccent(), this);
        titleRow->addWidget(m_confidence);
        layout->addLayout(titleRow);
        m_meta = textLabel({}, Theme::textSecondary(), this);
        layout->addWidget(m_meta);
        m_reasons = textLabel({}, Theme::textSecondary(), this);
        layout->addWidget(m_reasons);
        m_transcript = textLabel({}, Theme::textSecondary(), this);
        layout->addWidget(m_transcript);
        auto* buttons = new QHBoxLayout;
        m_play = new QPushButton(this);
        connect(m_play, &QPushButton::clicked, audio,
                [this] { m_audio->toggleRecommendedPlayback(m_item); });
        connect(audio, &DetailAudio::changed, this, [this] { showState(); });
        buttons->addWidget(m_play);
        m_open = openButton(this);
        connect(m_open, &QPushButton::clicked, audio,
                [this] { m_audio->openAddress(orEmpty(m_item.shareUrl)); });
        buttons->addWidget(m_open);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        m_loading = loadingLine(this);
        layout->addWidget(m_loading);
    }

    void fill(const ZelIncidentAudioRecommendation& item)
    {
        m_item = item;
        const QString label = orEmpty(item.label);
        m_label->setText(label.isEmpty() ? u"Dispatch Audio"_s : label);
        const QString confidence = orEmpty(item.confidence).toUpper();
        m_confidence->setText(confidence);
        m_confidence->setVisible(!confidence.isEmpty());
        // The channel name wins over its display name, and the matched department over the
        // inferred one; a row with none of these details hides the line.
        showLine(m_meta,
                 joinNonEmpty({firstOf(item.channelName, item.channelDisplayName),
                               orEmpty(item.startedAt),
                               firstOf(item.matchedDepartmentName, item.inferredDepartmentName)}));
        showLine(m_reasons, joinNonEmpty(item.reasons.value_or(QStringList())));
        const QString transcript = orEmpty(item.transcriptText);
        showLine(m_transcript, transcript.isEmpty() ? QString() : u"Transcript: "_s + transcript);
        // Without a shared address the button is hidden. In an attached row it stays visible, and
        // openAddress() ignores a blank address.
        m_open->setVisible(!orEmpty(item.shareUrl).isEmpty());
        m_which = u"recommended audio: "_s + joinNonEmpty({m_label->text(), m_meta->text()});
        m_open->setAccessibleName(u"Open "_s + m_which);
        showState();
    }

private:
    void showState()
    {
        // Compared with the recommendation id alone, so an attachment that plays under the same
        // number does not turn this button to "Stop".
        const bool playing = m_audio->playingRecommendationId() == m_item.id;
        showPlaying(m_play, playing, m_which);
        m_loading->setVisible(playing && m_audio->loading());
    }

    DetailAudio* m_audio;
    ZelIncidentAudioRecommendation m_item;
    QString m_which;
    QLabel* m_label = nullptr;
    Pill* m_confidence = nullptr;
    QLabel* m_meta = nullptr;
    QLabel* m_reasons = nullptr;
    QLabel* m_transcript = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_loading = nullptr;
};

AttachedAudioCard::AttachedAudioCard(DetailAudio* audio, QWidget* parent)
    : Panel(u"Attached Dispatch Audio"_s, parent), m_audio(audio)
{
    // Added while the card has no rows, so the error stays above them: syncRows() appends rows at
    // the end of the body.
    addErrorLine(this, audio);
}

// Touches the rows alone: a playing clip that is missing from the new list is not stopped here.
void AttachedAudioCard::setItems(const QList<ZelIncidentAudioAttachment>& items)
{
    syncRows(this, m_rows, items, [this] { return new AttachedAudioRow(m_audio, this); });
}

RecommendedAudioCard::RecommendedAudioCard(DetailAudio* audio, QWidget* parent)
    : Panel(u"Recommended Dispatch Audio"_s, parent), m_audio(audio)
{
    bodyLayout()->addWidget(textLabel(
        u"AI-assisted shortlist based on dispatch time, dispatch center, responder names, tones, "
        u"and post-tone voice audio."_s,
        Theme::textSecondary(), this));
    addErrorLine(this, audio);
}

void RecommendedAudioCard::setItems(const QList<ZelIncidentAudioRecommendation>& items)
{
    // The maker runs just for rows the card lacks; existing ones are refilled, which also brings
    // their buttons in line with the current playing id.
    syncRows(this, m_rows, items, [this] { return new RecommendedAudioRow(m_audio, this); });
}
