/*
 * Turns optional server date text into a QDateTime, and optional date values into short display
 * text. Parsing yields nullopt for absent, blank or unreadable input, and both formatters show a
 * dash for nullopt, so a parse result can go straight into either. The functions keep no state.
 */
#include "shell/member_dates.h"

namespace {
QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}
} // namespace

// Shows at most the two largest units and drops the rest, rounding down. The tests run from the
// largest unit to the smallest, because a longer span also passes the later ones.
QString MemberDates::memberFor(const std::optional<QDateTime>& since, const QDateTime& now)
{
    if (!since) {
        return QStringLiteral("—");
    }
    // A start later than now counts as zero and gives "0s".
    const qint64 elapsedMs = qMax<qint64>(0, since->msecsTo(now));
    const qint64 s = elapsedMs / 1000;
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    const qint64 d = h / 24;
    const auto n = [](qint64 v) { return QString::number(v); };
    if (d >= 365) {
        // Years count as 365 days and months as 30: 400 days leave 35, giving "1 yr 1 mo".
        const qint64 y = d / 365;
        const qint64 mo = (d - 365 * y) / 30;
        return mo == 0 ? n(y) + QStringLiteral(" yr")
                       : n(y) + QStringLiteral(" yr ") + n(mo) + QStringLiteral(" mo");
    }
    if (d >= 30) {
        const qint64 mo = d / 30;
        const qint64 r = d - 30 * mo;
        return r == 0 ? n(mo) + QStringLiteral(" mo")
                      : n(mo) + QStringLiteral(" mo ") + n(r) + QStringLiteral(" d");
    }
    if (d >= 1) {
        // For 50 hours, d is 2 and r is 2, giving "2 d 2 h".
        const qint64 r = h - 24 * d;
        return r == 0 ? n(d) + QStringLiteral(" d")
                      : n(d) + QStringLiteral(" d ") + n(r) + QStringLiteral(" h");
    }
    if (h >= 1) {
        const qint64 r = m - 60 * h;
        return r == 0 ? n(h) + QStringLiteral(" h")
                      : n(h) + QStringLiteral(" h ") + n(r) + QStringLiteral(" m");
    }
    if (m >= 1) {
        const qint64 r = s - 60 * m;
        return r == 0 ? n(m) + QStringLiteral(" m")
                      : n(m) + QStringLiteral(" m ") + n(r) + QStringLiteral(" s");
    }
    return n(s) + QStringLiteral("s");
}

QString MemberDates::fmtDate(const std::optional<QDateTime>& when)
{
    if (!when) {
        return QStringLiteral("—");
    }
    // Date and time are both taken after the conversion, since the local day can differ from the
    // stored one.
    const QDateTime local = when->toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> MemberDates::parseDate(const std::optional<QString>& text)
{
    QString value = trimmed(text);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    // Servers write "2021-03-04 05:06:07" as often as the "T" form.
    if (value.size() > 10 && value.at(10) == u' ') {
        value[10] = u'T';
    }
    QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        // Text that fails as a date and time is tried as a date alone, which stands for the start
        // of that local day.
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (day.isValid()) {
            parsed = day.startOfDay();
        }
    }
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}
