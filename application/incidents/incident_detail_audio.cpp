#include "incidents/incident_detail_audio.h"

#include "audio_playback/audio_player.h"
#include "backend/app_config.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Player errors may carry the address played, and with it the scanner key.
QString shownError(const QString& text)
{
    return FeedRules::withoutSecrets(stripExceptionPrefix(text));
}
} // namespace

DetailAudio::DetailAudio(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    if (m_services.audio) {
        m_player = m_services.audio->createPlayer();
    }
    if (m_player) {
        m_player->setOnCompleted([this] {
            m_playingAttachmentId.reset();
            m_playingRecommendationId.reset();
            Q_EMIT changed();
        });
        m_player->setOnError([this](const QString& message) { fail(m_lastStarted, message); });
    }
}

DetailAudio::~DetailAudio()
{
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
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid()) {
        m_services.openLink(url);
    }
}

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

void DetailAudio::toggle(Kind kind, qint64 id, const QList<QUrl>& candidates)
{
    if (idOf(kind) == id) {
        if (m_player) {
            m_player->stop();
        }
        idOf(kind).reset();
        Q_EMIT changed();
        return;
    }
    if (candidates.isEmpty()) {
        m_audioError = u"Invalid audio URL."_s;
        Q_EMIT changed();
        return;
    }
    m_audioError.reset();
    idOf(kind) = id;
    idOf(kind == Kind::attachment ? Kind::recommendation : Kind::attachment).reset();
    Q_EMIT changed();
    startFirst(kind, candidates.first());
}

void DetailAudio::startFirst(Kind kind, const QUrl& url)
{
    if (!m_player) {
        fail(kind, u"Audio playback is not available."_s);
        return;
    }
    m_lastStarted = kind;
    m_player->stop();
    m_player->play(url, u"audio/mpeg"_s);
}

void DetailAudio::fail(Kind kind, const QString& text)
{
    idOf(kind).reset();
    m_audioError = shownError(text);
    Q_EMIT changed();
}

namespace {
// "Play" or "Stop" as the player's state says, kept in step with it.
QPushButton* playButton(DetailAudio* audio, std::function<bool()> playing, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    const auto show = [button, playing = std::move(playing)] {
        const bool on = playing();
        button->setText(on ? u"Stop"_s : u"Play"_s);
        button->setIcon(
            IconFont::icon(on ? static_cast<Icon>(0xe047) : static_cast<Icon>(0xe037), Qt::white));
    };
    show();
    QObject::connect(audio, &DetailAudio::changed, button, show);
    return button;
}

QPushButton* openButton(const QString& address, DetailAudio* audio, QWidget* parent)
{
    auto* button = new QPushButton(u"Open"_s, parent);
    button->setIcon(IconFont::icon(static_cast<Icon>(0xe89e), Qt::white));
    QObject::connect(button, &QPushButton::clicked, audio,
                     [audio, address] { audio->openAddress(address); });
    return button;
}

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

QString firstOf(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return orEmpty(a).isEmpty() ? orEmpty(b) : orEmpty(a);
}

// The last playback failure, shown while there is one.
void addErrorLine(Panel* card, DetailAudio* audio)
{
    QLabel* line = IncidentWidgets::textLabel({}, Theme::error(), card);
    const auto show = [line, audio] {
        const QString error = audio->audioError().value_or(QString());
        line->setText(error);
        line->setVisible(!error.trimmed().isEmpty());
    };
    show();
    QObject::connect(audio, &DetailAudio::changed, line, show);
    card->bodyLayout()->addWidget(line);
}
} // namespace

