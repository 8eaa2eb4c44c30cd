/*
 * Turns fetch replies into sorted chat messages, reads whether a send was refused, and holds the
 * rules and wording the room page relies on. A fetch reply is a JSON list, or an object with one
 * under "messages"; unreadable items can be taken out of it before the rest become messages. Other
 * functions decide who may chat or report, whose a message is, and what remains in the message
 * field after a send. They keep no state between calls, so they can also run on a worker thread.
 */
#include "incidents/chat_models.h"

#include "backend/api.h"
#include "backend/app_session.h"
#include "incidents/dashboard_stats.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const Json* firstNonNull(const Json& object, const char* key, const char* fallback)
{
    return JsonRead::firstOf(object, {key, fallback});
}

// Reads through the value's text, and falls back to 0 when no integer comes out. The rest of the
// chat takes 0 as "no id": such a message is keyed by its place and never counts as the user's
// own.
qint64 integerOf(const Json* value)
{
    return DashboardStats::parseLooseInteger(JsonRead::textOrEmpty(value)).value_or(0);
}
} // namespace

ChatMessage ChatMessage::fromJson(const Json& object)
{
    ChatMessage m;
    m.id = integerOf(JsonRead::member(object, "id"));
    m.dispatcherId = integerOf(firstNonNull(object, "dispatcher_id", "dispatcherId"));
    m.senderLogin = JsonRead::trimmedText(firstNonNull(object, "sender_login", "senderLogin"));
    m.senderRealname =
        JsonRead::trimmedText(firstNonNull(object, "sender_realname", "senderRealname"));
    m.text = JsonRead::trimmedText(JsonRead::member(object, "text"));
    m.createdAt = JsonRead::trimmedText(firstNonNull(object, "created_at", "createdAt"));
    return m;
}

QString ChatMessage::displayName() const
{
    if (!senderRealname.isEmpty() && !senderLogin.isEmpty()) {
        return senderRealname + u" ("_s + senderLogin + u")"_s;
    }
    if (!senderRealname.isEmpty()) {
        return senderRealname;
    }
    if (!senderLogin.isEmpty()) {
        return senderLogin;
    }
    // With both names empty, dispatcher id 7 shows as "Dispatcher #7", and an id of 0 as plain
    // "Dispatcher".
    if (dispatcherId >= 1) {
        return u"Dispatcher #"_s + QString::number(dispatcherId);
    }
    return u"Dispatcher"_s;
}

namespace ChatModels {

// Changes the reply in place, so it has to come before readMessages on the same reply. A reply
// without a list is left as it is and counts 0.
qsizetype dropUnreadableMessages(Json& reply)
{
    Json* list = reply.is_array() ? &reply : nullptr;
    if (!list && reply.is_object()) {
        const auto it = reply.find("messages");
        list = it != reply.end() && it->is_array() ? &*it : nullptr;
    }
    if (!list) {
        return 0;
    }
    // remove_if moves the kept messages forward in their order and leaves a tail to erase: of five
    // messages with the second and fourth unreadable, the first, third and fifth stay and 2 is
    // returned.
    const auto kept = std::remove_if(list->begin(), list->end(), [](const Json& item) {
        return JsonRead::holdsUnreadableNumber(item);
    });
    const auto dropped = std::distance(kept, list->end());
    if (dropped > 0) {
        list->erase(kept, list->end());
        qWarning("[chat] %lld message(s) hold a number out of range and are left out",
                 static_cast<long long>(dropped));
    }
    return qsizetype(dropped);
}

std::optional<QString> sendRefusal(const QString& body)
{
    const auto parsed = JsonRead::parse(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json* success = Api::successEntry(*parsed);
    // Only an entry that is present, not null and not true-like refuses the message. {"success":
    // false, "error": "Room closed"} gives "Room closed", while {"success": null} counts as sent.
    if (!success || success->is_null() || Api::boolish(success)) {
        return std::nullopt;
    }
    const QString reason = Api::errorOrMessage(*parsed, QString());
    return JsonRead::trim(reason).isEmpty() ? u"Chat send failed."_s : reason;
}

void sortByCreatedAt(QList<ChatMessage>& messages)
{
    // Stable, so messages with equal creation texts stay in the order the server sent them. The
    // room numbers repeated ids and places messages without an id by this order; if ties could
    // swap between polls, bubbles would change keys for no reason. Being character order, "10:00"
    // comes before "9:05".
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const ChatMessage& a, const ChatMessage& b) { return a.createdAt < b.createdAt; });
}

QList<ChatMessage> readMessages(const Json& reply)
{
    const Json* list = nullptr;
    if (reply.is_array()) {
        list = &reply;
    } else if (const Json* messages = JsonRead::member(reply, "messages");
               messages && messages->is_array()) {
        list = messages;
    }
    QList<ChatMessage> out;
    if (!list) {
        return out;
    }
    out.reserve(qsizetype(list->size()));
    for (const Json& item : *list) {
        if (item.is_object()) {
            out.append(ChatMessage::fromJson(item));
        }
    }
    // The room takes the last message's id as the position to mark as seen, so the list must leave
    // here sorted.
    sortByCreatedAt(out);
    return out;
}

