#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <exception>

// Work started and not awaited. It runs to its end on its own; what it fails with is logged as
// a warning under the tag, with every secret the program holds removed, and goes no further:
// nobody is left to catch it.
namespace Detached {
// Awaits the task and logs what it fails with; for a caller that waits for the end itself.
QCoro::Task<> logged(QCoro::Task<> task, QByteArray tag);
void run(QCoro::Task<> task, const char* tag);
// The line logged for a failure: the tag and the failure's full text without secrets.
QString failureLine(const char* tag, const std::exception& error);
} // namespace Detached
