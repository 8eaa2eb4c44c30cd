#pragma once

#include "backend/important_notices.h"
#include "backend/promo_slot.h"
#include "incidents/recent_card.h"
#include "incidents/recent_incident.h"
#include "incidents/recent_rows.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class Banner;
class FeedActions;
class PaintedList;
class Poller;
class QStackedWidget;
class QVBoxLayout;
struct PageContext;

// The Recent tab: the incidents of the last 24 hours, newest first, with category filters,
// urgent notices and, for subscribers, the promotion row. Refreshes itself every 30 seconds;
// a refresh that finds a load running is dropped. The cards are painted: a list of any length
// costs what the window shows, and a refresh touches only the cards that changed. A long reply
// is read, turned into rows and compared with the rows shown on a worker thread; the UI thread
// only announces the difference. Of several row builds under way, only the last one started is
// shown: it was made from the newest records, filter and rights.
class RecentPage : public Screen {
    Q_OBJECT
public:
    explicit RecentPage(AppServices services, QWidget* parent = nullptr);
    ~RecentPage() override;

    // Loads the incidents unless a load runs. `pendingCheck`: look for a pending incident after
    // a successful load; `immediateLoadingState`: show the progress state at once.
    QCoro::Task<void> loadRecent(bool pendingCheck, bool immediateLoadingState);
    QCoro::Task<void> loadNotices();

    // The records of the last load (those deleted here since included).
    const QList<RecentIncident>& incidents() const;
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    IncidentFilter filter() const { return m_filter; }
    void setFilter(IncidentFilter filter);
    FeedActions* actions() const { return m_actions; }
    PaintedList* list() const { return m_list; }
    Poller* poller() const { return m_poller; }
    // Row builds under way off the UI thread; the list shows the rows before until one ends.
    int rowBuildsUnderWay() const { return m_rowBuilds; }
    // Test seam: where the row builds run, and from how many incidents on.
    void setWorkerForTest(FeedWorker worker) { m_worker = std::move(worker); }

private:
    QCoro::Task<void> loadSubscriberPromo();
    QCoro::Task<void> deleteFromCard(RecentIncident incident);
    void rebuild();
    // Makes the rows for what the page holds now and shows them, off the UI thread for a long
    // feed.
    void refreshRows();
    QCoro::Task<void> refreshRowsOffThread(FeedRowInputs inputs, quint64 generation);
    void applyRows(FeedRowsChange change, IncidentFilter filter);
    bool hasIncidents() const;
    void rebuildHeader();
    QWidget* buildUrgentNoticeBanner(const QList<ImportantNotice>& urgent);
    // Null (and the banner hidden) when every incident of the last reply could be read.
    QWidget* leftOutBanner();
    void openUrgentNotices();
    void act(const QString& key, const QString& action);
    std::optional<RecentIncident> findIncident(qint64 id) const;
    void removeIncident(qint64 id);
    void showFailure(const QString& text);
    bool showsPromo() const;

    AppServices m_services;
    bool m_loading = false;
    // The user pressed Refresh: the next load to end says if it failed, even over a list.
    bool m_refreshAsked = false;
    std::optional<QString> m_error;
    FeedRecords m_feed;
    // Incidents of the last reply that could not be read and are not in the feed: the user is
    // told, rather than an incident vanishing without a word.
    qsizetype m_leftOut = 0;
    QPointer<Banner> m_leftOutBanner;
    // Incidents deleted here since the last load: hidden until the next one.
    QSet<qint64> m_removed;
    FeedWorker m_worker = FeedWorker::threadPool();
    // Bumped by every row build started and by every state that shows no list: a build that is
    // not the last one started finds its rows outdated and drops them.
    quint64 m_rowsGeneration = 0;
    int m_rowBuilds = 0;
    IncidentFilter m_filter = IncidentFilter::all;
    // The filter of the rows shown.
    IncidentFilter m_rowsFilter = IncidentFilter::all;
    bool m_loadingNotices = false;
    QList<ImportantNotice> m_notices;
    PromoSlot m_promo;

    FeedActions* m_actions = nullptr;
    Poller* m_poller = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingState = nullptr;
    QWidget* m_messageState = nullptr;
    QVBoxLayout* m_messageLayout = nullptr;
    PaintedList* m_list = nullptr;
    FeedRowsModel* m_rows = nullptr;
    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerLayout = nullptr;
    // What the header was built from, so that a refresh that changes neither leaves it alone.
    QList<ImportantNotice> m_headerNotices;
    IncidentFilter m_headerFilter = IncidentFilter::all;
    bool m_headerPromo = false;
    qsizetype m_headerLeftOut = 0;
    bool m_headerBuilt = false;
};

// The Recent tab's page, as the tab shell builds it.
Screen* makeRecentPage(const PageContext& context);
