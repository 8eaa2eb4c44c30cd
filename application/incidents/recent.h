#pragma once

#include "backend/important_notices.h"
#include "incidents/recent_incident.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class CardListView;
class FeedActions;
class IncidentCard;
class Poller;
class QStackedWidget;
class QVBoxLayout;
class QLabel;
template <typename Row, typename Card> class CardList;

// What one feed card shows: the record and the viewer's rights at the time it was built.
struct IncidentCardRow {
    RecentIncident incident;
    bool canUseChat = false;
    bool canEdit = false;
    bool canDelete = false;
    bool canNav = false;
    bool privateLabel = false;

    bool operator==(const IncidentCardRow&) const = default;
};

// The Recent tab: the incidents of the last 24 hours, newest first, with category filters,
// urgent notices and, for subscribers, the promotion row. Refreshes itself every 30 seconds;
// a refresh that finds a load running is dropped.
class RecentPage : public Screen {
    Q_OBJECT
public:
    explicit RecentPage(QWidget* parent = nullptr);
    ~RecentPage() override;

    // Loads the incidents unless a load runs. `pendingCheck`: look for a pending incident after
    // a successful load; `immediateLoadingState`: show the progress state at once.
    QCoro::Task<void> loadRecent(bool pendingCheck, bool immediateLoadingState);
    QCoro::Task<void> loadNotices();

    const QList<RecentIncident>& incidents() const { return m_incidents; }
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    IncidentFilter filter() const { return m_filter; }
    void setFilter(IncidentFilter filter);
    FeedActions* actions() const { return m_actions; }
    CardListView* listView() const { return m_listView; }
    Poller* poller() const { return m_poller; }

private:
    friend class FeedActions;

    QCoro::Task<void> loadSubscriberPromo();
    QCoro::Task<void> deleteFromCard(RecentIncident incident);
    void rebuild();
    void rebuildHeader();
    QWidget* buildUrgentNoticeBanner(const QList<ImportantNotice>& urgent);
    QWidget* buildFilterBar();
    QWidget* buildSubscriberPromoRow();
    void openUrgentNotices();
    IncidentCard* makeCard(const IncidentCardRow& row);
    const RecentIncident* findIncident(qint64 id) const;
    void removeIncident(qint64 id);

    bool m_loading = false;
    // The user pressed Refresh: the next load to end says if it failed, even over a list.
    bool m_refreshAsked = false;
    std::optional<QString> m_error;
    QList<RecentIncident> m_incidents;
    IncidentFilter m_filter = IncidentFilter::all;
    bool m_loadingNotices = false;
    QList<ImportantNotice> m_notices;
    bool m_promoEnabled = true;
    QString m_recruitUrl;
    QString m_donateUrl;

    FeedActions* m_actions = nullptr;
    Poller* m_poller = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingState = nullptr;
    QWidget* m_messageState = nullptr;
    QVBoxLayout* m_messageLayout = nullptr;
    CardListView* m_listView = nullptr;
    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerLayout = nullptr;
    CardList<IncidentCardRow, IncidentCard>* m_cards = nullptr;
    // What the header was built from, so that a refresh that changes neither leaves it alone.
    QList<ImportantNotice> m_headerNotices;
    IncidentFilter m_headerFilter = IncidentFilter::all;
    bool m_headerPromo = false;
    bool m_headerBuilt = false;
};

// The Recent tab's page, as the tab shell builds it.
Screen* makeRecentPage();
