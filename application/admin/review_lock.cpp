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

ReviewLock::ReviewLock(const PendingApprovalIncident& incident, QObject* parent)
    : QObject(parent), m_incidentId(incident.id), m_exists(incident.approvalLockExists),
      m_mine(incident.approvalLockMine), m_ownerName(incident.approvalLockDisplay())
{
}

ReviewLock::~ReviewLock() = default;

QString ReviewLock::token()
{
    return AppSession::I().token().value_or(QString()).trimmed();
}

bool ReviewLock::asBool(const Json* value)
{
    if (value && value->is_boolean()) {
        return value->get<bool>();
    }
    const QString t = JsonRead::trim(JsonRead::textOrEmpty(value)).toLower();
    return t == u"1"_s || t == u"true"_s || t == u"yes"_s;
}

void ReviewLock::start()
{
    if (m_closed) {
        return;
    }
    (void)quietly(acquire());
    m_heartbeat = Scheduler::instance().every(heartbeatInterval, this,
                                              [this] { (void)quietly(heartbeat()); });
}

void ReviewLock::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_heartbeat.reset();
    (void)quietly(release());
}

void ReviewLock::applyLockPayload(const Json& reply)
{
    if (m_closed) {
        return;
    }
    const bool exists = asBool(JsonRead::member(reply, "lock_exists"));
    const bool mine = asBool(JsonRead::member(reply, "lock_mine"));
    QString name = m_ownerName;
    if (const Json* lock = JsonRead::member(reply, "lock"); lock && lock->is_object()) {
        name = JsonRead::trim(JsonRead::textOrEmpty(JsonRead::member(*lock, "locked_by_name")));
        const qint64 by = ApprovalRead::integer(JsonRead::member(*lock, "locked_by"));
        if (name.isEmpty() && by > 0) {
            name = u"User #"_s + QString::number(by);
        }
    }
    m_exists = exists;
    m_mine = mine;
    // A reply without a name keeps the last one known.
    if (!name.isEmpty()) {
        m_ownerName = name;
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
    std::optional<QString> failure;
    try {
        const Json reply =
            co_await Api::incidentApprovalLock(u"acquire"_s, m_incidentId, t, ttlSeconds);
        if (!self || self->m_closed) {
            co_return;
        }
        applyLockPayload(reply);
        Q_EMIT acquired();
    } catch (const std::exception& e) {
        failure = redactSecrets(displayText(e), {t});
    }
    if (!failure || !self || self->m_closed) {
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
    try {
        const Json reply =
            co_await Api::incidentApprovalLock(u"heartbeat"_s, m_incidentId, t, ttlSeconds);
        if (self) {
            self->applyLockPayload(reply);
        }
    } catch (const std::exception&) {
        // The next tick tries again; the state stays as it was.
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
        const Json reply = co_await Api::incidentApprovalLock(u"status"_s, m_incidentId, t);
        if (self) {
            self->applyLockPayload(reply);
        }
    } catch (const std::exception&) {
        // The state stays as it was.
    }
}

QCoro::Task<> ReviewLock::release()
{
    const QString t = token();
    if (t.isEmpty()) {
        co_return;
    }
    // Only values of its own: the release outlives the lock object when the screen closes.
    const qint64 id = m_incidentId;
    try {
        co_await Api::incidentApprovalLock(u"release"_s, id, t);
    } catch (const std::exception&) {
        // A lock that is not released lapses on the server.
    }
}
