#pragma once

#include "admin/approval_models.h"
#include "platform/scheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class AppSession;

// The client's side of the server-side review lock on one pending incident, so that two
// moderators do not decide the same incident at once. It acquires the lock when started, renews
// it while it is its own, and releases it when closed; each lock reply received updates the
// state. Renewal, status and release failures are left alone (the next tick tries again, and a
// lock nobody renews lapses on the server). Timers run on the scheduler in use.
//
// A release goes out only for a lock this client took: an acquisition or renewal answered that
// the lock is ours, and nothing since said otherwise. Another moderator's lock is never released
// from here, whatever the server would make of it. A release asked for while an acquisition or
// renewal is on its way waits for that answer, so that it cannot reach the server first and leave
// the lock to the late acquisition under our name.
class ReviewLock : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds heartbeatInterval{25};
    // The life the server gives the lock after an acquisition or a renewal.
    static constexpr int ttlSeconds = 180;

    // Starts from what the queue's list said about the incident's lock. The requests carry the
    // session's token; the renewals run on the scheduler.
    ReviewLock(const PendingApprovalIncident& incident, const AppSession& session,
               Scheduler& scheduler, QObject* parent = nullptr);
    ~ReviewLock() override;

    qint64 incidentId() const { return m_incidentId; }
    bool exists() const { return m_exists; }
    bool mine() const { return m_mine; }
    bool lockedByOther() const { return m_exists && !m_mine; }
    // Never empty.
    const QString& ownerName() const { return m_ownerName; }

    // Acquires without waiting and renews every interval from now on, whatever the state: each
    // tick decides by itself whether to send anything.
    void start();
    // Stops the renewals and releases the lock if it is ours, once any acquisition or renewal on
    // its way has answered; no reply changes the state afterwards.
    void close();
    bool isClosed() const { return m_closed; }

    // Each never fails; only the acquisition reports its failure (acquireFailed).
    QCoro::Task<> acquire();
    QCoro::Task<> heartbeat();
    QCoro::Task<> refreshStatus();
    // Releases the lock if this client took it (see above); nothing otherwise.
    QCoro::Task<> release();

    void applyLockPayload(const Json& reply);
    // The signed-in user's token, trimmed ("" when signed out).
    QString token() const;

Q_SIGNALS:
    void changed();
    void acquired();
    // The acquisition failed with this text; a status request follows.
    void acquireFailed(const QString& text);

private:
    // What the lock requests know of the lock being this client's. Shared with the requests on
    // their way, which may answer after the lock object is gone (the screen closed meanwhile).
    struct Hold {
        qint64 incidentId = 0;
        // Acquisitions and renewals sent and not answered yet.
        int unanswered = 0;
        // An acquisition or renewal answered that the lock is ours; the token it was taken with.
        bool ours = false;
        QString token;
        // A release waits for the unanswered requests.
        bool releaseWanted = false;
    };
    static void noteAnswer(Hold& hold, const Json& reply, const QString& token);
    static QCoro::Task<> releaseWhenSettled(std::shared_ptr<Hold> hold);

    const AppSession& m_session;
    Scheduler& m_scheduler;
    std::shared_ptr<Hold> m_hold;
    qint64 m_incidentId = 0;
    bool m_exists = false;
    bool m_mine = false;
    QString m_ownerName;
    bool m_closed = false;
    ScheduledHandle m_heartbeat;
};
