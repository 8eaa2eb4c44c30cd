/*
 * Serves the time from one replaceable function held for the whole process.
 */
#include "platform/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    // Starts empty, which now() takes as the system clock.
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime Clock::now()
{
    const auto& fn = source();
    return fn ? fn() : QDateTime::currentDateTime();
}

void Clock::setSource(std::function<QDateTime()> fn)
{
    source() = std::move(fn);
}
