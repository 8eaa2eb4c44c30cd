#include "admin/review_lock.h"

#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// Runs a lock request nobody awaits to its end; it fails quietly.
QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        // Each request handles its own failures; nothing is left to report.
    }
}
} // namespace

ReviewLock::ReviewLock(const PendingApprovalIncident& incident, const AppSession& session,
                       Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_session(session), m_scheduler(scheduler), m_hold(std::make_shared<Hold>()),
      m_incidentId(incident.id), m_exists(incident.approvalLockExists),
      m_mine(incident.approvalLockMine), m_ownerName(incident.approvalLockDisplay())
{
    // What the queue's list says is not this client's doing: the lock may be the same user's
    // in another window. Only an answer to our own acquisition or renewal makes it ours.
    m_hold->incidentId = m_incidentId;
}

ReviewLock::~ReviewLock() = default;

QString ReviewLock::token() const
{
    return m_session.bearerToken();
}

void ReviewLock::start()
{
    if (m_closed) {
        return;
    }
    (void)quietly(acquire());
    m_heartbeat =
        m_scheduler.every(heartbeatInterval, this, [this] { (void)quietly(heartbeat()); });
}

void ReviewLock::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_heartbeat.reset();
    (void)quietly(releaseWhenSettled(m_hold));
}

void ReviewLock::noteAnswer(Hold& hold, const Json& reply, const QString& token)
{
    hold.ours = ReviewLockReply::fromJson(reply).mine;
    if (hold.ours) {
        hold.token = token;
    }
}

void ReviewLock::applyLockPayload(const Json& reply)
{
    if (m_closed) {
        return;
    }
    const auto read = ReviewLockReply::fromJson(reply);
    m_exists = read.exists;
    m_mine = read.mine;
    // A reply without a name keeps the last one known.
    if (!read.ownerName.isEmpty()) {
        m_ownerName = read.ownerName;
    }
    Q_EMIT changed();
}

QCoro::Task<> ReviewLock::acquire()
{
    const QString t = token();
    if (t.isEmpty()) {
        co_return;
    }
    QPointer<ReviewLock> self(this);
    const std::shared_ptr<Hold> hold = m_hold;
    ++hold->unanswered;
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
        reply = co_await Api::incidentApprovalLock(u"acquire"_s, hold->incidentId, t, ttlSeconds);
    } catch (const std::exception& e) {
        failure = redactSecrets(displayText(e), {t});
    }
    --hold->unanswered;
    if (reply) {
        noteAnswer(*hold, *reply, t);
    }
    // A release asked for meanwhile (the screen closed, or a decision ended) goes out now.
    if (hold->releaseWanted) {
        co_await releaseWhenSettled(hold);
    }
    if (!self || self->m_closed) {
        co_return;
    }
    if (reply) {
        applyLockPayload(*reply);
        Q_EMIT acquired();
        co_return;
    }
    Q_EMIT acquireFailed(*failure);
    co_await refreshStatus();
}

QCoro::Task<> ReviewLock::heartbeat()
{
    if (!m_mine || m_closed) {
        co_return;
    }
    const QString t = token();
    if (t.isEmpty()) {
        co_return;
    }
    QPointer<ReviewLock> self(this);
    const std::shared_ptr<Hold> hold = m_hold;
    ++hold->unanswered;
    std::optional<Json> reply;
    try {
        reply = co_await Api::incidentApprovalLock(u"heartbeat"_s, hold->incidentId, t, ttlSeconds);
    } catch (const std::exception&) {
        // The next tick tries again; the state stays as it was.
    }
    --hold->unanswered;
    if (reply) {
        noteAnswer(*hold, *reply, t);
    }
    if (hold->releaseWanted) {
        co_await releaseWhenSettled(hold);
    }
    if (reply && self) {
        self->applyLockPayload(*reply);
    }
}

QCoro::Task<> ReviewLock::refreshStatus()
{
    const QString t = token();
    if (t.isEmpty()) {
        co_return;
    }
    QPointer<ReviewLock> self(this);
    try {
        const std::shared_ptr<Hold> hold = m_hold;
        const Json reply = co_await Api::incidentApprovalLock(u"status"_s, hold->incidentId, t);
        // A lock that is no longer ours is not ours to release. One that the status calls ours
        // may be the same user's elsewhere: only our own acquisition makes it ours.
        if (!ReviewLockReply::fromJson(reply).mine) {
            hold->ours = false;
        }
        if (self) {
            self->applyLockPayload(reply);
        }
    } catch (const std::exception&) {
        // The state stays as it was.
    }
}

QCoro::Task<> ReviewLock::release()
{
    return releaseWhenSettled(m_hold);
}

QCoro::Task<> ReviewLock::releaseWhenSettled(std::shared_ptr<Hold> hold)
{
    // Only what the hold knows: the release outlives the lock object when the screen closes.
    hold->releaseWanted = true;
    if (hold->unanswered > 0) {
        // The last answer sends it, once it is known whether the lock is ours.
        co_return;
    }
    hold->releaseWanted = false;
    if (!hold->ours || hold->token.isEmpty()) {
        co_return;
    }
    hold->ours = false;
    try {
        co_await Api::incidentApprovalLock(u"release"_s, hold->incidentId, hold->token);
    } catch (const std::exception&) {
        // Perhaps still ours: closing the screen tries again. A lock that is not released
        // lapses on the server.
        hold->ours = true;
    }
}
