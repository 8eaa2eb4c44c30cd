#pragma once

#include "backend/zel_incident.h"
#include "platform/scheduler.h"
#include "shell/app_services.h"
#include "ui/panel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class AttachedAudioRow;
class AudioPlayer;
class QWidget;
class RecommendedAudioRow;

// The one audio player of an incident detail page and which item counts as playing. At most one
// of the two playing ids is set; items of one kind that share an id play "together".
class DetailAudio : public QObject {
    Q_OBJECT
public:
    // The player comes from the services' audio factory; without one, playing says so.
    explicit DetailAudio(const AppServices& services, QObject* parent = nullptr);
    // Stops the player and releases it.
    ~DetailAudio() override;

    void toggleAttachmentPlayback(const ZelIncidentAudioAttachment& attachment);
    void toggleRecommendedPlayback(const ZelIncidentAudioRecommendation& recommendation);

    const std::optional<qint64>& playingAttachmentId() const { return m_playingAttachmentId; }
    const std::optional<qint64>& playingRecommendationId() const
    {
        return m_playingRecommendationId;
    }
    // The last playback failure, without secrets.
    const std::optional<QString>& audioError() const { return m_audioError; }
    // The playing item has been asked to play and is not heard yet, or has gone quiet.
    bool loading() const { return m_loading; }
    // How long the playing item may go without sound and without more of it coming in before
    // it is given up.
    static constexpr std::chrono::seconds stallLimit{8};
    // Opens an audio item's own address (its "Open" button).
    void openAddress(const QString& address) const;

Q_SIGNALS:
    void changed();

private:
    enum class Kind { attachment, recommendation };
    void toggle(Kind kind, qint64 id, const QList<QUrl>& candidates);
    void startFirst(Kind kind, const QUrl& url);
    void fail(Kind kind, const QString& text);
    std::optional<qint64>& idOf(Kind kind);
    // Looks at the player's progress while an item plays: heard when its position moves on,
    // loading while it does not, given up after the stall limit without progress.
    void watch();
    void stopWatching();

    AppServices m_services;
    std::unique_ptr<AudioPlayer> m_player;
    std::optional<qint64> m_playingAttachmentId;
    std::optional<qint64> m_playingRecommendationId;
    std::optional<QString> m_audioError;
    Kind m_lastStarted = Kind::attachment;
    bool m_loading = false;
    bool m_heard = false;
    std::optional<std::chrono::milliseconds> m_lastPosition;
    std::optional<qint64> m_lastArrived;
    QDateTime m_progressAt;
    QDateTime m_movedAt;
    ScheduledHandle m_watch;
};

// The "Attached Dispatch Audio" and "Recommended Dispatch Audio" cards. Their buttons and error
// line follow the audio state. A record loaded again fills the same rows in place: the row at a
// place keeps its widgets (and the focus on its button), rows are added or removed only for
// the difference in length.
class AttachedAudioCard : public Panel {
    Q_OBJECT
public:
    explicit AttachedAudioCard(DetailAudio* audio, QWidget* parent = nullptr);
    void setItems(const QList<ZelIncidentAudioAttachment>& items);
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    DetailAudio* m_audio;
    QList<AttachedAudioRow*> m_rows;
};

class RecommendedAudioCard : public Panel {
    Q_OBJECT
public:
    explicit RecommendedAudioCard(DetailAudio* audio, QWidget* parent = nullptr);
    void setItems(const QList<ZelIncidentAudioRecommendation>& items);
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    DetailAudio* m_audio;
    QList<RecommendedAudioRow*> m_rows;
};
