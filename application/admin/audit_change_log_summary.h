#pragma once

#include "backend/json_read.h"

#include <QString>

// The audit log of administrative changes, read without widgets: the readers of an entry's
// loosely typed members and the one-line summary of a change's free-form details.
namespace AuditChangeLog {

// Absent or null gives ""; otherwise the value's text form, trimmed.
QString s(const Json* value);
// The text form parsed as a decimal integer; 0 when it does not parse (so 5.0 gives 0).
qint64 i(const Json* value);

// "ON"/"OFF" for flags, whole floats as integers, texts trimmed and cut at 50 characters ("..."
// after them), an empty text as two double quotes, maps and lists in a readable bracket form.
QString fmtValue(const Json& value);
// "alert_mode" -> "alert mode".
QString prettyKey(const QString& key);
// "Label: a=1, b=ON" over the keys in ascending order, leaving out null and empty values; more
// than six items end in " +N more". Empty when nothing is left.
QString mapSummary(const Json& map, const QString& label);
// The first of: the approval facts, the updated/saved maps, the saved_ keys, the provided or
// requested key lists, and last the compact JSON of the details (cut at 220 characters).
QString detailsSummary(const Json* details);

// What one entry's card reads.
struct EntryView {
    QString label;
    QString createdAt;
    QString byLine;
    QString targetLine;
    QString entityLine;
    QString summaryLine; // empty: no summary line

    bool operator==(const EntryView&) const = default;
};
EntryView entryView(const Json& entry);

} // namespace AuditChangeLog
