#pragma once

#include "backend/json_read.h"

#include <QString>

// One of the service's current important notices. Severities "critical" and "warning" stand
// out; any other text is a plain notice.
struct ImportantNotice {
    QString id;
    QString title;
    QString message;
    QString severity;

    // Never fails: an absent or null key gives the empty text; nothing is trimmed.
    static ImportantNotice fromJson(const Json&);
};
