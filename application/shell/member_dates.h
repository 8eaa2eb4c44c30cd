#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The date texts of the welcome gate's membership card, without widgets.
namespace MemberDates {
// "2 d 3 h", "1 yr 1 mo", "59s"; "—" without a start.
QString memberFor(const std::optional<QDateTime>& since, const QDateTime& now);
// Local "yyyy-MM-dd HH:mm"; "—" when absent.
QString fmtDate(const std::optional<QDateTime>& when);
// A server's date, with a blank or a "T" before the time, or a bare day; nullopt when unreadable.
std::optional<QDateTime> parseDate(const std::optional<QString>& text);
} // namespace MemberDates