bool canUseChatHere(const AppSession& session, const SystemSettingsStore& settings)
{
    return session.canUseChat(settings) && !session.isSubscriber();
}

bool mayReport(bool canUseChat, qint64 dispatcherId, const QString& token)
{
    return canUseChat && dispatcherId > 0 && !token.isEmpty();
}

bool isOwn(const ChatMessage& message, qint64 dispatcherId)
{
    // Without the first test, a message with no sender id would pass as the user's own whenever
    // the user's id is 0 too.
    return message.dispatcherId > 0 && message.dispatcherId == dispatcherId;
}

QString roomTitle(qint64 incidentId)
{
    return incidentId > 0 ? u"Incident Chat"_s : u"General Chat"_s;
}

QString roomName(qint64 incidentId, const QString& shortCode)
{
    return incidentId > 0 ? u"Incident #"_s + QString::number(incidentId)
                          : shortCode + u" Dispatch Chat"_s;
}

namespace {
QString roomPlace(qint64 incidentId)
{
    return incidentId > 0 ? u"the chat of Incident #"_s + QString::number(incidentId)
                          : u"General Chat"_s;
}
} // namespace

QString keptMessageWork(qint64 incidentId)
{
    return u"A message to "_s + roomPlace(incidentId) +
           u" that could not be sent, kept in its message field."_s;
}

QString sentElsewhereText(qint64 incidentId)
{
    return u"Message sent to "_s + roomPlace(incidentId) + u"."_s;
}

QString notSentElsewhereText(qint64 incidentId, const QString& reason)
{
    return u"Send failed: "_s + reason + u"\nYour message to "_s + roomPlace(incidentId) +
           u" is back in that room's message field."_s;
}

QString notKeptElsewhereText(qint64 incidentId, const QString& reason, bool unsure)
{
    // An unsure send must not be worded as failed: the user would send it again, and the room
    // could then show it twice.
    if (unsure) {
        return u"Your message to "_s + roomPlace(incidentId) +
               u" may or may not have been sent: "_s + reason +
               u"\nIt could not be kept: too much unsent text is waiting."_s;
    }
    return u"Send failed: "_s + reason + u"\nYour message to "_s + roomPlace(incidentId) +
           u" could not be kept: too much unsent text is waiting."_s;
}

QString mayBeSentText(const QString& reason)
{
    return u"Your message may or may not have been sent: "_s + reason +
           u" It stays in the field until the room shows it; check the room before sending it "
           u"again."_s;
}

QString sentAfterAllText()
{
    return u"Your message was sent after all: the room shows it, and it was taken out of the "
           u"message field."_s;
}

QString mayBeSentWork()
{
    return u"A message you typed may or may not have been sent; its words are still in the "
           u"message field."_s;
}

QString mayBeSentElsewhereText(qint64 incidentId, const QString& reason)
{
    return u"Your message to "_s + roomPlace(incidentId) + u" may or may not have been sent: "_s +
           reason +
           u"\nIt is back in that room's message field: check the room before sending it "
           u"again."_s;
}

QString keptMayBeSentWork(qint64 incidentId)
{
    return u"A message to "_s + roomPlace(incidentId) +
           u" that may or may not have been sent, kept in its message field."_s;
}

QString outboxPlace(qint64 incidentId)
{
    // The room page both keeps and takes unsent messages under this text, such as "chat/42", or
    // "chat/0" for the general room. It has to be the same for every page of one room, or a kept
    // message would not come back.
    return u"chat/"_s + QString::number(incidentId);
}

} // namespace ChatModels

namespace ChatModels {

QString composerAfterSend(const QString& now, const QString& atSend, const QString& sent)
{
    QString left;
    // The whole field as it stood at the send is tried first, since `sent` is its trimmed form.
    // With "Hi " at the send and "Hi there" now, "there" is left.
    if (now.startsWith(atSend)) {
        left = now.mid(atSend.size());
    } else if (const qsizetype at = sent.isEmpty() ? -1 : now.indexOf(sent); at >= 0) {
        left = now.left(at) + now.mid(at + sent.size());
    } else {
        return now;
    }
    // The line break or blank that separated the new words from the sent ones goes with them.
    qsizetype start = 0;
    // Blanks are dropped from the front only; those at the end, or around a cut in the middle,
    // stay as typed. The result is empty when nothing but blanks was added, and the room then
    // takes the focus off the field.
    while (start < left.size() && left.at(start).isSpace()) {
        ++start;
    }
    return left.mid(start);
}

} // namespace ChatModels
