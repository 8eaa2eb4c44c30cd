#pragma once

#include "backend/important_notices.h"
#include "incidents/dashboard_stats.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class Banner;
class ImportantNoticesPanel;
class NoticeDialog;
class Panel;
class Poller;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StatCard;
class DispatcherLine;
class TypeLine;

// The Dashboard tab: today's and the month's incident counts, a summary by type, the month's top
// dispatchers and the important notices, with the administrators' entry points. Reloads itself
// silently every 45 seconds; reloads are not serialised, and each applies its own outcome when it
// completes.
class DashboardPage : public Screen {
    Q_OBJECT
public:
    explicit DashboardPage(const AppServices& services, QWidget* parent = nullptr);
    ~DashboardPage() override;

    // Loads the stats, then the notices; never throws. A silent load shows no progress and does
    // nothing without a token.
    QCoro::Task<void> load(bool silent = false);
    // Runs the add dialog; each "Add" sends the request, and the dialog stays open until one
    // goes through or the user leaves it.
    QCoro::Task<void> addNotice();
    // Called by the notices panel after its own confirmation.
    QCoro::Task<void> deleteNotice(ImportantNotice notice);

    // Level 4 or more with an admin token.
    bool isAdmin() const;
    QString titleForSession() const;

    const DashboardResponse& response() const { return m_response; }
    const QList<ImportantNotice>& notices() const { return m_notices; }
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    Poller* poller() const { return m_poller; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> sendNotice(QPointer<NoticeDialog> dialog, QDateTime pressedAt);
    void render();
    void renderStats();
    void renderByType();
    void renderTopDispatchers();
    void renderNotices();
    void open(const QString& pageKey);
    void startLoad();
    void startAddNotice();
    Panel* actionPanel(const QString& title, const QString& text, const QString& buttonText,
                       const QString& pageKey);

    QString adminToken() const;

    AppServices m_services;
    DashboardResponse m_response = DashboardResponse::empty();
    QList<ImportantNotice> m_notices;
    std::optional<QString> m_error;
    bool m_loading = true;
    // The notices panel's list could not be read after a change that went through.
    bool m_noticesOutdated = false;
    // The last load failed: the notices shown are not the list as the server has it.
    bool m_noticesFailed = false;

    Poller* m_poller = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QToolButton* m_addButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_spinnerState = nullptr;
    QWidget* m_contentState = nullptr;
    Banner* m_banner = nullptr;
    StatCard* m_today = nullptr;
    StatCard* m_month = nullptr;
    StatCard* m_generated = nullptr;
    Panel* m_transcription = nullptr;
    Panel* m_byType = nullptr;
    QList<QLabel*> m_bucketValues;
    QToolButton* m_allTypesToggle = nullptr;
    QWidget* m_allTypes = nullptr;
    QVBoxLayout* m_allTypesLayout = nullptr;
    // The lines of the two lists, kept and refilled in place; a shorter list hides the rest.
    QList<TypeLine*> m_typeLines;
    QList<DispatcherLine*> m_topLines;
    Panel* m_top = nullptr;
    QVBoxLayout* m_topLayout = nullptr;
    Panel* m_manageUsers = nullptr;
    Panel* m_facebook = nullptr;
    ImportantNoticesPanel* m_noticesPanel = nullptr;
    // What the lists were last drawn from, so that a reload that changes nothing redraws nothing.
    std::optional<QList<DashboardResponse::ByType>> m_drawnByType;
    std::optional<QList<DashboardResponse::TopDispatcher>> m_drawnTop;
};
