#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>

// One of the service's important notices. Every field is the text form of its value as sent,
// untrimmed; a missing or null value reads as the empty text.
struct ImportantNotice {
    QString id;
    QString title;
    QString message;
    // "critical" and "warning" are told apart; any other text is a plain notice.
    QString severity;

    static ImportantNotice fromJson(const Json& object);
    // The notices of the public list's reply: the reply itself when it is a list, else its
    // "notices", else the "notices" of its "data"; objects only, in order; none otherwise.
    static QList<ImportantNotice> listFromReply(const Json& reply);

    bool operator==(const ImportantNotice&) const = default;
};
