#pragma once

#include <QDateTime>
#include <functional>

// The application's "now". Tests replace it to fix the time of day and the member-for clock.
class Clock {
public:
    static QDateTime now();
    static qint64 nowMs() { return now().toMSecsSinceEpoch(); }
    // Replaces the source of "now"; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};
