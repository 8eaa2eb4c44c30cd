#pragma once

#include "incidents/chat_models.h"
#include "platform/http.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

// The chat's four requests. They go straight to the chat endpoints under the API base, with the
// signed-in user's token, and accept any 2xx status. Each has a deadline: a request that never
// completes must not keep a connection, or a poll every few seconds would soon hold every
// connection to the backend host.
namespace ChatApi {

struct Addresses {
    QUrl fetch;
    QUrl send;
    QUrl markSeen;
    QUrl presence;
};

// Built from the API base of the deployment in use at each request: after the user chooses
// another server and signs in there, the room is that server's.
Addresses addresses();

// The deadline of every chat request (20 s unless changed).
std::chrono::milliseconds deadline();
void setDeadline(std::chrono::milliseconds deadline);

// The room's messages, sorted; fails with "HTTP <status> from <address>" for a status outside
// 2xx, and with the transport's or the decoder's own text otherwise.
QCoro::Task<QList<ChatMessage>> fetch(qint64 incidentId, qint64 dispatcherId, QString token);
// The same, with the reply read, parsed, sorted and handed to `read` in one job, with the number
// of messages left out because they could not be read (a number out of range): on a worker
// thread for a reply too long to read within a frame, where `read` runs too, before the task
// ends. The failures are the same.
QCoro::Task<void> fetch(qint64 incidentId, qint64 dispatcherId, QString token,
                        std::function<void(QList<ChatMessage>, qsizetype unreadable)> read);
// Fails with "Missing login token." before sending when the token is empty, and with the
// reply's "error" (else "message") when a 2xx reply's "success" (else "ok") says it was refused.
QCoro::Task<void> send(qint64 incidentId, qint64 dispatcherId, QString username, QString text,
                       QString token);
// Replies are not read: a status outside 2xx is logged by the caller at most.
QCoro::Task<void> markSeen(qint64 incidentId, qint64 dispatcherId, qint64 lastReadMessageId,
                           QString token);
QCoro::Task<void> presence(qint64 dispatcherId, QString token);

} // namespace ChatApi
