#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <optional>

class AppSession;
class SystemSettingsStore;

// One message of a chat room as the backend sends it.
struct ChatMessage {
    qint64 id = 0;
    qint64 dispatcherId = 0;
    QString senderLogin;
    QString senderRealname;
    QString text;
    // Shown and sorted as sent; never read as a time.
    QString createdAt;

    static ChatMessage fromJson(const Json& object);
    // "Full Name (login)", else whichever of the two is there, else the dispatcher's number.
    QString displayName() const;

    bool operator==(const ChatMessage&) const = default;
};

namespace ChatModels {

// The messages of a fetch reply: the list under "messages", or the reply itself when it is a
// list; anything else is an empty room. Items that are not objects are skipped. Sorted by their
// creation text in character order (not by time: the server's texts are compared as they are).
QList<ChatMessage> readMessages(const Json& reply);
// Takes out of a fetch reply's list (as readMessages finds it) the messages holding a number out
// of range: such a message fails alone, and the room shows the others and says how many it left
// out. Returns how many were taken out.
qsizetype dropUnreadableMessages(Json& reply);
// Why a 2xx reply to a send refused the message: the reply's "error" (else "message"), or "Chat
// send failed." when that is blank. None unless its "success" (else "ok") says so: a reply that
// says nothing, or nothing readable, counts as sent.
std::optional<QString> sendRefusal(const QString& body);
void sortByCreatedAt(QList<ChatMessage>& messages);

// Whether the signed-in user may use the chat at all.
bool canUseChatHere(const AppSession& session, const SystemSettingsStore& settings);
// Mark-seen and presence go out only for a user who may chat, is known by id and holds a token.
bool mayReport(bool canUseChat, qint64 dispatcherId, const QString& token);
// A message is the user's own when both ids are known and equal.
bool isOwn(const ChatMessage& message, qint64 dispatcherId);

// What stays in the composer once `sent` has gone out: the field held `atSend` when the send
// started and holds `now`; whatever was typed meanwhile stays, the sent text goes. A field whose
// sent text was changed meanwhile keeps what it holds.
QString composerAfterSend(const QString& now, const QString& atSend, const QString& sent);

// The room's app-bar title and header line.
QString roomTitle(qint64 incidentId);
QString roomName(qint64 incidentId, const QString& shortCode);

// What a send that ended after its room was left tells the user wherever they are.
QString sentElsewhereText(qint64 incidentId);
// How the questions before quitting and logging out name a message kept for a room.
QString keptMessageWork(qint64 incidentId);
QString notSentElsewhereText(qint64 incidentId, const QString& reason);
// The same, for a message the outbox had no room left for; `unsure`: one that may have been sent.
QString notKeptElsewhereText(qint64 incidentId, const QString& reason, bool unsure = false);
// What the room's strip says of a send whose outcome cannot be known (no answer in time, the
// connection closed once the message was out): the message may be in the room already.
QString mayBeSentText(const QString& reason);
// What it says once the room shows that message after all, and the field let go of it.
QString sentAfterAllText();
// How the questions before leaving and quitting name such a message still in the field.
QString mayBeSentWork();
// The same outcome, for a send that ended after its room was left, and how the questions name the
// message the outbox keeps then.
QString mayBeSentElsewhereText(qint64 incidentId, const QString& reason);
QString keptMayBeSentWork(qint64 incidentId);
// Where the outbox keeps the room's messages that were not sent.
QString outboxPlace(qint64 incidentId);

} // namespace ChatModels
