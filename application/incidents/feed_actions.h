#pragma once

#include "incidents/recent_incident.h"
#include "shell/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Screen;

// What the actions need of the feed they act on, given by the feed.
struct FeedHost {
    // The listed incident with this id.
    std::function<std::optional<RecentIncident>(qint64 id)> find;
    std::function<bool()> isLoading;
    // Loads the feed again (`pendingCheck`: look for a pending incident afterwards).
    std::function<QCoro::Task<void>(bool pendingCheck)> reload;
    // A failure of an action, shown by the feed as its own.
    std::function<void(const QString& text)> failed;
    // The incident is gone from the server.
    std::function<void(qint64 id)> removed;
};

// What the feed does when the user acts on an incident or a promotion button, and how it opens
// an incident that something outside the screen asked for.
class FeedActions : public QObject {
    Q_OBJECT
public:
    static inline const QString pendingIncidentKey = QStringLiteral("QUARN_PENDING_INCIDENT_ID");

    FeedActions(Screen* page, AppServices services, FeedHost host);

    void openDetail(const RecentIncident& incident, bool canUseChat);
    QCoro::Task<void> openNavChooser(RecentIncident incident);
    // True when the incident was deleted.
    QCoro::Task<bool> deleteIncident(RecentIncident incident);
    QCoro::Task<void> sharePhotoForIncident(RecentIncident incident);
    QCoro::Task<void> postToOndrel(RecentIncident incident);
    QCoro::Task<void> openEdit(RecentIncident incident);
    // Opens the edit screen; true when it closed after a save.
    QCoro::Task<bool> editIncident(RecentIncident incident);
    QCoro::Task<void> openPendingIncidentFromPush(bool reloadWhenMissing);
    void openPromoUrl(const QString& linkText);
    void toast(const QString& text);

    bool isOpeningPending() const { return m_openingPending; }

private:
    void fail(const QString& text);

    Screen* m_page;
    AppServices m_services;
    FeedHost m_host;
    bool m_openingPending = false;
};
