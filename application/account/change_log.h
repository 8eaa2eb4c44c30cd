#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>

// One release note of the About page's change log.
struct ChangeLogEntry {
    QString date; // shown as given
    QString title;
    QString note;

    bool operator==(const ChangeLogEntry&) const = default;
};

namespace ChangeLog {
// The notes the program ships with, shown until the server's arrive and whenever it has none.
const QList<ChangeLogEntry>& builtIn();
// The usable entries of the server's answer, in its order; an entry needs a date and a title or
// a note. The built-in notes when none is usable.
QList<ChangeLogEntry> fromServer(const QList<Json>& objects);
} // namespace ChangeLog
