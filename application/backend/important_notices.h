#pragma once

#include "backend/json_read.h"

#include <QString>

// One important notice of the service. The severities shown apart are "critical" and "warning".
struct ImportantNotice {
    QString id;
    QString title;
    QString message;
    QString severity;

    // Each field is the text form of its key (a numeric id becomes its digits); an absent key
    // gives an empty text. Nothing is trimmed.
    static ImportantNotice fromJson(const Json&);
};