QWidget* buildAttachedAudioCard(const QList<ZelIncidentAudioAttachment>& attachments,
                                DetailAudio* audio)
{
    if (attachments.isEmpty()) {
        return nullptr;
    }
    auto* card = new Panel(u"Attached Dispatch Audio"_s);
    addErrorLine(card, audio);
    for (const ZelIncidentAudioAttachment& item : attachments) {
        auto* row = new QWidget(card);
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString label = orEmpty(item.label);
        layout->addWidget(IncidentWidgets::textLabel(label.isEmpty() ? u"Dispatch Audio"_s : label,
                                                     Qt::white, row, true));
        const QString meta =
            joinNonEmpty({orEmpty(item.source), firstOf(item.createdAt, item.startedAt)});
        if (!meta.isEmpty()) {
            layout->addWidget(IncidentWidgets::textLabel(meta, Theme::textSecondary(), row));
        }
        auto* buttons = new QHBoxLayout;
        const qint64 id = item.id;
        QPushButton* play = playButton(
            audio, [audio, id] { return audio->playingAttachmentId() == id; }, row);
        QObject::connect(play, &QPushButton::clicked, audio,
                         [audio, item] { audio->toggleAttachmentPlayback(item); });
        buttons->addWidget(play);
        buttons->addWidget(openButton(item.audioUrl.value_or(QString()), audio, row));
        buttons->addStretch(1);
        layout->addLayout(buttons);
        card->bodyLayout()->addWidget(row);
    }
    return card;
}

QWidget* buildRecommendedAudioCard(const QList<ZelIncidentAudioRecommendation>& recommendations,
                                   DetailAudio* audio)
{
    if (recommendations.isEmpty()) {
        return nullptr;
    }
    auto* card = new Panel(u"Recommended Dispatch Audio"_s);
    card->bodyLayout()->addWidget(IncidentWidgets::textLabel(
        u"AI-assisted shortlist based on dispatch time, dispatch center, responder names, tones, "
        u"and post-tone voice audio."_s,
        Theme::textSecondary(), card));
    addErrorLine(card, audio);
    for (const ZelIncidentAudioRecommendation& item : recommendations) {
        auto* row = new QWidget(card);
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* titleRow = new QHBoxLayout;
        const QString label = orEmpty(item.label);
        titleRow->addWidget(
            IncidentWidgets::textLabel(label.isEmpty() ? u"Dispatch Audio"_s : label, Qt::white,
                                       row, true),
            1);
        if (!orEmpty(item.confidence).isEmpty()) {
            titleRow->addWidget(IncidentWidgets::pill(orEmpty(item.confidence).toUpper(),
                                                      IncidentWidgets::orangeAccent(), row));
        }
        layout->addLayout(titleRow);
        const QString meta = joinNonEmpty(
            {firstOf(item.channelName, item.channelDisplayName), orEmpty(item.startedAt),
             firstOf(item.matchedDepartmentName, item.inferredDepartmentName)});
        if (!meta.isEmpty()) {
            layout->addWidget(IncidentWidgets::textLabel(meta, Theme::textSecondary(), row));
        }
        const QString reasons = joinNonEmpty(item.reasons.value_or(QStringList()));
        if (!reasons.isEmpty()) {
            layout->addWidget(IncidentWidgets::textLabel(reasons, Theme::textSecondary(), row));
        }
        if (!orEmpty(item.transcriptText).isEmpty()) {
            layout->addWidget(IncidentWidgets::textLabel(
                u"Transcript: "_s + orEmpty(item.transcriptText), Theme::textSecondary(), row));
        }
        auto* buttons = new QHBoxLayout;
        const qint64 id = item.id;
        QPushButton* play = playButton(
            audio, [audio, id] { return audio->playingRecommendationId() == id; }, row);
        QObject::connect(play, &QPushButton::clicked, audio,
                         [audio, item] { audio->toggleRecommendedPlayback(item); });
        buttons->addWidget(play);
        if (!orEmpty(item.shareUrl).isEmpty()) {
            buttons->addWidget(openButton(orEmpty(item.shareUrl), audio, row));
        }
        buttons->addStretch(1);
        layout->addLayout(buttons);
        card->bodyLayout()->addWidget(row);
    }
    return card;
}
