#pragma once

#include "incidents/recent_incident.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class RecentPage;

// What the feed does when the user acts on an incident or a promotion button, and how it opens
// an incident that something outside the screen asked for. Works on its page's state.
class FeedActions : public QObject {
    Q_OBJECT
public:
    static inline const QString pendingIncidentKey = QStringLiteral("QUARN_PENDING_INCIDENT_ID");

    explicit FeedActions(RecentPage* page);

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
    RecentPage* m_page;
    bool m_openingPending = false;
};
