#pragma once

#include "backend/zel_incident.h"
#include "incidents/recent_incident.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <functional>
#include <optional>

class AttachedAudioCard;
class DetailAudio;
class DetailPhotoRows;
class Panel;
class RecommendedAudioCard;
class QLabel;
class QPlainTextEdit;
class Banner;
class ProgressButton;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One incident of the feed: the feed record at once, the full record loaded behind it for the
// details, updates, photos, error tracking and dispatch audio, and the actions the feed allows.
class RecentIncidentDetailPage : public Screen {
    Q_OBJECT
public:
    struct Options {
        RecentIncident incident;
        bool canUseChat = false;
        bool canNav = false;
        bool canEdit = false;
        bool canDelete = false;
        bool isAdmin = false;
        // True when the edit screen closed after a save.
        std::function<QCoro::Task<bool>()> onEdit = {};
        std::function<QCoro::Task<bool>()> onDelete = {};
        std::function<QCoro::Task<void>()> onNavigate = {};
        std::function<QCoro::Task<void>()> onSharePhoto = {};
        std::function<QCoro::Task<void>()> onPostToOndrel = {};
    };

    RecentIncidentDetailPage(const AppServices& services, Options options,
                             QWidget* parent = nullptr);
    ~RecentIncidentDetailPage() override;

    const Options& options() const { return m_options; }
    DetailAudio* audio() const { return m_audio; }
    bool isLoadingDetail() const { return m_loadingDetail; }
    // The rows of the "Attached Photos" card.
    DetailPhotoRows* photoRows() const { return m_photoRows; }

private:
    QWidget* buildHeaderCard(const RecentIncident& incident);
    QWidget* buildUpdateCard();
    void refreshUpdateCard();
    void startDetailLoad();
    QCoro::Task<void> loadDetail(quint64 generation);
    void buildSections(QWidget* host);
    void renderSections();
    void renderErrorTracking(const ZelIncident& record);
    void renderAudio();
    Panel* textCard(const QString& title, QLabel** text, QWidget* host);
    QCoro::Task<void> postIncidentUpdate();
    QCoro::Task<void> setIncidentErrorFlag(bool flagged);
    QCoro::Task<void> deleteAndClose();
    QCoro::Task<void> editAndReload();
    QCoro::Task<void> openChat();
    void runAction(const std::function<QCoro::Task<void>()>& action, const char* tag);

    AppServices m_services;
    Options m_options;
    int m_viewerLevel = 1;
    DetailAudio* m_audio = nullptr;

    // The load behind the sections; a newer load replaces an older one.
    quint64 m_detailGeneration = 0;
    bool m_loadingDetail = false;
    std::optional<ZelIncident> m_detail;
    // Once an edit was saved the header shows the reloaded record's values, not the feed's.
    bool m_headerFromDetail = false;
    // The server holds another incident under the card's number: the header is the record's.
    bool m_anotherRecord = false;
    QWidget* m_header = nullptr;
    QVBoxLayout* m_column = nullptr;

    QPlainTextEdit* m_updateField = nullptr;
    ProgressButton* m_postButton = nullptr;
    Banner* m_updateErrorLabel = nullptr;
    Banner* m_updateMessageLabel = nullptr;
    QWidget* m_updateBusy = nullptr;
    bool m_postingUpdate = false;
    std::optional<QString> m_updateError;
    std::optional<QString> m_updateMessage;

    bool m_errorFlagBusy = false;
    std::optional<QString> m_errorFlagError;
    std::optional<QString> m_errorFlagMessage;

    // The sections under the header, made once and refilled; each hidden while it has nothing.
    QVBoxLayout* m_sections = nullptr;
    Panel* m_loadingCard = nullptr;
    // Why the loaded record is not shown: the server sent another incident's.
    Panel* m_refusedCard = nullptr;
    QLabel* m_refusedText = nullptr;
    std::optional<QString> m_refusal;
    Panel* m_reasonsCard = nullptr;
    QLabel* m_reasonsText = nullptr;
    Panel* m_errorCard = nullptr;
    QLabel* m_dispatcherErrors = nullptr;
    QLabel* m_approverErrors = nullptr;
    Banner* m_flagErrorLabel = nullptr;
    Banner* m_flagMessageLabel = nullptr;
    QWidget* m_flagBusy = nullptr;
    ProgressButton* m_flagButton = nullptr;
    // The flag state the button offers to change.
    bool m_flagShown = false;
    Panel* m_detailsCard = nullptr;
    QLabel* m_detailsText = nullptr;
    Panel* m_updatesCard = nullptr;
    QLabel* m_updatesText = nullptr;
    Panel* m_photosCard = nullptr;
    DetailPhotoRows* m_photoRows = nullptr;
    // The audio cards follow the player's state; their holders keep their place.
    AttachedAudioCard* m_attachedAudio = nullptr;
    RecommendedAudioCard* m_recommendedAudio = nullptr;
    QScrollArea* m_scroll = nullptr;
};
